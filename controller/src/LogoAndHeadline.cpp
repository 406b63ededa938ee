/*
 * Builds the shared logo block as three child labels of the given parent and returns pointers to
 * them. The parent owns the labels, so they last as long as the window that asked for them.
 */
#include "controller/LogoAndHeadline.h"

#include "ui/Twips.h"

#include <QLabel>
#include <QPixmap>

using namespace ui;

namespace controller {

LogoAndHeadline MakeLogoAndHeadline(QWidget *parent, double logoTopTw)
{
    LogoAndHeadline b;
    b.picIcon = new QLabel(parent);
    b.picIcon->setObjectName(QStringLiteral("picIcon"));
    b.picIcon->setPixmap(QPixmap(QStringLiteral(":/korvalinth/logo.png")));
    // Every position here is measured in twips from logoTopTw, so the splash (120) and the About
    // window (0) get the same block shifted down.
    b.picIcon->move(Tw(120), Tw(logoTopTw));
    // Sized to its picture.
    b.picIcon->resize(b.picIcon->pixmap().isNull() ? QSize(Tw(2385), Tw(720))
                                                    : b.picIcon->pixmap().deviceIndependentSize().toSize());

    b.lblHotKeyController = new QLabel(QStringLiteral("FOOT PEDAL TO HOT-KEY  APPLICATION CONTROLLER "), parent);
    b.lblHotKeyController->setObjectName(QStringLiteral("lblHotKeyController"));
    PlaceTw(b.lblHotKeyController, 2880, logoTopTw + 360, 3615, 615);
    b.lblHotKeyController->setFont(Arial(12, true, true));
    b.lblHotKeyController->setWordWrap(true);
    b.lblHotKeyController->setAlignment(Qt::AlignRight | Qt::AlignTop);
    b.lblHotKeyController->setStyleSheet(QStringLiteral("color: palette(window-text); background: transparent;"));

    b.lblByNorvexCorporation = new QLabel(QStringLiteral("Technology by Norvex"), parent);
    b.lblByNorvexCorporation->setObjectName(QStringLiteral("lblByNorvexCorporation"));
    // Placed 720 twips under the logo's top, which is also the fallback logo height, so the byline
    // sits directly below the picture.
    PlaceTw(b.lblByNorvexCorporation, 120, logoTopTw + 720, 1815, 255);
    b.lblByNorvexCorporation->setFont(Tahoma(8.25));
    b.lblByNorvexCorporation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    b.lblByNorvexCorporation->setStyleSheet(QStringLiteral("color: #0000FF;"));
    return b;
}

} // namespace controller
