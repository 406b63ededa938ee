#include "ui/Twips.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {
double g_pixelsPerTwip = 0.0;
}

double PixelsPerTwip()
{
    if (g_pixelsPerTwip <= 0.0) {
        double dpi = 96.0;
        if (auto *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInch();
        if (dpi < 48.0 || dpi > 480.0)
            dpi = 96.0;
        g_pixelsPerTwip = dpi / 1440.0;
    }
    return g_pixelsPerTwip;
}

int Tw(double twips) { return static_cast<int>(std::lround(twips * PixelsPerTwip())); }

double PxToTw(int px) { return px / PixelsPerTwip(); }

QRect TwRect(double left, double top, double width, double height)
{
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}

void PlaceTw(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(TwRect(left, top, width, height));
}

QFont Tahoma(double points, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QFont Arial(double points, bool bold, bool italic)
{
    // fontconfig maps Arial to Liberation Sans, which has Arial's metrics.
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void LoadFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return;
    // Only the regular face: fonts-wine's Tahoma Bold has Tahoma Bold's widths
    // but the regular stroke, so bold text from it looks regular. Without it,
    // Qt emboldens the regular face and keeps its widths.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
}

void SetBackground(QWidget *w, const QString &rgb)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(rgb));
    p.setColor(QPalette::Button, QColor(rgb));
    w->setPalette(p);
}

} // namespace ui
