/*
 * Runs the program's start-up. Form_Load reads the settings database and ends the program with a
 * box when it cannot be read or has no revision. It hands a second start over to the running copy
 * through the pop-up request file. Otherwise it shows a fixed, centred window with a progress bar
 * and an hourglass until the 2-second timer or a click on the logo calls FinishStartup, which
 * hides it and shows the main window. The window can be neither closed nor moved.
 */
#include "controller/frmInitSplash.h"

#include "controller/LogoAndHeadline.h"
#include "controller/Program.h"
#include "controller/frmMain.h"
#include "memories/Schema.h"
#include "platform/MessageBoxes.h"
#include "platform/PlainText.h"
#include "platform/Process.h"
#include "platform/RegularFile.h"
#include "platform/WindowStates.h"
#include "ui/Look.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>

using namespace ui;

namespace controller {

namespace {

// The program-wide mouse pointer.
void SetPointer(Qt::CursorShape shape)
{
    // changeOverrideCursor replaces the top of Qt's override stack, so the many calls from mouse
    // moves keep one entry instead of pushing a new one each time.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, double l, double t, double w,
                  double h)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    PlaceTw(label, l, t, w, h);
    label->setFont(Tahoma(8.25));
    return label;
}

// A Revision without a value stops the start as a missing one does.
bool revisionIsNull(const memories::DataSource &ds)
{
    return ds.isNull(QStringLiteral("Revision"));
}

} // namespace

frmInitSplash::frmInitSplash(Program &program) : p_(program)
{
    setObjectName(QStringLiteral("frmInitSplash"));
    // Lets the window manager, session tools and the end-to-end tests tell the windows apart.
    setWindowRole(objectName());
    setWindowTitle(QStringLiteral("Korvalinth"));
    setWindowIcon(QIcon(QStringLiteral(":/korvalinth/korvalinth.png")));
    setWindowFlags(Qt::Window | platform::CloseBoxOnly);
    // It cannot be moved: a move by other means is undone (moveEvent).
    platform::AskWindowManager(this, {.move = false, .minimize = false, .taskBar = true});
    // With mouse tracking, mouseMoveEvent runs without a button held, so the hourglass is set
    // again whenever the pointer moves over the window.
    setMouseTracking(true);

    const LogoAndHeadline headline = MakeLogoAndHeadline(this, 120);
    picIcon = headline.picIcon;
    lblByNorvexCorporation = headline.lblByNorvexCorporation;
    lblHotKeyController = headline.lblHotKeyController;
    picIcon->setMouseTracking(true);
    // Through the filter, the logo is the one place with an arrow pointer and a click that ends
    // the wait.
    picIcon->installEventFilter(this);

    shapeStartupMessage = new QFrame(this);
    shapeStartupMessage->setObjectName(QStringLiteral("shapeStartupMessage"));
    shapeStartupMessage->setStyleSheet(QStringLiteral("QFrame#shapeStartupMessage { border: 1px solid #0000FF; }"));
    PlaceTw(shapeStartupMessage, 1305, 1545, 4500, 900);

    frameStartUpProcessing = new QFrame(this);
    frameStartUpProcessing->setObjectName(QStringLiteral("frameStartUpProcessing"));
    SetBackground(frameStartUpProcessing, kYellow);
    PlaceTw(frameStartUpProcessing, 1320, 1560, 4455, 855);

    ProgressBar1 = new QProgressBar(frameStartUpProcessing);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Four steps at one tick every 500 ms fill the bar in the 2 seconds of tmrStartupDelay.
    ProgressBar1->setRange(0, 4);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    PlaceTw(ProgressBar1, 240, 240, 3975, 255);

    lblStartupMessage = MakeLabel(frameStartUpProcessing, QStringLiteral("lblStartupMessage"),
                                  QStringLiteral("Loading data..."), 720, 550, 3015, 255);
    lblStartupMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStartupMessage->setStyleSheet(QStringLiteral("color: #0000FF; background: transparent;"));

    lblVersion = MakeLabel(this, QStringLiteral("lblVersion"), QStringLiteral("Version:"), 4920, 3720, 1575, 855);
    lblVersion->setWordWrap(true);
    lblVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    tmrProgressBar.setInterval(500);
    tmrStartupDelay.setInterval(2000);
    connect(&tmrProgressBar, &QTimer::timeout, this, [this] { tmrProgressBar_Timer(); });
    connect(&tmrStartupDelay, &QTimer::timeout, this, [this] { FinishStartup(); });
}

bool frmInitSplash::EndAtStartup(const QString &text)
{
    // The box blocks, so the process ends only after the user has dismissed it, with exit code 1.
    p_.s.messages->show(this, QStringLiteral("Korvalinth - Settings Database"), text, platform::MsgIcon::Critical,
                        platform::MsgButtons::OK);
    p_.s.process->exitNow(1);
    return false;
}

bool frmInitSplash::EndAtStartup(const memories::DataSource &ds)
{
    // A good file that another program holds needs no reinstall, only a moment.
    if (ds.failure() == memories::Failure::Busy)
        return EndAtStartup(QStringLiteral("Korvalinth cannot start: another program is using its settings database ")
                            + ds.databaseName()
                            + QStringLiteral(".\n\nClose that program, or wait until it is done, and start Korvalinth "
                                             "again."));
    // Any other failure is described by the data source and gets the reinstall advice.
    return Unreadable(memories::DescribeFailure(ds));
}

bool frmInitSplash::Unreadable(const QString &why)
{
    // The remedy depends on whether the file exists now; with one present, the box tells the user
    // to move it aside before reinstalling.
    const QString database = memories::SettingsDatabasePath(p_.installDir);
    // The installation writes a new settings database only where none is, so
    // over a damaged one a reinstall alone repairs nothing.
    const QString remedy =
        QFileInfo::exists(database)
            ? QStringLiteral("The installation keeps an existing settings database, so reinstalling alone does not "
                             "repair it. Move ")
                  + database
                  + QStringLiteral(" out of its folder (the file is kept that way), reinstall Korvalinth and start "
                                   "it again; or put back a copy of the file you kept.")
            : QStringLiteral("Reinstall Korvalinth, which writes a new ") + database
                  + QStringLiteral(", or put back a copy of the file you kept, and start it again.");
    return EndAtStartup(QStringLiteral("Korvalinth cannot start: its settings database could not be read.\n\n") + why
                        + QStringLiteral("\n\n") + remedy);
}

bool frmInitSplash::AppendPopUpRequest()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Each request is one line holding the title and the local date and time in quotes, ended by
    // CR LF. A false result means nothing was written.
    const QString line = QStringLiteral("\"") + p_.g.AppTitle + QStringLiteral(" ")
                         + now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" ")
                         + now.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("\"\r\n");
    return platform::AppendToRegularFile(p_.PopUpRequestPath(), line.toUtf8());
}

bool frmInitSplash::Form_Load()
{
    const QString database = memories::SettingsDatabasePath(p_.installDir);
    dataGeneralSettings.setDatabaseName(database);
    dataGeneralSettings.setRecordSource(QStringLiteral("GeneralSettings"));
    // The general settings are read before the second-copy check, so a database that cannot be
    // read stops even a second start with its box.
    if (!dataGeneralSettings.Refresh())
        return EndAtStartup(dataGeneralSettings);

    p_.g.AppTitle = QStringLiteral("Korvalinth");

    // A second copy asks the first to show its main window and ends with code 0; it tells the user
    // itself only when the request could not be written.
    if (p_.s.previous->anotherCopyRunning()) {
        if (!AppendPopUpRequest()) {
            const QString &t = p_.g.AppTitle;
            p_.g.MessageBoxAnswer = p_.s.messages->show(
                this, t + QStringLiteral(" - Is Already Running"),
                t + QStringLiteral(" appears to already be running.") + QStringLiteral("\n\r") + QStringLiteral("If you see ")
                    + t + QStringLiteral(" in the task bar, click on it to open it."),
                platform::MsgIcon::Information, platform::MsgButtons::OK);
        }
        p_.s.process->exitNow(0);
        return false;
    }

    dataSetup.setDatabaseName(database);
    dataSetup.setRecordSource(QStringLiteral("RevisionInfo"));
    if (!dataSetup.Refresh())
        return EndAtStartup(dataSetup);
    const std::optional<QString> revision = dataSetup.field(QStringLiteral("Revision"));
    // A missing field and a field with a null value end the start alike, with the reinstall
    // advice.
    if (!revision || revisionIsNull(dataSetup))
        return Unreadable(database + QStringLiteral(": the field Revision of table RevisionInfo has no value."));

    // Kept in the globals, where the About window reads the same text.
    p_.g.VersionText = QString::fromLatin1(VersionLiteral) + QStringLiteral("   ") + *revision + QStringLiteral("  ")
                       + QString::fromLatin1(BuildLiteral);
    platform::ShowPlainText(lblVersion, QStringLiteral("Version:  ") + p_.g.VersionText);

    // 6615 x 4680 twips with the frame; only a start that goes on gets that far.
    SetOuterSizeTw(this, 6615, 4680);
    // The frame corner is remembered so that moveEvent can put the window back.
    pinnedAt_ = CentreOnScreenTw(this, 6615, 4680);

    // The count restarts and both timers start only once the window is placed; the wait pointer
    // stays until FinishStartup.
    StartupProgressCount = 0;
    SetPointer(Qt::WaitCursor);
    tmrProgressBar.start();
    tmrStartupDelay.start();
    return true;
}

void frmInitSplash::Show()
{
    // Form_Activate runs once per showing, not again on a call while the window is visible.
    if (isVisible())
        return;
    platform::ShowWindow(this, platform::WindowShow::Normal);
    Form_Activate();
}

void frmInitSplash::Form_Activate() { p_.g.AppTitle = QStringLiteral("Korvalinth"); }

void frmInitSplash::tmrProgressBar_Timer()
{
    // Restarted at the end of the handler, so the next tick comes 500 ms after this one finished.
    tmrProgressBar.stop();
    ++StartupProgressCount;
    // Clamped: after the fourth tick the count keeps rising but the bar stays full.
    ProgressBar1->setValue(std::min<int>(StartupProgressCount, ProgressBar1->maximum()));
    tmrProgressBar.start();
}

void frmInitSplash::picIcon_Click() { FinishStartup(); }

// Reached from the 2-second timer or from a click on the logo; stopping both timers keeps the
// delay from running it a second time after a click.
void frmInitSplash::FinishStartup()
{
    SetPointer(Qt::ArrowCursor);
    tmrStartupDelay.stop();
    tmrProgressBar.stop();
    platform::HideWindow(this);
    p_.Main().Show();
}

// Closing is refused; the window leaves only through FinishStartup.
void frmInitSplash::closeEvent(QCloseEvent *event) { event->ignore(); }

void frmInitSplash::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The window manager offers no move, but grants another program's: that
    // move is undone once Qt knows where the frame is.
    auto strayed = [this] {
        // A frame geometry equal to the plain geometry means the frame is not known yet, so
        // nothing is compared; a drift of one pixel is let stand.
        if (!pinnedAt_ || !isVisible() || frameGeometry() == geometry())
            return false;
        return (frameGeometry().topLeft() - *pinnedAt_).manhattanLength() > 1;
    };
    if (strayed())
        QTimer::singleShot(0, this, [this, strayed] {
            if (strayed())
                MoveFrameTo(this, *pinnedAt_);
        });
}

void frmInitSplash::mouseMoveEvent(QMouseEvent *event)
{
    // Only during the start-up delay; once it has stopped, the arrow set by FinishStartup stays.
    if (tmrStartupDelay.isActive())
        SetPointer(Qt::WaitCursor);
    QWidget::mouseMoveEvent(event);
}

bool frmInitSplash::eventFilter(QObject *watched, QEvent *event)
{
    // Moves over the logo set the arrow and are consumed; a left release inside the logo counts as
    // a click, and one outside it as a cancelled press.
    if (watched == picIcon) {
        if (event->type() == QEvent::MouseMove) {
            SetPointer(Qt::ArrowCursor);
            return true; // the window's own move would set the hourglass again
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && picIcon->rect().contains(mouse->position().toPoint()))
                picIcon_Click();
        }
    }
    // Releases are passed on to the base class, so the label still receives them.
    return QWidget::eventFilter(watched, event);
}

} // namespace controller
