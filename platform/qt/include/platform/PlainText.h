#pragma once

class QLabel;
class QString;

namespace platform {

// Shows text that comes from a file or the settings database exactly as
// written: a label left to guess would take "<b>" as markup and fetch the
// picture an "<img>" names, which can block the program for good.
void ShowPlainText(QLabel *label, const QString &text);

} // namespace platform
