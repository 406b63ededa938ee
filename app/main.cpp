#include "controller/Program.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/OstrivanLibrary.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/TtySerialControl.h"
#include "platform/XTestKeyInjection.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QIcon>

namespace {

// The keys of the program, which first serve a signal that came while a long
// send ran: it lets go of the keys and ends the program at once, not after
// the send.
class SignalServingKeys final : public platform::KeyInjection {
public:
    SignalServingKeys(platform::KeyInjection &keys, platform::RealProcess &process)
        : keys_(keys), process_(process)
    {
    }
    bool keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override
    {
        process_.servePendingSignal();
        return keys_.keybd_event(vk, scan, flags, extra);
    }
    std::int16_t VkKeyScanW(char16_t ch) override { return keys_.VkKeyScanW(ch); }
    std::uint32_t GetVersion() const override { return keys_.GetVersion(); }

private:
    platform::KeyInjection &keys_;
    platform::RealProcess &process_;
};

} // namespace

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
    process.endOnSignals();
    SignalServingKeys servingKeys(keys, process);

    controller::Services services;
    services.keys = &servingKeys;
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
