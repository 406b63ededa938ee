#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

void DesktopShell::openUrl(const QString &address)
{
    // TolerantMode percent-encodes the blank in "software upgrades.htm".
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace platform
