#include "controller/frmMain.h"

#include "controller/Program.h"
#include "controller/VbText.h"
#include "controller/frmAbout.h"
#include "memories/Memories.h"
#include "memories/Schema.h"
#include "memories/SettingsNotices.h"
#include "memories/Upgrade.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/Process.h"
#include "platform/RegularFile.h"
#include "platform/SerialControl.h"
#include "platform/Shell.h"
#include "platform/UsbPedalLibrary.h"
#include "platform/WindowStates.h"
#include "ui/Look.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QToolButton>

using namespace ui;

namespace controller {

OvalMark::OvalMark(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void OvalMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QBrush(Qt::white, Qt::DiagCrossPattern));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

namespace {

// Counts one more for as long as it lives.
class Counted {
public:
    explicit Counted(int &count) : count_(count) { ++count_; }
    ~Counted() { --count_; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

private:
    int &count_;
};

} // namespace

frmMain::frmMain(Program &program)
    : sender(program.g, *program.s.keys, program.s.clock),
      engine(program.g, sender, *program.s.usb, *program.s.serial, *program.s.clock),
      p_(program)
{
    setObjectName(QStringLiteral("frmMain"));
    // Lets the window manager, session tools and the end-to-end tests tell the windows apart.
    setWindowRole(objectName());
    setWindowTitle(QStringLiteral("Korvalinth"));
    setWindowIcon(QIcon(QStringLiteral(":/korvalinth/korvalinth.png")));
    // Minimize but no maximize: the fixed size keeps the window manager from maximizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    platform::AskWindowManager(this, {.move = true, .minimize = true, .taskBar = true});

    // Menu bar: File, the bar, then the memory entries with their bars.
    QMenuBar *bar = menuBar();
    // Five memory names and their bars share the narrow window's menu bar.
    MakeCompactMenuBar(bar);
    mnuFile = bar->addMenu(QStringLiteral("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuCheckForUpdates = mnuFile->addAction(QStringLiteral("Check for Updates"));
    mnuSeperator1 = mnuFile->addSeparator();
    mnuAbout = mnuFile->addAction(QStringLiteral("About"));
    mnuSeperator2 = mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QStringLiteral("Exit"));
    connect(mnuCheckForUpdates, &QAction::triggered, this, [this] { mnuCheckForUpdates_Click(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(); });

    auto makeBar = [bar](const QString &name) {
        QAction *a = bar->addAction(QStringLiteral("|"));
        a->setObjectName(name);
        a->setEnabled(false);
        return a;
    };
    memoryMenu.mnuSep0 = makeBar(QStringLiteral("mnuSep0"));
    for (int n = 1; n <= memories::MemoryCount; ++n) {
        QAction *entry = bar->addAction(QString());
        entry->setObjectName(QStringLiteral("mnuApp%1").arg(n));
        memories::SetMenuCaption(entry, QString());
        connect(entry, &QAction::triggered, this, [this, n] { mnuApp_Click(n); });
        memoryMenu.mnuApp[n - 1] = entry;
        QAction *sep = makeBar(QStringLiteral("mnuSep%1").arg(n));
        sep->setVisible(false);
        memoryMenu.mnuSep[n - 1] = sep;
    }

    auto *central = new QWidget(this);
    setCentralWidget(central);
    // Where the window is larger than the picture, the picture's own dark
    // background carries on.
    {
        QLinearGradient fade(0, 0, 0, 1);
        fade.setCoordinateMode(QGradient::ObjectMode);
        fade.setColorAt(0, QColor(0x15, 0x18, 0x1c));
        fade.setColorAt(1, QColor(0x0c, 0x0e, 0x10));
        QPalette pal = central->palette();
        pal.setBrush(QPalette::Window, fade);
        central->setPalette(pal);
        central->setAutoFillBackground(true);
    }

    imageFascia = new QLabel(central);
    imageFascia->setObjectName(QStringLiteral("imageFascia"));
    imageFascia->setScaledContents(true);
    imageFascia->setPixmap(QPixmap(QStringLiteral(":/korvalinth/fascia.png")));
    PlaceTw(imageFascia, 0, 0, 4800, 4200);

    auto makeMark = [central](const QString &name, double l, double t, double w, double h) {
        auto *m = new OvalMark(central);
        m->setObjectName(name);
        PlaceTw(m, l, t, w, h);
        m->hide();
        return m;
    };
    ShapeLeftPedal = makeMark(QStringLiteral("ShapeLeftPedal"), 255, 1320, 495, 2055);
    ShapeCenterPedal = makeMark(QStringLiteral("ShapeCenterPedal"), 1240, 2520, 2175, 1095);
    ShapeRightPedal = makeMark(QStringLiteral("ShapeRightPedal"), 3930, 1320, 495, 2055);

    auto makeWhiteLabel = [central](const QString &name, double l, double t, double w, double h, double pt) {
        auto *label = new QLabel(central);
        label->setObjectName(name);
        PlaceTw(label, l, t, w, h);
        label->setFont(Tahoma(pt, true));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    lblSequence = makeWhiteLabel(QStringLiteral("lblSequence"), 120, 240, 4455, 375, 9.75);
    lblSequence->setToolTip(QStringLiteral("Most recent 'Hot Key' sequence sent"));
    lblSequence->setTextFormat(Qt::PlainText);
    lblSequence->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    labelNoFootPedalConnected =
        makeWhiteLabel(QStringLiteral("labelNoFootPedalConnected"), 1080, 720, 2535, 735, 14.25);
    labelNoFootPedalConnected->setWordWrap(true);
    labelNoFootPedalConnected->setTextFormat(Qt::PlainText);
    labelNoFootPedalConnected->setText(QStringLiteral(" USB Foot Pedal Is Not Connected"));

    // A graphical button: the picture above the caption, both centred.
    cmdToolbox = new QToolButton(central);
    cmdToolbox->setObjectName(QStringLiteral("cmdToolbox"));
    cmdToolbox->setText(QStringLiteral("Toolbox"));
    cmdToolbox->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    cmdToolbox->setFont(Tahoma(8.25, true));
    cmdToolbox->setIcon(QIcon(QStringLiteral(":/korvalinth/toolbox.png")));
    cmdToolbox->setIconSize(QSize(Tw(360), Tw(360)));
    cmdToolbox->setFocusPolicy(Qt::StrongFocus);
    cmdToolbox->setStyleSheet(
        QStringLiteral("QToolButton#cmdToolbox { background: %1; border: 1px solid #808060; border-radius: 3px; }"
                       "QToolButton#cmdToolbox:pressed { background: #E8E8A8; }"
                       "QToolButton#cmdToolbox:disabled { color: #909080; background: #E8E8D0; }")
            .arg(kYellow));
    PlaceTw(cmdToolbox, 1800, 1680, 1020, 680);
    connect(cmdToolbox, &QToolButton::clicked, this, [this] { cmdToolbox_Click(); });

    // The focus sink lies beyond the right edge, never seen.
    txtFocus = new QLineEdit(central);
    txtFocus->setObjectName(QStringLiteral("txtFocus"));
    PlaceTw(txtFocus, 4920, 3480, 255, 285);

    // Never shown: the row's active memory number.
    txtMemorySelected = new QLineEdit(this);
    txtMemorySelected->setObjectName(QStringLiteral("txtMemorySelected"));
    txtMemorySelected->hide();

    tmrFinishActivation.setInterval(FinishActivationEveryMs);
    connect(&tmrFinishActivation, &QTimer::timeout, this, [this] { tmrFinishActivation_Timer(); });

    tmrCheckIfHidden.setInterval(5000);
    connect(&tmrCheckIfHidden, &QTimer::timeout, this, [this] { tmrCheckIfHidden_Timer(); });
    tmrCheckIfHidden.start();

    PedalView view;
    view.ShapeLeftPedal = ShapeLeftPedal;
    view.ShapeCenterPedal = ShapeCenterPedal;
    view.ShapeRightPedal = ShapeRightPedal;
    view.mnuFile = mnuFile->menuAction();
    view.cmdToolbox = cmdToolbox;
    view.menu = &memoryMenu;
    engine.setView(view);
    SendingView sendingView;
    sendingView.lblSequence = lblSequence;
    sender.setView(sendingView);
}

frmMain::~frmMain() = default;

QPointF frmMain::DesignPlacement(double screenWidthTw, double screenHeightTw)
{
    return CentredCornerTw(screenWidthTw, screenHeightTw, 6990, 4200);
}

void frmMain::Show()
{
    // The load, the Toolbox's creation and the activation are one action: one
    // notice at most of settings that could not be read or stored.
    const memories::SettingsNotices::Action action(&p_.notices);
    const Counted activating(activating_);
    if (!loaded_) {
        Form_Load();
        // Its first showing is minimized; the activation then decides. A pop-up
        // check during the load may have shown it already: activate all the same.
        platform::ShowWindow(this, platform::WindowShow::Minimized);
    } else {
        // A hand-back from the Toolbox or the About window, also when the pop-up
        // check has shown the window meanwhile. Shown straight in the state its
        // activation leaves it in: a mapping still on its way when a minimize
        // follows leaves some managers (twm) showing a window they hold iconic.
        platform::ShowWindow(this, ActivationMinimizes() ? platform::WindowShow::Minimized
                                                         : platform::WindowShow::Normal);
    }
    Form_Activate();
}

namespace {

QString FirstTimeRunMarker(const QString &installDir) { return installDir + QStringLiteral("/FirstTimeRun.txt"); }

} // namespace

bool frmMain::WelcomeDue() const
{
    const QFileInfo info(FirstTimeRunMarker(p_.installDir));
    return info.exists() && info.isFile() && info.size() == 14;
}

bool frmMain::ActivationMinimizes() const { return !WelcomeDue() && !p_.g.ToolboxJustClosed; }

void frmMain::Form_Load()
{
    loaded_ = true;
    QDir().mkpath(memories::OldDatabaseFolder(p_.installDir));

    // Its corner where the design size would be centred, then 4920 x 4875
    // twips with the frame around the menu bar and the picture.
    const QRect screen = ScreenRect();
    MoveToTw(this, DesignPlacement(PxToTw(screen.width()), PxToTw(screen.height())));
    SetOuterSizeTw(this, 4920, 4875);

    memories::UpgradeContext upgrade;
    upgrade.installDir = p_.installDir;
    upgrade.appTitle = p_.g.AppTitle;
    upgrade.messages = p_.s.messages;
    upgrade.messageBoxAnswer = &p_.g.MessageBoxAnswer;
    upgrade.parent = this;
    memories::UpgradeDatabase(upgrade);

    engine.ResetPedalState();
    lblSequence->setText(QString());

    dataGeneralSettings.setDatabaseName(memories::SettingsDatabasePath(p_.installDir));
    dataGeneralSettings.setRecordSource(QStringLiteral("GeneralSettings"));
    dataGeneralSettings.bind(txtMemorySelected, QStringLiteral("MemorySelection"), true);
    dataGeneralSettings.Refresh();
}

bool frmMain::GiveFocus(QWidget *w) { return ui::GiveFocus(this, w); }

void frmMain::OpenPedal(const QString &pedalType)
{
    frmConfiguration &t = p_.Configuration();
    if (pedalType == QStringLiteral("U")) {
        t.optUSB->setChecked(true);
        t.txtSerialFootPedalComPort->setEnabled(false);
        t.lblCom->setEnabled(false);
        OpenUsbPedal();
    } else {
        t.optSerial->setChecked(true);
        engine.stopUsbPoll();
        t.txtSerialFootPedalComPort->setEnabled(true);
        t.lblCom->setEnabled(true);
        ReopenSerialPort();
        engine.startSerialPoll();
    }
}

void frmMain::Form_Activate()
{
    const bool created = p_.hasConfiguration();
    frmConfiguration &t = p_.Configuration();
    // A Toolbox row that could not be read before is read now; while it cannot
    // be, the pedal type is unknown: no pedal is chosen from an empty box, and
    // so nothing is written over the stored type.
    if (created && !t.dataGeneralSettings.boxesLoaded())
        t.dataGeneralSettings.Refresh();
    pedalPending_ = memoryPending_ = true;
    OpenPedalAndActivateMemory();

    if (WelcomeDue()) {
        p_.g.MessageBoxAnswer = p_.s.messages->show(
            this, QStringLiteral("Korvalinth - Welcome"),
            QStringLiteral("Welcome to Korvalinth.\n\n\rThe next time Korvalinth is run it will start "
                           "minimized to the Task Bar."),
            platform::MsgIcon::Information, platform::MsgButtons::OK);
        QFile::remove(FirstTimeRunMarker(p_.installDir));
        platform::ShowWindow(this, platform::WindowShow::Normal);
    } else if (!p_.g.ToolboxJustClosed) {
        platform::ShowWindow(this, platform::WindowShow::Minimized);
    }
    GiveFocus(txtFocus);
}

void frmMain::OpenPedalAndActivateMemory()
{
    frmConfiguration &t = p_.Configuration();
    if (pedalPending_ && t.dataGeneralSettings.boxesLoaded()) {
        pedalPending_ = false;
        OpenPedal(t.txtUSBorSerial->text());
    }
    if (memoryPending_) {
        memories::ActivationContext ctx = p_.MemoryActivation();
        memories::ActivateFromMainWindow(ctx);
        memoryPending_ = !dataGeneralSettings.boxesLoaded() || !t.dataGeneralSettings.boxesLoaded();
    }
    // What the settings held back is done once they can be read (the box
    // said so), without waiting for the user to open the Toolbox.
    if (pedalPending_ || memoryPending_)
        tmrFinishActivation.start();
    else
        tmrFinishActivation.stop();
}

void frmMain::tmrFinishActivation_Timer()
{
    // Not under a box or during another action, and not while the Toolbox or
    // the About window is shown: their close runs the whole activation.
    if (!p_.UserMayAct() || !isVisible() || (p_.hasConfiguration() && p_.Configuration().isVisible())
        || p_.AboutShown())
        return;
    frmConfiguration &t = p_.Configuration();
    // A short look, so that a lock held on keeps the window answering; tried
    // again at the next tick, with nothing told.
    const memories::SettingsNotices::Quiet quiet(&p_.notices);
    for (memories::DataSource *ds : {&dataGeneralSettings, &t.dataGeneralSettings}) {
        if (ds->boxesLoaded())
            continue;
        ds->setReadWait(FinishActivationReadWaitMs);
        ds->Refresh();
        ds->setReadWait(memories::ReadBusyTimeoutMs);
        if (ds->boxesLoaded())
            continue;
        // A row whose reading never ends would hold the window at every try:
        // the next activation tries again.
        if (ds->failure() == memories::Failure::TooSlow)
            tmrFinishActivation.stop();
        return;
    }
    const Counted activating(activating_);
    OpenPedalAndActivateMemory();
}

void frmMain::OpenUsbPedal()
{
    // The tries below replace the handle: a pedal that went away while held
    // hands over its all-up to the old one only.
    engine.ReadBeforeReopening();
    std::int32_t device = 255;
    p_.g.UsbPedalHandle = 0;
    bool opened = false;
    for (int attempt = 0; attempt < 15; ++attempt, --device) {
        if (p_.s.usb->StartWatch(device, 12, 3, &p_.g.UsbPedalHandle) == 1) {
            opened = true;
            break;
        }
    }
    if (opened) {
        engine.startUsbPoll();
        p_.g.UsbPedalNotConnected = false;
        return;
    }
    p_.g.MessageBoxAnswer = p_.s.messages->show(
        this, p_.g.AppTitle + QStringLiteral(" - Foot Pedal"),
        QStringLiteral("A USB Foot Pedal is not connected.\n\n\rConnect it, then exit and restart ") + p_.g.AppTitle
            + QStringLiteral("."),
        platform::MsgIcon::Exclamation, platform::MsgButtons::OK);
    p_.g.UsbPedalNotConnected = true;
    labelNoFootPedalConnected->setText(QStringLiteral("USB Foot Pedal Is Not Connected"));
}

void frmMain::ReopenSerialPort()
{
    platform::SerialControl &port = *p_.s.serial;
    port.setPortOpen(false);
    if (p_.hasConfiguration()) {
        const auto number = RoundToInt16(LeadingNumber(p_.Configuration().txtSerialFootPedalComPort->text()));
        if (number)
            port.setCommPort(*number);
    }
    port.setPortOpen(true);
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize() { GiveFocus(txtFocus); }

void frmMain::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Form_Unload();
}

void frmMain::Form_Unload() { ExitQuestion(); }

void frmMain::mnuExit_Click() { ExitQuestion(); }

void frmMain::ExitQuestion()
{
    // Asked during an activation and a long send too: it is how a send that
    // runs on is stopped.
    if (p_.s.messages->anyOpen())
        return;
    p_.g.MessageBoxAnswer = p_.s.messages->show(this, p_.g.AppTitle + QStringLiteral(" - Exit"),
                                                QStringLiteral("Are you sure you want to exit Korvalinth?"),
                                                platform::MsgIcon::Question, platform::MsgButtons::YesNo);
    if (p_.g.MessageBoxAnswer != platform::vbYes)
        return;
    // A setting that could not be stored is tried once more; the user learns
    // what is lost before the program ends.
    p_.notices.lastTry({p_.hasConfiguration() ? &p_.Configuration().dataGeneralSettings : nullptr,
                        &dataGeneralSettings});
    p_.s.process->exitNow(0);
}

void frmMain::cmdToolbox_Click()
{
    if (!p_.UserMayAct())
        return;
    platform::HideWindow(this);
    p_.Configuration().Show();
}

void frmMain::mnuAbout_Click()
{
    if (!p_.UserMayAct())
        return;
    platform::HideWindow(this);
    p_.About().Show();
}

void frmMain::mnuCheckForUpdates_Click()
{
    if (!p_.UserMayAct())
        return;
    const QString text = QStringLiteral("This version of Korvalinth is:") + QStringLiteral("\n\r") + p_.g.VersionText
                         + QStringLiteral("\n\n\r") + QStringLiteral("Do you want to check for updates at ")
                         + p_.UpdateSiteAddress + QStringLiteral("?");
    p_.g.MessageBoxAnswer = p_.s.messages->show(this, p_.g.AppTitle + QStringLiteral(" - Updates"), text,
                                                platform::MsgIcon::Question, platform::MsgButtons::YesNo);
    if (p_.g.MessageBoxAnswer == platform::vbYes)
        p_.s.shell->openUrl(p_.UpdateSiteAddress + QStringLiteral("/software upgrades.htm"));
}

void frmMain::tmrCheckIfHidden_Timer()
{
    const QString marker = p_.PopUpRequestPath();
    // Only a file asks: a named pipe or a device of that name is no request.
    if (!platform::IsRegularFile(marker))
        return;
    platform::ShowWindow(this, platform::WindowShow::Normal);
    QFile::remove(marker);
}

void frmMain::mnuApp_Click(int n)
{
    if (!p_.UserMayAct())
        return;
    memories::ActivationContext ctx = p_.MemoryActivation();
    memories::ActivateFromMenu(ctx, n);
}

} // namespace controller
