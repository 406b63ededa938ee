#pragma once
#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

namespace ui {

// Places and sizes are kept in twips; 1440 twips an inch at the screen's logical DPI.
double PixelsPerTwip();
int Tw(double twips);
double PxToTw(int px);
QRect TwRect(double left, double top, double width, double height);
void PlaceTw(QWidget *w, double left, double top, double width, double height);

QFont Tahoma(double points, bool bold = false);
QFont Arial(double points, bool bold = false, bool italic = false);

// Loads Tahoma from Debian's fonts-wine when fontconfig does not know it;
// bold Tahoma is then the regular face emboldened.
void LoadFonts();

// Background colour of a widget by style sheet, keeping its children's own look.
void SetBackground(QWidget *w, const QString &rgb);

} // namespace ui
