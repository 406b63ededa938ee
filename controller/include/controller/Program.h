#pragma once
#include "engine/Globals.h"
#include "memories/Memories.h"
#include "memories/SettingsNotices.h"
#include "toolbox/frmConfiguration.h"

#include <QString>
#include <memory>

namespace platform {
class KeyInjection;
class UsbPedalLibrary;
class SerialControl;
class Clock;
class MessageBoxes;
class Shell;
class PreviousInstance;
class Process;
} // namespace platform

namespace controller {

class frmInitSplash;
class frmMain;
class frmAbout;
class PedalTypePage;

struct Services {
    platform::KeyInjection *keys = nullptr;
    platform::UsbPedalLibrary *usb = nullptr;
    platform::SerialControl *serial = nullptr;
    platform::Clock *clock = nullptr;
    platform::MessageBoxes *messages = nullptr;
    platform::Shell *shell = nullptr;
    platform::PreviousInstance *previous = nullptr;
    platform::Process *process = nullptr;
};

// The program-wide state and the four windows, created when first needed and
// never destroyed.
class Program : public ToolboxHost {
public:
    Program(const Services &services, QString installDir, QString programDir);
    ~Program() override;

    Globals g;
    Services s;
    const QString installDir; // fixed install folder
    const QString programDir; // folder the program runs from
    QString UpdateSiteAddress;

    frmInitSplash &InitSplash();
    frmMain &Main();
    frmConfiguration &Configuration();
    frmAbout &About();
    bool hasConfiguration() const { return configuration_ != nullptr; }
    bool hasMain() const { return main_ != nullptr; }
    bool AboutShown() const;

    // Loads the start-up window, which runs the start. Returns false when the
    // program has ended at start-up (a second copy, or no settings database).
    bool Start();

    // ToolboxHost
    bool &ToolboxJustClosed() override { return g.ToolboxJustClosed; }
    void ShowMainWindow() override;
    memories::ActivationContext MemoryActivation() override;
    QLineEdit *txtMemorySelected() override;
    bool &AlternateCharacters() override { return g.AlternateCharacters; }
    QString &CurrentKeyStroke() override { return g.CurrentKeyStroke; }
    int &MessageBoxAnswer() override { return g.MessageBoxAnswer; }
    platform::MessageBoxes &Messages() override { return *s.messages; }
    // Whether a press of a button or a menu entry of the windows is taken now:
    // not while a box of the program is open, which holds back the mouse and
    // the keyboard but not an accessibility action, nor while the main
    // window's activation runs (a send in it processes events), which has yet
    // to reload what such a press would show or store, nor while a long send
    // serves the windows between its keys (only Exit is taken then).
    bool UserMayAct() override;

    // The file a second start writes to ask this copy to show its main window.
    QString PopUpRequestPath() const { return programDir + QStringLiteral("/KorvalinthPopUp.txt"); }

    // Where the update page is configured; see README.
    static QString ReadUpdateSiteAddress(const QString &installDir);

    // What the user is told of settings that could not be read or stored:
    // over the Toolbox while it is shown, else over the main window.
    memories::SettingsNotices notices;

private:
    std::unique_ptr<frmInitSplash> splash_;
    std::unique_ptr<frmMain> main_;
    std::unique_ptr<frmConfiguration> configuration_;
    std::unique_ptr<PedalTypePage> pedalType_;
    std::unique_ptr<frmAbout> about_;
};

} // namespace controller
