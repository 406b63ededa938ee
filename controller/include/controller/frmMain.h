#pragma once
#include "engine/HotKeySender.h"
#include "engine/PedalEngine.h"
#include "memories/Controls.h"
#include "memories/DataSource.h"

#include <QMainWindow>
#include <QTimer>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace controller {

class Program;

// An oval pedal mark: white border, white diagonal-cross fill.
class OvalMark : public QWidget {
public:
    explicit OvalMark(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(Program &program);
    ~frmMain() override;

    // The program shows the window: loads it on the first call, then runs Form_Activate.
    // Every call is an activation; a close of the About window shows it only once.
    void Show();
    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    void Form_Unload();
    void cmdToolbox_Click();
    void mnuAbout_Click();
    void mnuCheckForUpdates_Click();
    void mnuExit_Click();
    void tmrCheckIfHidden_Timer();
    // Finishes an activation that the settings held back (see OpenPedalAndActivateMemory).
    void tmrFinishActivation_Timer();
    void mnuApp_Click(int n);

    // The activation's second step: the pedal of that type.
    void OpenPedal(const QString &pedalType);
    // The activation's steps that need the settings: the pedal of the stored
    // type, then the stored memory. What could not be read is done by
    // tmrFinishActivation once it can be.
    void OpenPedalAndActivateMemory();
    bool activationPending() const { return pedalPending_ || memoryPending_; }
    void OpenUsbPedal();
    void ReopenSerialPort();
    bool GiveFocus(QWidget *w);
    bool loaded() const { return loaded_; }
    // The load or an activation is under way.
    bool activating() const { return activating_ > 0; }
    // Whether an activation now would show the welcome box, or minimize the window.
    bool WelcomeDue() const;
    bool ActivationMinimizes() const;

    // Design-size centring: the top-left corner, in twips, for a screen of that size.
    static QPointF DesignPlacement(double screenWidthTw, double screenHeightTw);

    // Controls, by their names.
    QLabel *imageFascia = nullptr;
    OvalMark *ShapeLeftPedal = nullptr, *ShapeCenterPedal = nullptr, *ShapeRightPedal = nullptr;
    QLabel *lblSequence = nullptr;
    QLabel *labelNoFootPedalConnected = nullptr;
    QToolButton *cmdToolbox = nullptr;
    QLineEdit *txtFocus = nullptr;

    QMenu *mnuFile = nullptr;
    QAction *mnuCheckForUpdates = nullptr, *mnuSeperator1 = nullptr, *mnuAbout = nullptr,
            *mnuSeperator2 = nullptr, *mnuExit = nullptr;
    memories::MemoryMenu memoryMenu;

    memories::DataSource dataGeneralSettings;
    QLineEdit *txtMemorySelected = nullptr;
    QTimer tmrCheckIfHidden;
    QTimer tmrFinishActivation;
    static constexpr int FinishActivationEveryMs = 1000;
    static constexpr int FinishActivationReadWaitMs = 50;

    HotKeySender sender;
    PedalEngine engine;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ExitQuestion();

    Program &p_;
    bool loaded_ = false;
    int activating_ = 0;
    bool pedalPending_ = false;
    bool memoryPending_ = false;
};

} // namespace controller
