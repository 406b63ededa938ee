/*
 * Builds a style sheet for flat push buttons: a one-pixel border lit at top and left that swaps to
 * shaded while pressed, and muted text when disabled.
 */
#include "ui/Look.h"

namespace ui {

QString FlatButtonStyle(const QString &colour)
{
    // An empty colour falls back to the palette's button colour.
    const QString face = colour.isEmpty() ? QStringLiteral("palette(button)") : colour;
    return QStringLiteral("QPushButton { background-color: %1; color: black; padding: 0px; margin: 0px;"
                          " border: 1px solid palette(dark); border-top-color: palette(light);"
                          " border-left-color: palette(light); }"
                          "QPushButton:pressed { border-top-color: palette(dark); border-left-color: palette(dark);"
                          " border-bottom-color: palette(light); border-right-color: palette(light); }"
                          "QPushButton:disabled { color: palette(mid); }")
        .arg(face);
}

} // namespace ui
