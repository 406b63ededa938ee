#pragma once
#include <QString>

namespace ui {

// The Toolbox's colours: the pages, the bands and yellow buttons, the green keys.
inline const QString kGrey = QStringLiteral("#E0E0E0");
inline const QString kYellow = QStringLiteral("#FFFFC0");
inline const QString kGreen = QStringLiteral("#C0FFC0");

// A flat push button in its own colour (empty: the system's button face) with
// a light and a dark edge: a native button style would paint over the colour.
QString FlatButtonStyle(const QString &colour);

} // namespace ui
