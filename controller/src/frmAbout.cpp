#include "controller/frmAbout.h"

#include "controller/LogoAndHeadline.h"
#include "controller/Program.h"
#include "controller/frmMain.h"
#include "platform/PlainText.h"
#include "platform/WindowStates.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

using namespace ui;

namespace controller {

frmAbout::frmAbout(Program &program) : p_(program)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Lets the window manager, session tools and the end-to-end tests tell the windows apart.
    setWindowRole(objectName());
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(QIcon(QStringLiteral(":/korvalinth/korvalinth.png")));
    // A fixed dialog that stays off the task bar.
    setWindowFlags(Qt::Window | platform::CloseBoxOnly);
    platform::AskWindowManager(this, {.move = true, .minimize = false, .taskBar = false});

    // A narrow bar leaves the version label its lines below the notice.
    MakeCompactMenuBar(menuBar());
    mnuClose = menuBar()->addAction(QStringLiteral("Close"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    connect(mnuClose, &QAction::triggered, this, [this] { mnuClose_Click(); });

    auto *central = new QWidget(this);
    setCentralWidget(central);
    central->setFont(Tahoma(8.25));

    const LogoAndHeadline headline = MakeLogoAndHeadline(central, 0);
    picIcon = headline.picIcon;
    lblHotKeyController = headline.lblHotKeyController;
    lblByNorvexCorporation = headline.lblByNorvexCorporation;

    lblEULA = new QLabel(
        QStringLiteral("Korvalinth sends the hot-keys of the active application memory to whatever program has "
                       "the keyboard focus. Check each memory's assignments with your dictation or playback "
                       "program before you work on records with it. This program is protected by copyright; "
                       "use it only as your licence allows."),
        central);
    lblEULA->setObjectName(QStringLiteral("lblEULA"));
    PlaceTw(lblEULA, 240, 1200, 6135, 1095);
    lblEULA->setWordWrap(true);
    lblEULA->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblVersion = new QLabel(QStringLiteral("Version:"), central);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    PlaceTw(lblVersion, 4920, 2400, 1575, 855);
    lblVersion->setWordWrap(true);
    lblVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // 6615 x 3375 twips with the frame and the menu bar.
    SetOuterSizeTw(this, 6615, 3375);
}

void frmAbout::Show()
{
    // Shown already, it may be minimized by the window manager: it comes back,
    // with no second activation.
    const bool shown = isVisible();
    // Its start-up position, centred on its owner, the main window; later
    // showings keep the place the user left it at.
    if (!placed_ && p_.hasMain()) {
        placed_ = true;
        CentreOn(this, &p_.Main());
    }
    platform::ShowWindow(this, platform::WindowShow::Normal);
    if (!shown)
        Form_Activate();
}

void frmAbout::Form_Activate()
{
    platform::ShowPlainText(lblVersion, QStringLiteral("Version:  ") + p_.g.VersionText);
}

void frmAbout::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Form_Unload();
}

// Off the task bar, and with the main window hidden, a minimized About window
// would leave the user nothing to click: it hands back as its close does.
// Queued: the hand-back shows windows and may ask questions, which it must not
// do from inside the state change.
void frmAbout::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && MinimizedWhileShown())
        QMetaObject::invokeMethod(this, &frmAbout::HandBackMinimized, Qt::QueuedConnection);
}

void frmAbout::HandBackMinimized()
{
    if (!MinimizedWhileShown())
        return;
    // Under a box of the program, or during a long send, the hand-back waits
    // for it to end: it is the only way back from here.
    if (!p_.UserMayAct()) {
        QTimer::singleShot(HandBackRetryMs, this, &frmAbout::HandBackMinimized);
        return;
    }
    Form_Unload();
}

// Never once the program has hidden it: a hand-back hides it before anything else.
bool frmAbout::MinimizedWhileShown() const { return isMinimized() && isVisible(); }

void frmAbout::Form_Unload()
{
    if (!p_.UserMayAct())
        return;
    // Hidden first: hiding the active window hands the activation to another of
    // the program's windows, and the window manager would restore the main
    // window that its own activation has just minimized.
    platform::HideWindow(this);
    // The menu's Close comes here through close(): one activation per close.
    if (!handingBack_) {
        handingBack_ = true;
        p_.Main().Show();
        handingBack_ = false;
    }
}

void frmAbout::mnuClose_Click()
{
    close(); // its close event hands back as the close box does
}

} // namespace controller
