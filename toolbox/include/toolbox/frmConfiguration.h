#pragma once
#include "memories/Controls.h"
#include "memories/DataSource.h"
#include "memories/Memories.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class OnScreenKeyboard;
class PedalEventSelection;
class PresetsPage;
namespace platform { class MessageBoxes; }

// What the Toolbox needs of the rest of the program.
class ToolboxHost {
public:
    virtual ~ToolboxHost() = default;
    virtual bool &ToolboxJustClosed() = 0;
    // Shows the main window: each call is an activation of it.
    virtual void ShowMainWindow() = 0;
    // The memory activation's reach, for the memory selector.
    virtual memories::ActivationContext MemoryActivation() = 0;
    virtual QLineEdit *txtMemorySelected() = 0;
    // Program-wide state the Toolbox's keys and questions use.
    virtual bool &AlternateCharacters() = 0;
    virtual QString &CurrentKeyStroke() = 0;
    virtual int &MessageBoxAnswer() = 0;
    virtual platform::MessageBoxes &Messages() = 0;
    // Whether a press of a button or a menu entry is taken now (see Program).
    virtual bool UserMayAct() = 0;
};

// The Toolbox window.
class frmConfiguration : public QMainWindow {
    Q_OBJECT
public:
    frmConfiguration(ToolboxHost &host, const QString &installDir, QWidget *parent = nullptr);
    ~frmConfiguration() override;

    // Creation: size, place, pages; then the data source opens and fills its boxes.
    void Form_Load();
    // Shows the window; runs Form_Activate when it was hidden (see Show).
    void Show();
    void Form_Activate();
    void Form_Unload();
    void mnuClose_Click();
    void tabConfiguration_Click();
    // SaveActiveApplicationMemory. Its outcome tells whether the user's changes are stored.
    memories::SaveOutcome cmdSave_Click();
    // Presses cmdSave and tells the user when the changes could not be saved;
    // they stay in the working copy. For the presets and the clear.
    void SaveOrReport();
    void cmdSaveMemory_Click(int n);
    void optApp_Click(int n);
    // The selector's choice of memory n, from outside the Toolbox: saves the
    // working copy into the memory that was active and loads memory n whole.
    void ChooseMemory(int n);

    bool GiveFocus(QWidget *w);
    void EnableAllKeys();
    void DisableAllKeys();
    ToolboxHost &host() { return host_; }

    // Controls, by their names.
    QMenuBar *menu = nullptr;
    QAction *mnuClose = nullptr;
    QTabBar *tabConfiguration = nullptr;
    QLineEdit *txtFocus = nullptr;

    QGroupBox *framePedalAssignments = nullptr;
    QFrame *frameApplicationChoices = nullptr;
    QLabel *lblApplicationChoice = nullptr;
    std::array<QRadioButton *, 5> optApp{};
    QButtonGroup *appGroup = nullptr;
    QLabel *lblPedalAssignmentName = nullptr;
    QLabel *lblPedalRepeat = nullptr, *lblPedalHotKeys = nullptr, *lblPedalFunction = nullptr;
    QRadioButton *optLeftPedalPressed = nullptr, *optLeftPedaReleased = nullptr,
                 *optCenterPedalPressed = nullptr, *optCenterPedaReleased = nullptr,
                 *optRightPedalPressed = nullptr, *optRightPedalReleased = nullptr;
    QLineEdit *txtOptSelected = nullptr;
    memories::ActiveMapping mapping;

    QFrame *frameKeyStrokes = nullptr;

    QFrame *framePedalType = nullptr;
    QRadioButton *optUSB = nullptr, *optSerial = nullptr;
    QButtonGroup *pedalTypeGroup = nullptr;
    QLabel *lblCom = nullptr;
    QLineEdit *txtSerialFootPedalComPort = nullptr;
    QLabel *lblSerialPedalNote = nullptr;
    QLineEdit *txtUSBorSerial = nullptr;
    QGroupBox *frameSupport = nullptr;
    memories::MemoryMirror mirror;
    QGroupBox *frameSaveTo = nullptr;
    QPushButton *cmdSave = nullptr;
    std::array<QPushButton *, 5> cmdSaveMemory{};

    QFrame *frameApplications0 = nullptr;

    memories::DataSource dataGeneralSettings;

    // The pages' own parts: the on-screen keyboard, the pedal-event selection
    // and the typical applications.
    std::unique_ptr<OnScreenKeyboard> keyboard;
    std::unique_ptr<PedalEventSelection> eventSelection;
    std::unique_ptr<PresetsPage> presets;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPedalAssignments(QWidget *page);
    void buildPedalType(QWidget *page);
    void Close();
    // After a failed save: asks whether to go on (closing the Toolbox,
    // switching memory) and so discard the changes. True to go on.
    bool DiscardChanges(const memories::SaveOutcome &outcome, const QString &goOn);
    QString NotSavedText(const memories::SaveOutcome &outcome) const;
    void SelectActiveMemoryButton();

    ToolboxHost &host_;
    QString installDir_;
    bool loaded_ = false;
};
