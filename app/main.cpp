#include "controller/Program.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/OstrivanLibrary.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/TtySerialControl.h"
#include "platform/XTestKeyInjection.h"
#include "toolbox/Twips.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalinth"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvalinth/korvalinth.png")));
    // The program lives in the background; its windows hide and show without ending it.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::LoadFonts();

    const QString installDir = QStringLiteral(KORVALINTH_INSTALL_DIR);

    platform::XTestKeyInjection keys;
    platform::OstrivanLibrary usb((installDir + QStringLiteral("/libOstrivan.so")).toStdString());
    platform::TtySerialControl serial;
    platform::SystemClock clock;
    platform::QtMessageBoxes messages;
    platform::DesktopShell shell;
    platform::LockFileInstance previous(platform::LockFileInstance::defaultLockPath(installDir));
    platform::RealProcess process;
    // Keys held and keycodes bound outlive the process in the X server.
    process.atEnd([&keys] { keys.letGo(); });
    process.endOnTerminationSignals();

    controller::Services services;
    services.keys = &keys;
    services.usb = &usb;
    services.serial = &serial;
    services.clock = &clock;
    services.messages = &messages;
    services.shell = &shell;
    services.previous = &previous;
    services.process = &process;

    controller::Program program(services, installDir, QCoreApplication::applicationDirPath());
    if (!program.Start())
        return 1; // not reached: the start-up ends the process itself
    return app.exec();
}
