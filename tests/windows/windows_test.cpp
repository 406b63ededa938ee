// The program's windows on test backends: start-up, hand-over, pedal opening,
// activation, the main window's questions, the About window.
#include "ProgramFixture.h"

#include "engine/PedalEngine.h"
#include "memories/Memories.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include <sqlite3.h>
#include <sys/stat.h>

using controller::Program;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

// Expected text of the no-pedal box, with its "\n\n\r" separators exactly as BoxIs must find them.
const QString kNoPedalText = QStringLiteral(
    "A USB Foot Pedal is not connected.\n\n\rConnect it, then exit and restart Korvalinth.");

// Truncates any existing file; a failed open ends only this helper, so the calling test goes on
// but is marked failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Collects the device number of every start-watch call in call order, so a test can compare the
// whole probe sequence, such as 255, 254, 253, 252, 251, 250.
std::vector<std::int32_t> devicesTried(const platform::ScriptedUsbPedal &usb)
{
    std::vector<std::int32_t> out;
    for (const auto &c : usb.startWatchCalls())
        out.push_back(c.device);
    return out;
}

// Tests only the minimized bit, so a window that is also maximized still counts as minimized.
bool minimized(QWidget &w) { return w.windowState() & Qt::WindowMinimized; }

} // namespace

// ---- start-up window -------------------------------------------------------

TEST_F(ProgramTest, StartUpShowsTheVersionThenHandsOverToAMinimizedMainWindow)
{
    // The scripted pedal answers at device 255, the first one tried, so activation finds it at
    // once and asks nothing.
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    controller::frmInitSplash &s = p.InitSplash();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Korvalinth"));
    EXPECT_EQ(p.g.AppTitle, QStringLiteral("Korvalinth"));
    EXPECT_EQ(p.g.VersionText, QStringLiteral("05.07.01.KV   1  Build: 013011:1840"));
    // The length pins the padding: three blanks, the one-character revision and two blanks give
    // 35; an empty revision leaves the five blanks and gives 34, as the next test checks.
    EXPECT_EQ(p.g.VersionText.size(), 35);
    EXPECT_EQ(s.lblVersion->text(), QStringLiteral("Version:  ") + p.g.VersionText);
    // Both timers start with Start: the 500 ms one moves the progress bar and the 2000 ms one
    // hands over to the main window.
    EXPECT_TRUE(s.tmrProgressBar.isActive());
    EXPECT_TRUE(s.tmrStartupDelay.isActive());
    EXPECT_EQ(s.tmrProgressBar.interval(), 500);
    EXPECT_EQ(s.tmrStartupDelay.interval(), 2000);
    // A wait cursor is overridden during start-up; FinishStartup restores the arrow, as checked
    // after the hand-over.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(p.hasMain());

    // The timer slot is called directly instead of waited for; each call raises both ProgressBar1
    // and StartupProgressCount by one.
    s.tmrProgressBar_Timer();
    s.tmrProgressBar_Timer();
    EXPECT_EQ(s.ProgressBar1->value(), 2);
    EXPECT_EQ(s.StartupProgressCount, 2);

    // The close button does nothing.
    s.close();
    EXPECT_TRUE(s.isVisible());

    // Runs what the 2000 ms timer would run: stops both timers, hides the splash and creates the
    // main and configuration windows.
    s.FinishStartup();
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.tmrProgressBar.isActive());
    EXPECT_FALSE(s.tmrStartupDelay.isActive());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    ASSERT_TRUE(p.hasMain());
    EXPECT_TRUE(p.Main().isVisible());
    EXPECT_TRUE(minimized(p.Main()));
    // The configuration window exists after hand-over but stays hidden until the Toolbox button
    // opens it.
    EXPECT_TRUE(p.hasConfiguration());
    EXPECT_FALSE(p.Configuration().isVisible());
    EXPECT_TRUE(p.Main().lblSequence->text().isEmpty());
    EXPECT_TRUE(messages.asked.empty());
}

TEST_F(ProgramTest, EmptyRevisionGivesFiveBlanksAndTheTimerHandsOver)
{
    // An empty revision is a stored value, unlike setRevision(nullptr), which removes it and makes
    // start-up fail in the settings-database cases.
    setRevision("");
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    EXPECT_EQ(p.g.VersionText, QStringLiteral("05.07.01.KV     Build: 013011:1840"));
    EXPECT_EQ(p.g.VersionText.size(), 34);
    // Left alone, the 2000 ms timer hands over (the wait is a bound, not a measurement).
    QTRY_VERIFY_WITH_TIMEOUT(p.hasMain() && p.Main().isVisible(), 10000);
    EXPECT_FALSE(p.InitSplash().isVisible());
    // With 500 ms ticks and a 2000 ms hand-over, at most four ticks can run before the splash
    // closes.
    EXPECT_LE(p.InitSplash().ProgressBar1->value(), 4);
}

TEST_F(ProgramTest, RevisionMarkupAndPicturesAreShownAsTheirText)
{
    // Taken as markup, the text would be bold and the picture fetched (from a
    // named pipe or /dev/zero the start would never end).
    const char *revision = "<b><u>RICH</u></b><br><img src=\":/korvalinth/korvalinth.png\">";
    setRevision(revision);
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    const QString shown = QStringLiteral("Version:  05.07.01.KV   ") + QString::fromUtf8(revision)
                          + QStringLiteral("  Build: 013011:1840");
    QLabel *splash = p.InitSplash().lblVersion;
    EXPECT_EQ(splash->text(), shown);
    // Plain text format is what keeps the tags literal in both labels, splash and About alike.
    EXPECT_EQ(splash->textFormat(), Qt::PlainText);
    p.InitSplash().FinishStartup();
    ASSERT_TRUE(p.hasMain());
    p.Main().mnuAbout_Click();
    QLabel *about = p.About().lblVersion;
    EXPECT_EQ(about->text(), shown);
    EXPECT_EQ(about->textFormat(), Qt::PlainText);
    EXPECT_TRUE(messages.asked.empty());
}

TEST_F(ProgramTest, ClickOnTheLogoHandsOverAtOnce)
{
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    // A click on the logo hands over directly; no progress tick has run, so the bar is still at 0.
    QTest::mouseClick(p.InitSplash().picIcon, Qt::LeftButton);
    EXPECT_EQ(p.InitSplash().ProgressBar1->value(), 0);
    ASSERT_TRUE(p.hasMain());
    EXPECT_TRUE(p.Main().isVisible());
    EXPECT_FALSE(p.InitSplash().isVisible());
}

TEST_F(ProgramTest, StartUpEndsWhenTheSettingsDatabaseCannotBeRead)
{
    // Each case damages a freshly created settings database in one way before the program starts.
    struct Case {
        const char *what;
        std::function<void(ProgramTest &)> spoil;
    };
    const Case cases[] = {
        {"missing", [](ProgramTest &t) { QFile::remove(t.dbPath()); }},
        {"corrupt", [](ProgramTest &t) { writeFile(t.dbPath(), QByteArray(4096, '\x5a')); }},
        {"a named pipe", [](ProgramTest &t) {
             QFile::remove(t.dbPath());
             // Replaces the database with a named pipe; Start must still return instead of waiting
             // on it.
             ASSERT_EQ(::mkfifo(QFile::encodeName(t.dbPath()).constData(), 0600), 0);
         }},
        {"no revision value", [](ProgramTest &t) { t.setRevision(nullptr); }},
        {"no RevisionInfo table", [](ProgramTest &t) {
             // Return codes are not checked here, so a failed drop shows up only as Start
             // succeeding.
             sqlite3 *db = nullptr;
             sqlite3_open(t.dbPath().toUtf8().constData(), &db);
             sqlite3_exec(db, "DROP TABLE RevisionInfo", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass starts clean: the previous program is torn down, the recorded boxes and exit
        // are emptied and a new database is created, so one case's damage never reaches the next.
        TearDown();
        messages.asked.clear();
        process = {};
        QFile::remove(dbPath());
        ASSERT_EQ(memories::CreateSettingsDatabase(dbPath()), memories::CreateResult::Created);
        c.spoil(*this);
        Program &p = makeProgram();
        // Every case must end start-up with a non-zero exit status after exactly one critical box
        // with an OK button.
        EXPECT_FALSE(p.Start());
        EXPECT_TRUE(process.exited);
        EXPECT_NE(process.status, 0);
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(messages.asked[0].icon, MsgIcon::Critical);
        EXPECT_EQ(messages.asked[0].buttons, MsgButtons::OK);
        const QString &text = messages.asked[0].text;
        EXPECT_TRUE(text.contains(dbPath()));
        // A reinstall keeps a file that is there: it must be moved away first.
        if (QFileInfo::exists(dbPath())) {
            // The corrupt, pipe, no-value and no-table cases leave a file at the path, so they
            // take this branch; only the missing case asks for a reinstall.
            EXPECT_TRUE(text.contains(QStringLiteral("keeps an existing settings database"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Move ") + dbPath() + QStringLiteral(" out of its folder")))
                << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("Reinstall Korvalinth, which writes a new ") + dbPath()))
                << text.toStdString();
        }
        EXPECT_FALSE(p.InitSplash().isVisible());
        EXPECT_FALSE(p.hasMain());
    }
}

TEST_F(ProgramTest, StartUpEndsWhileAnotherConnectionLocksTheDatabase)
{
    // A second connection holds an exclusive transaction, so the program's reads are refused;
    // Start is expected to give up with status 1 instead of waiting for the lock.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Program &p = makeProgram();
    EXPECT_FALSE(p.Start());
    EXPECT_TRUE(process.exited);
    EXPECT_EQ(process.status, 1);
    EXPECT_EQ(messages.asked.size(), 1u);
    // The lock is released only after the checks, so it outlives nothing but this test's own
    // assertions.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

TEST_F(ProgramTest, SecondStartAppendsAPopUpRequestAndEnds)
{
    // Makes the fixture report that another copy of the program is running.
    previous.running = true;
    // Two starts in a row each append one request line, so the marker ends with exactly two lines.
    for (int start = 0; start < 2; ++start) {
        Program &p = makeProgram();
        EXPECT_FALSE(p.Start());
        EXPECT_TRUE(process.exited);
        EXPECT_EQ(process.status, 0);
        EXPECT_FALSE(p.InitSplash().isVisible());
        EXPECT_FALSE(p.hasMain());
    }
    EXPECT_TRUE(messages.asked.empty());
    QFile marker(install + QStringLiteral("/KorvalinthPopUp.txt"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(marker.readAll());
    // Each line is a quoted name and a timestamp in the form YYYY-MM-DD HH:MM:SS ended by CR LF;
    // the anchors and {2} reject any third line or extra text.
    const QRegularExpression line(
        QStringLiteral("^(\"Korvalinth \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\"\r\n){2}$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST_F(ProgramTest, SecondStartThatCannotWriteTheMarkerSaysSoAndEnds)
{
    previous.running = true;
    // A directory with the marker's name makes writing the request fail, which must lead to the
    // information box instead of a silent end.
    ASSERT_TRUE(QDir(install).mkdir(QStringLiteral("KorvalinthPopUp.txt"))); // no file can be written there
    Program &p = makeProgram();
    EXPECT_FALSE(p.Start());
    EXPECT_TRUE(process.exited);
    ASSERT_EQ(messages.asked.size(), 1u);
    const auto &box = messages.asked[0];
    EXPECT_TRUE(BoxIs(box, QStringLiteral("Korvalinth - Is Already Running"),
                      QStringLiteral("Korvalinth appears to already be running.\n\rIf you see Korvalinth in "
                                       "the task bar, click on it to open it."), MsgIcon::Information, MsgButtons::OK));
    EXPECT_FALSE(p.hasMain());
}

// ---- main window -----------------------------------------------------------

TEST_F(ProgramTest, MainWindowIsPlacedForItsDesignSizeThenSized)
{
    // A 15360 by 11520 twip screen puts the corner at 4185, 3660 twips.
    const QPointF corner = controller::frmMain::DesignPlacement(15360, 11520);
    EXPECT_DOUBLE_EQ(corner.x(), 4185);
    EXPECT_DOUBLE_EQ(corner.y(), 3660);

    pedalAt(255);
    Program &p = startAndHandOver();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The screen size is turned into twips so the same placement function gives the expected
    // corner; ui::Tw turns it back into pixels to compare with pos().
    const QPointF expect = controller::frmMain::DesignPlacement(ui::PxToTw(screen.width()), ui::PxToTw(screen.height()));
    EXPECT_EQ(p.Main().pos(), QPoint(ui::Tw(expect.x()), ui::Tw(expect.y())));
    EXPECT_EQ(p.Main().imageFascia->geometry(), ui::TwRect(0, 0, 4800, 4200));
    // OuterSize counts the frame, so 4920 by 4875 twips is the whole window, not just the fascia.
    EXPECT_EQ(ui::OuterSize(&p.Main()), QSize(ui::Tw(4920), ui::Tw(4875)));
    // Start-up also creates the PlaceOldDatabaseHere folder in the install folder.
    EXPECT_TRUE(QDir(install + QStringLiteral("/PlaceOldDatabaseHere")).exists());
}

TEST_F(ProgramTest, MenuBarShowsFileTheBarAndTheMemoryNames)
{
    // Memories 2, 4 and 5 get empty names and memory 3 is selected, so the bar shows empty
    // captions and a disabled entry.
    setStored(QStringLiteral("Memory2Name"), QString());
    setStored(QStringLiteral("Memory4Name"), QString());
    setStored(QStringLiteral("Memory5Name"), QString());
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    pedalAt(255);
    Program &p = startAndHandOver();
    QStringList shown;
    // Only visible actions count; a submenu reports its title, every other action its memory
    // caption.
    for (QAction *a : p.Main().menuBar()->actions())
        if (a->isVisible())
            shown << (a->menu() ? a->menu()->title() : memories::MenuCaption(a));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("File"), QStringLiteral("|"), QStringLiteral("Sony-1"),
                                  QStringLiteral("|"), QString(), QStringLiteral("McKesson"), QStringLiteral("|"),
                                  QString(), QString()}));
    const auto &menu = p.Main().memoryMenu;
    EXPECT_FALSE(menu.mnuSep0->isEnabled());
    // Only the selected memory's entry is disabled, so n == 3 is the single one expected off.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(menu.mnuApp[n - 1]->isEnabled(), n != 3) << n;
    // With a pedal found, the status label shows the selected memory's name, here memory 3's.
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("McKesson"));
    QStringList file;
    for (QAction *a : p.Main().mnuFile->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(file, (QStringList{QStringLiteral("Check for Updates"), QStringLiteral("-"), QStringLiteral("About"),
                                 QStringLiteral("-"), QStringLiteral("Exit")}));
}

TEST_F(ProgramTest, StatusLabelHasItsLeadingBlankUntilTheFirstActivation)
{
    // makeProgram alone already builds the main window: its label keeps the leading blank that the
    // first activation replaces, the 5000 ms pop-up check runs from construction, and the HID read
    // timer waits for an activation.
    Program &p = makeProgram();
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral(" USB Foot Pedal Is Not Connected"));
    EXPECT_EQ(p.Main().lblSequence->toolTip(), QStringLiteral("Most recent 'Hot Key' sequence sent"));
    EXPECT_EQ(p.Main().cmdToolbox->text(), QStringLiteral("Toolbox"));
    EXPECT_TRUE(p.Main().tmrCheckIfHidden.isActive());
    EXPECT_EQ(p.Main().tmrCheckIfHidden.interval(), 5000);
    EXPECT_FALSE(p.Main().engine.TmrHIDRead.isActive());
}

TEST_F(ProgramTest, ExitQuestionOnCloseAndOnFileExit)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    // The same question is checked once through the close box and once through File > Exit.
    for (int viaMenu = 0; viaMenu < 2; ++viaMenu) {
        SCOPED_TRACE(viaMenu ? "File > Exit" : "close box");
        messages.asked.clear();
        // Answering No keeps the program running and the window shown, and MessageBoxAnswer
        // records the answer.
        messages.answers = {platform::vbNo};
        if (viaMenu)
            p.Main().mnuExit_Click();
        else
            p.Main().close();
        ASSERT_EQ(messages.asked.size(), 1u);
        const auto &box = messages.asked[0];
        EXPECT_TRUE(BoxIs(box, QStringLiteral("Korvalinth - Exit"),
                      QStringLiteral("Are you sure you want to exit Korvalinth?"), MsgIcon::Question, MsgButtons::YesNo));
        EXPECT_FALSE(process.exited);
        EXPECT_TRUE(p.Main().isVisible());
        EXPECT_EQ(p.g.MessageBoxAnswer, platform::vbNo);

        // Yes exits with status 0; the recorded exit is reset so the next pass starts from no
        // exit.
        messages.answers = {platform::vbYes};
        if (viaMenu)
            p.Main().mnuExit_Click();
        else
            p.Main().close();
        EXPECT_TRUE(process.exited);
        EXPECT_EQ(process.status, 0);
        process = {};
    }
}

TEST_F(ProgramTest, UpdateQuestionOpensThePageOnlyOnYes)
{
    // The conf file has a comment line and spaces around '='; the trailing slash is dropped, as
    // the next check shows.
    writeFile(install + QStringLiteral("/Korvalinth.conf"),
              "# update site\nUpdateSiteAddress = https://updates.example.org/\n");
    pedalAt(255);
    Program &p = startAndHandOver();
    EXPECT_EQ(p.UpdateSiteAddress, QStringLiteral("https://updates.example.org"));
    // Scripted answers are used in order: the first question gets No and opens nothing, the second
    // gets Yes.
    messages.answers = {platform::vbNo, platform::vbYes};
    p.Main().mnuCheckForUpdates_Click();
    EXPECT_TRUE(shell.opened.empty());
    p.Main().mnuCheckForUpdates_Click();
    ASSERT_EQ(messages.asked.size(), 2u);
    const auto &box = messages.asked[1];
    EXPECT_TRUE(BoxIs(box, QStringLiteral("Korvalinth - Updates"),
                      QStringLiteral("This version of Korvalinth is:\n\r05.07.01.KV   1  Build: 013011:1840\n\n\r"
                                       "Do you want to check for updates at https://updates.example.org?"), MsgIcon::Question, MsgButtons::YesNo));
    ASSERT_EQ(shell.opened.size(), 1u);
    // The opened address is the site followed by "/software upgrades.htm", the space kept as it
    // is.
    EXPECT_EQ(shell.opened[0], QStringLiteral("https://updates.example.org/software upgrades.htm"));
}

TEST_F(ProgramTest, UpdateSiteHasADefault)
{
    // With no conf file in the install folder, the built-in default address is returned.
    EXPECT_EQ(Program::ReadUpdateSiteAddress(install), QStringLiteral("https://www.norvex.com"));
}

TEST_F(ProgramTest, PopUpCheckRestoresTheMainWindowAndDeletesTheMarker)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    const QString marker = install + QStringLiteral("/KorvalinthPopUp.txt");
    ASSERT_TRUE(minimized(m));
    m.tmrCheckIfHidden_Timer(); // no marker: nothing changes
    EXPECT_TRUE(minimized(m));

    writeFile(marker, "\"Korvalinth 2026-12-15 10:00:00\"\r\n");
    // The start-watch count is taken so the restore can be shown to cause no activation.
    const auto tries = usb.startWatchCalls().size();
    m.tmrCheckIfHidden_Timer();
    EXPECT_FALSE(minimized(m));
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(usb.startWatchCalls().size(), tries) << "the pop-up check is no activation";

    // While the Toolbox hides the main window, it shows it beside the Toolbox.
    m.cmdToolbox_Click();
    // The Toolbox hides the main window while it is open.
    ASSERT_FALSE(m.isVisible());
    writeFile(marker, "x");
    m.tmrCheckIfHidden_Timer();
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(p.Configuration().isVisible());
    EXPECT_FALSE(QFile::exists(marker));
}

// ---- pedal opening and activation -------------------------------------------

TEST_F(ProgramTest, ActivationFollowsTheStoredPedalType)
{
    // Only an uppercase "U" selects USB; lowercase, unknown and empty values all fall back to
    // serial and show "S" in the hidden box.
    struct Case {
        const char *stored;
        bool usb;
        const char *boxAfter;
    };
    const Case cases[] = {
        {"U", true, "U"}, {"S", false, "S"}, {"u", false, "S"}, {"s", false, "S"}, {"X", false, "S"}, {"", false, "S"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // Each pass starts from a fresh program with empty scripted USB and serial records.
        TearDown();
        usb = {};
        serial = {};
        pedalAt(255);
        setStored(QStringLiteral("USBorSerial"), QString::fromLatin1(c.stored));
        // Port 3 is stored so the serial cases can check which port was opened.
        setStored(QStringLiteral("SerialPort"), QStringLiteral("3"));
        Program &p = startAndHandOver();
        frmConfiguration &t = p.Configuration();
        EXPECT_EQ(t.optUSB->isChecked(), c.usb);
        EXPECT_EQ(t.optSerial->isChecked(), !c.usb);
        EXPECT_EQ(t.txtSerialFootPedalComPort->isEnabled(), !c.usb);
        EXPECT_EQ(t.lblCom->isEnabled(), !c.usb);
        EXPECT_EQ(t.txtUSBorSerial->text(), QString::fromLatin1(c.boxAfter));
        EXPECT_EQ(p.Main().engine.TmrHIDRead.isActive(), c.usb);
        EXPECT_EQ(p.Main().engine.tmrSerialFootPedal.isActive(), !c.usb);
        if (c.usb) {
            EXPECT_EQ(devicesTried(usb), std::vector<std::int32_t>{255});
            EXPECT_TRUE(serial.steps().empty());
        } else {
            EXPECT_TRUE(usb.startWatchCalls().empty());
            EXPECT_EQ(serial.commPort(), 3);
            EXPECT_TRUE(serial.portOpen());
        }
        // An empty stored type is written back as "S", so the fallback is saved and not only
        // shown.
        if (QByteArray(c.stored).isEmpty()) {
            EXPECT_EQ(stored(QStringLiteral("USBorSerial")), QStringLiteral("S")) << "the choice reaches the row";
        }
        EXPECT_FALSE(p.g.UsbPedalNotConnected);
        EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("Sony-1"));
    }
}

TEST_F(ProgramTest, NoUsbPedalMeansFifteenTriesAndOneMessageAtEveryActivation)
{
    // No pedal is scripted, so nothing answers: activation probes devices 255 down to 241, fifteen
    // calls, each with the same two other arguments.
    Program &p = startAndHandOver();
    std::vector<std::int32_t> expected;
    for (int d = 255; d >= 241; --d)
        expected.push_back(d);
    EXPECT_EQ(devicesTried(usb), expected);
    for (const auto &c : usb.startWatchCalls()) {
        EXPECT_EQ(c.a, 12);
        EXPECT_EQ(c.b, 3);
    }
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(BoxIs(messages.asked[0], QStringLiteral("Korvalinth - Foot Pedal"),
                      kNoPedalText, MsgIcon::Exclamation, MsgButtons::OK));
    EXPECT_TRUE(p.g.UsbPedalNotConnected);
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("USB Foot Pedal Is Not Connected"));
    EXPECT_FALSE(p.Main().engine.TmrHIDRead.isActive());

    // The next activation (closing the About window) tries again and says so again.
    p.Main().mnuAbout_Click();
    p.About().mnuClose_Click();
    // The second activation adds another fifteen tries, 15 + 15 = 30, and shows the box a second
    // time.
    EXPECT_EQ(usb.startWatchCalls().size(), 30u);
    EXPECT_EQ(boxesTitled(QStringLiteral("Korvalinth - Foot Pedal")), 2);
}

TEST_F(ProgramTest, PedalAnsweringAt250IsOpenedAfterSixTries)
{
    // The pedal answers only at device 250, so probing stops after the sixth device; the handle it
    // gives ends up in UsbPedalHandle.
    pedalAt(250);
    Program &p = startAndHandOver();
    EXPECT_EQ(devicesTried(usb), (std::vector<std::int32_t>{255, 254, 253, 252, 251, 250}));
    EXPECT_EQ(p.g.UsbPedalHandle, 4711);
    EXPECT_TRUE(p.Main().engine.TmrHIDRead.isActive());
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("Sony-1"));
}

TEST_F(ProgramTest, StartWatchResultsOtherThanOneAreFailures)
{
    for (std::uint8_t result : {std::uint8_t(2), std::uint8_t(255)}) {
        TearDown();
        usb = {};
        messages.asked.clear();
        // Device 255 answers with a result of 2 or 255; neither counts as found, so all fifteen
        // devices are still tried.
        usb.answerDevice(255, result, 1);
        Program &p = startAndHandOver();
        // The result is printed as an int so the failure message shows a number, not a raw byte.
        EXPECT_EQ(usb.startWatchCalls().size(), 15u) << int(result);
        EXPECT_TRUE(p.g.UsbPedalNotConnected);
    }
}

TEST_F(ProgramTest, ComPortEntriesAreNormalised)
{
    setStored(QStringLiteral("USBorSerial"), QStringLiteral("S"));
    setStored(QStringLiteral("SerialPort"), QStringLiteral("2"));
    Program &p = startAndHandOver();
    frmConfiguration &t = p.Configuration();
    struct Case {
        const char *typed;
        const char *box;
        short port;
    };
    // Typed 7, 0, x and a blank are all replaced by 1; typed 3 and 4 are kept, and the kept text
    // is also what gets stored.
    const Case cases[] = {{"7", "1", 1}, {"0", "1", 1}, {"x", "1", 1}, {" ", "1", 1}, {"3", "3", 3}, {"4", "4", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Setting "2" first makes each typed value a real change from the previous text, and
        // clearing the calls leaves only this case's serial steps.
        t.txtSerialFootPedalComPort->setText(QStringLiteral("2"));
        serial.clearCalls();
        t.txtSerialFootPedalComPort->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(t.txtSerialFootPedalComPort->text(), QString::fromLatin1(c.box));
        EXPECT_EQ(serial.commPort(), c.port);
        EXPECT_TRUE(serial.portOpen());
        const auto steps = serial.steps();
        // At least three serial steps are recorded, the last one opening the port.
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps.back(), "PortOpen=True");
        EXPECT_TRUE(p.Main().engine.tmrSerialFootPedal.isActive());
        EXPECT_EQ(stored(QStringLiteral("SerialPort")), QString::fromLatin1(c.box));
    }
}

TEST_F(ProgramTest, StoredComPortsInUsbModeOpenNoPort)
{
    struct Case {
        const char *storedPort;
        const char *box;
    };
    // In USB mode a stored 4 is shown as it is, while 9 and an empty value become 1; no serial
    // step runs and the serial timer stays off.
    for (const Case &c : {Case{"4", "4"}, Case{"9", "1"}, Case{"", "1"}}) {
        SCOPED_TRACE(c.storedPort);
        TearDown();
        serial = {};
        pedalAt(255);
        setStored(QStringLiteral("SerialPort"), QString::fromLatin1(c.storedPort));
        Program &p = startAndHandOver();
        EXPECT_EQ(p.Configuration().txtSerialFootPedalComPort->text(), QString::fromLatin1(c.box));
        EXPECT_TRUE(serial.steps().empty());
        EXPECT_FALSE(p.Main().engine.tmrSerialFootPedal.isActive());
    }
}

TEST_F(ProgramTest, ChoosingThePedalTypeInTheToolbox)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    frmConfiguration &t = p.Configuration();
    // The flag is set by hand to show that choosing serial clears it.
    p.g.UsbPedalNotConnected = true;
    t.optSerial->setChecked(true);
    EXPECT_EQ(t.txtUSBorSerial->text(), QStringLiteral("S"));
    EXPECT_EQ(stored(QStringLiteral("USBorSerial")), QStringLiteral("S"));
    EXPECT_FALSE(p.g.UsbPedalNotConnected);
    EXPECT_FALSE(p.Main().engine.TmrHIDRead.isActive());
    EXPECT_TRUE(p.Main().engine.tmrSerialFootPedal.isActive());
    EXPECT_TRUE(t.txtSerialFootPedalComPort->isEnabled());
    EXPECT_TRUE(serial.portOpen());

    serial.clearCalls();
    // Switching back to USB stops the serial timer and disables the port box but records no serial
    // step, so the port stays open.
    t.optUSB->setChecked(true);
    EXPECT_EQ(t.txtUSBorSerial->text(), QStringLiteral("U"));
    EXPECT_FALSE(p.Main().engine.tmrSerialFootPedal.isActive());
    EXPECT_FALSE(t.txtSerialFootPedalComPort->isEnabled());
    EXPECT_TRUE(serial.portOpen()) << "choosing USB leaves the port open";
    EXPECT_TRUE(serial.steps().empty());
}

TEST_F(ProgramTest, FirstRunWelcomeOnlyForAFourteenByteMarker)
{
    // Only a marker of exactly 14 bytes counts as a first run; 13 and 15 bytes leave the marker,
    // show no welcome and minimize.
    for (int size : {13, 14, 15}) {
        SCOPED_TRACE(size);
        TearDown();
        messages.asked.clear();
        pedalAt(255);
        const QString marker = install + QStringLiteral("/FirstTimeRun.txt");
        writeFile(marker, QByteArray(size, 'x'));
        Program &p = startAndHandOver();
        if (size == 14) {
            ASSERT_EQ(messages.asked.size(), 1u);
            const auto &box = messages.asked[0];
            EXPECT_TRUE(BoxIs(box, QStringLiteral("Korvalinth - Welcome"),
                      QStringLiteral("Welcome to Korvalinth.\n\n\rThe next time Korvalinth is run it will "
                                               "start minimized to the Task Bar."), MsgIcon::Information, MsgButtons::OK));
            EXPECT_FALSE(QFile::exists(marker));
            EXPECT_FALSE(minimized(p.Main()));
            // The next activation of the run shows no welcome and minimizes.
            p.Main().mnuAbout_Click();
            p.About().mnuClose_Click();
            EXPECT_EQ(messages.asked.size(), 1u);
            EXPECT_TRUE(minimized(p.Main()));
        } else {
            EXPECT_TRUE(messages.asked.empty());
            EXPECT_TRUE(QFile::exists(marker));
            EXPECT_TRUE(minimized(p.Main()));
        }
        QFile::remove(marker);
    }
}

TEST_F(ProgramTest, MinimizeRuleAfterTheAboutWindowAndAfterTheToolbox)
{
    // Each activation here makes one start-watch call, since the pedal answers at the first
    // device: 1 after hand-over, 2 after About, 3 after the Toolbox, 4 after About again.
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();

    // About at start-up: back to the task bar.
    m.showNormal();
    m.mnuAbout_Click();
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(p.About().isVisible());
    EXPECT_EQ(p.About().lblVersion->text(), QStringLiteral("Version:  ") + p.g.VersionText);
    p.About().close(); // the close box
    EXPECT_FALSE(p.About().isVisible());
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(minimized(m));
    EXPECT_EQ(usb.startWatchCalls().size(), 2u) << "one activation per close";

    // The Toolbox opened and closed: the main window stays normal.
    m.showNormal();
    m.cmdToolbox_Click();
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(p.Configuration().isVisible());
    EXPECT_FALSE(p.g.ToolboxJustClosed);
    p.Configuration().close();
    // The Toolbox's close sets ToolboxJustClosed, and that flag is what keeps the main window
    // normal after later closes too.
    EXPECT_TRUE(p.g.ToolboxJustClosed);
    EXPECT_FALSE(p.Configuration().isVisible());
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(minimized(m));
    EXPECT_EQ(usb.startWatchCalls().size(), 3u);

    // And after it, the About window's close leaves it normal too.
    m.mnuAbout_Click();
    p.About().mnuClose_Click();
    EXPECT_FALSE(minimized(m));
    EXPECT_EQ(usb.startWatchCalls().size(), 4u) << "the menu's Close runs one activation";
}

// Each close of the Toolbox or the About window is one activation of the main
// window, also when the pop-up check has made it visible meanwhile; the About
// window's menu Close shows it twice and activates it once.
TEST_F(ProgramTest, EachCloseRunsTheMainWindowsActivationOnce)
{
    struct Case {
        const char *what;
        bool toolbox;
        std::function<void(Program &)> close;
    };
    const Case cases[] = {
        {"Toolbox close box", true, [](Program &p) { p.Configuration().close(); }},
        {"Toolbox menu Close", true, [](Program &p) { p.Configuration().mnuClose->trigger(); }},
        {"About close box", false, [](Program &p) { p.About().close(); }},
        {"About menu Close", false, [](Program &p) { p.About().mnuClose->trigger(); }},
    };
    // Four ways of closing times two states of the main window make eight runs, each from a fresh
    // program.
    for (const Case &c : cases)
        for (bool shownBeside : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shownBeside ? ", main window shown by the pop-up check" : ""));
            TearDown();
            usb = {};
            pedalAt(255);
            Program &p = startAndHandOver();
            controller::frmMain &m = p.Main();
            m.showNormal();
            if (c.toolbox)
                m.cmdToolbox_Click();
            else
                m.mnuAbout_Click();
            ASSERT_FALSE(m.isVisible());
            if (shownBeside) {
                // The marker in the program folder makes the pop-up check restore the main window
                // while the child window is still open.
                writeFile(programDir + QStringLiteral("/KorvalinthPopUp.txt"), "x");
                m.tmrCheckIfHidden_Timer();
                ASSERT_TRUE(m.isVisible());
            }
            const size_t before = usb.startWatchCalls().size();
            c.close(p);
            // Exactly one more start-watch call per close, whether or not the main window was
            // already visible.
            EXPECT_EQ(usb.startWatchCalls().size(), before + 1);
            EXPECT_TRUE(m.isVisible());
            EXPECT_EQ(minimized(m), !c.toolbox) << "normal after a Toolbox close, else to the task bar";
            EXPECT_FALSE(p.Configuration().isVisible());
            // Looks through all top-level widgets for a visible one named frmAbout.
            const QWidgetList windows = QApplication::topLevelWidgets();
            EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](const QWidget *w) {
                return w->objectName() == QStringLiteral("frmAbout") && w->isVisible();
            })) << "no About window shown";
        }
}

// Off the task bar, an About window that the window manager minimizes hands
// back as its close does, out of the state change: one activation, the About
// window hidden, and the next File > About shows it normal.
TEST_F(ProgramTest, AnAboutWindowMinimizedByTheWindowManagerHandsBackOnce)
{
    // Delivers a second state-change event with the unchanged minimized state, to show a repeated
    // report causes no second hand-back.
    const auto tellAgain = [](controller::frmAbout &a) {
        QWindowStateChangeEvent again(a.windowState());
        QCoreApplication::sendEvent(&a, &again);
    };
    struct Case {
        const char *what;
        bool pedal; // without one, each activation asks, and its box's own loop runs what is queued
        bool toolboxClosedBefore;
        std::function<void(controller::frmAbout &)> meanwhile; // before the hand-back comes
    };
    const Case cases[] = {
        {"at start-up", true, false, {}},
        {"after the Toolbox's close", true, true, {}},
        {"the minimize told twice", true, false, tellAgain},
        {"the minimize told twice, the activation asking", false, false, tellAgain},
        {"closed before the hand-back comes", true, false, [](controller::frmAbout &a) { a.close(); }},
        {"closed before the hand-back comes, the activation asking", false, false,
         [](controller::frmAbout &a) { a.close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        usb = {};
        // The previous case's hook is cleared before this case starts its program.
        messages.whileOpen = nullptr;
        if (c.pedal)
            pedalAt(255);
        // With a pedal, activations are counted as start-watch calls; without one, each activation
        // shows one foot-pedal box, so the boxes are counted.
        const auto activations = [&] {
            return c.pedal ? int(usb.startWatchCalls().size()) : boxesTitled(QStringLiteral("Korvalinth - Foot Pedal"));
        };
        Program &p = startAndHandOver();
        controller::frmMain &m = p.Main();
        m.showNormal();
        if (c.toolboxClosedBefore) {
            m.cmdToolbox_Click();
            p.Configuration().close();
        }
        // While a box is open its hook delivers posted events, as a box's own event loop would.
        messages.whileOpen = [](const platform::ScriptedMessageBoxes::Asked &) {
            QCoreApplication::sendPostedEvents();
        };
        m.mnuAbout_Click();
        controller::frmAbout &a = p.About();
        ASSERT_TRUE(a.isVisible());
        const int before = activations();

        a.setWindowState(a.windowState() | Qt::WindowMinimized); // the window manager's minimize
        EXPECT_TRUE(a.isVisible()) << "not from inside the state change";
        EXPECT_EQ(activations(), before);
        if (c.meanwhile)
            c.meanwhile(a);
        QCoreApplication::sendPostedEvents(); // the hand-back
        QCoreApplication::sendPostedEvents(); // and whatever it queued
        EXPECT_EQ(activations(), before + 1) << "one activation";
        EXPECT_FALSE(a.isVisible());
        EXPECT_TRUE(m.isVisible());
        // Minimized unless the Toolbox was closed earlier, the same rule as after an explicit
        // close.
        EXPECT_EQ(minimized(m), !c.toolboxClosedBefore) << "as after its close";

        // Back from the task bar, then File > About: normal, and it stays.
        m.showNormal();
        m.mnuAbout_Click();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(a.isVisible());
        EXPECT_FALSE(minimized(a));
        EXPECT_FALSE(m.isVisible());
        // Reopening About causes no activation; only the following close adds one.
        EXPECT_EQ(activations(), before + 1);
        a.mnuClose_Click();
        EXPECT_EQ(activations(), before + 2) << "its close hands back as before";
        EXPECT_FALSE(a.isVisible());
    }
}

TEST_F(ProgramTest, AnAboutWindowMinimizedUnderABoxHandsBackOnceTheBoxIsAnswered)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    m.showNormal();
    m.mnuAbout_Click();
    controller::frmAbout &a = p.About();
    const std::size_t opened = usb.startWatchCalls().size();
    // A question of the program is open when the window manager minimizes About.
    messages.whileOpen = [&](const platform::ScriptedMessageBoxes::Asked &) {
        a.setWindowState(a.windowState() | Qt::WindowMinimized);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(a.isVisible()) << "no hand-back under the box";
    };
    m.mnuCheckForUpdates_Click();
    messages.whileOpen = nullptr;
    EXPECT_EQ(boxesTitled(QStringLiteral("Korvalinth - Updates")), 1);
    // qWaitFor spins the event loop for up to 10 s until the deferred hand-back hides About.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isVisible(); }, 10000)) << "About never handed back";
    EXPECT_EQ(usb.startWatchCalls().size(), opened + 1) << "one activation";
    EXPECT_TRUE(m.isVisible());
}

TEST_F(ProgramTest, AcceptedUsbPressSendsMarksAndLocksTheMenus)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    clock.advance(1.0);
    // The next HID timer tick reads the queued report as the center pedal pressed: one key-down,
    // then one key-up.
    usb.queueRead({0, 2});
    m.engine.TmrHIDRead_Timer();
    // Memory 1 is "Sony-1": center pressed {F10}.
    ASSERT_GE(keys.events().size(), 2u);
    EXPECT_EQ(keys.events()[0].vk, 121);
    EXPECT_FALSE(keys.events()[0].isUp());
    EXPECT_TRUE(keys.events()[1].isUp());
    EXPECT_FALSE(m.ShapeCenterPedal->isHidden());
    EXPECT_TRUE(m.ShapeLeftPedal->isHidden());
    // While a pedal is held, File, the Toolbox button and the memory entries are locked; the
    // release report restores them and the label shows the release sequence.
    EXPECT_FALSE(m.mnuFile->menuAction()->isEnabled());
    EXPECT_FALSE(m.cmdToolbox->isEnabled());
    EXPECT_FALSE(m.memoryMenu.mnuApp[0]->isVisible());
    EXPECT_EQ(m.lblSequence->text(), QStringLiteral("{F10}"));

    usb.queueRead({0, 0});
    m.engine.TmrHIDRead_Timer();
    EXPECT_TRUE(m.ShapeCenterPedal->isHidden());
    EXPECT_TRUE(m.mnuFile->menuAction()->isEnabled());
    EXPECT_TRUE(m.cmdToolbox->isEnabled());
    EXPECT_TRUE(m.memoryMenu.mnuApp[0]->isVisible());
    EXPECT_TRUE(m.memoryMenu.mnuSep[0]->isVisible());
    EXPECT_EQ(m.lblSequence->text(), QStringLiteral("{F11}"));
    // No key is left down after the release.
    EXPECT_TRUE(keys.keysDown().empty());
}

TEST_F(ProgramTest, ToolboxCloseSavesTheWorkingCopy)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    // The Toolbox shows memory 1's stored center sequence; menu Close writes the edited text to
    // CenterPedalMemory1.
    EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F10}"));
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
    t.mapping.txtCenterPhantomKeys->setText(QStringLiteral("{F12}"));
    t.mnuClose_Click();
    EXPECT_EQ(stored(QStringLiteral("CenterPedalMemory1")), QStringLiteral("{F12}"));
    EXPECT_TRUE(p.Main().isVisible());
}

// ---- the Toolbox as the main window opens it --------------------------------

TEST_F(ProgramTest, ToolboxOpeningLoadsTheActiveMemoryAndSavesOnlyWhenTheSelectorMoves)
{
    // selector is the option expected checked; saves tells whether opening the Toolbox writes the
    // memory back.
    struct Case {
        const char *selection;
        const char *caption;
        int selector; // 0: none
        bool saves;
        const char *centerPressed;
    };
    const Case cases[] = {
        {"1", "Application 1", 1, false, "{F10}"},
        {"3", "Application 3", 3, true, "{CTRL}2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        TearDown();
        pedalAt(255);
        const QString n = QString::fromLatin1(c.selection);
        setStored(QStringLiteral("MemorySelection"), n);
        Program &p = startAndHandOver();
        // Changed behind the program's back: only a save writes the loaded value back.
        setStored(QStringLiteral("LeftPedalFunction") + n, QStringLiteral("changed"));
        p.Main().cmdToolbox_Click();
        frmConfiguration &t = p.Configuration();
        EXPECT_EQ(t.framePedalAssignments->title(), QString::fromLatin1(c.caption));
        EXPECT_TRUE(t.optApp[c.selector - 1]->isChecked());
        EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QString::fromLatin1(c.centerPressed));
        // The row still reads "changed" exactly when the opening saved nothing.
        EXPECT_EQ(stored(QStringLiteral("LeftPedalFunction") + n) == QStringLiteral("changed"), !c.saves);
        EXPECT_FALSE(p.g.ToolboxJustClosed);

        // Closing and opening again, with no choice between: the opening saves nothing.
        t.mnuClose_Click();
        setStored(QStringLiteral("LeftPedalFunction") + n, QStringLiteral("again"));
        p.Main().cmdToolbox_Click();
        EXPECT_EQ(stored(QStringLiteral("LeftPedalFunction") + n), QStringLiteral("again"));
    }
}

TEST_F(ProgramTest, AnInvalidMemoryNumberIsTakenAsMemory1AndTheCloseOverwritesNothing)
{
    pedalAt(255);
    // 7 is out of range, so memory 1 is loaded; the close writes back memory 1's values unchanged
    // and stores selection 1.
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("7"));
    Program &p = startAndHandOver();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QStringLiteral("{CTRL}{RIGHT}"));
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Sony-1"));
    EXPECT_TRUE(t.mapping.chkLeftPedalPressedRepeat->isChecked());
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
    EXPECT_TRUE(t.optApp[0]->isChecked());
    t.close();
    EXPECT_EQ(stored(QStringLiteral("LeftPedalMemory1")), QStringLiteral("{CTRL}{RIGHT}"));
    EXPECT_EQ(stored(QStringLiteral("Memory1Name")), QStringLiteral("Sony-1"));
    EXPECT_EQ(stored(QStringLiteral("LeftPedalPressedRepeat1")), QStringLiteral("True"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("1"));
}

TEST_F(ProgramTest, ToolboxTabsShowTheirPagesAndTheTabSurvivesAClose)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    struct Case {
        int index;
        bool pedalType, applications, assignments, keys;
    };
    // Tab 1 shows only the pedal type, tab 2 only the applications, tab 0 the assignments and
    // keystrokes.
    const Case cases[] = {{1, true, false, false, false}, {2, false, true, false, false}, {0, false, false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        t.tabConfiguration->setCurrentIndex(c.index);
        EXPECT_EQ(t.framePedalType->isVisible(), c.pedalType);
        EXPECT_EQ(t.frameApplications0->isVisible(), c.applications);
        EXPECT_EQ(t.framePedalAssignments->isVisible(), c.assignments);
        EXPECT_EQ(t.frameKeyStrokes->isVisible(), c.keys);
    }
    t.tabConfiguration->setCurrentIndex(1);
    t.close();
    p.Main().cmdToolbox_Click();
    // The tab index survives a close and reopen, and with it the visible page.
    EXPECT_EQ(t.tabConfiguration->currentIndex(), 1);
    EXPECT_TRUE(t.framePedalType->isVisible());
    EXPECT_FALSE(t.framePedalAssignments->isVisible());
}

TEST_F(ProgramTest, ThePathsOfTheInstallFolderAndOfTheProgramFolder)
{
    // Gives the program folder a database of its own, separate from the one in the install folder.
    useSeparateProgramFolder();
    // The copy beside the program names memory 1 otherwise.
    const QString installed = dbPath();
    {
        const QString saved = install;
        install = programDir; // setStored works on dbPath()
        setStored(QStringLiteral("Memory1Name"), QStringLiteral("beside the program"));
        // Restored so dbPath() again names the install folder's database.
        install = saved;
    }
    ASSERT_EQ(dbPath(), installed);
    pedalAt(255);
    writeFile(install + QStringLiteral("/FirstTimeRun.txt"), "First Time Run");
    Program &p = startAndHandOver();
    EXPECT_EQ(boxesTitled(QStringLiteral("Korvalinth - Welcome")), 1) << "the marker is read in the install folder";
    // The program folder's database is the one read, as the memory 1 name from that copy shows.
    EXPECT_EQ(p.Configuration().dataGeneralSettings.databaseName(), programDir + QStringLiteral("/Korvalinth.mdb"));
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("beside the program"));

    p.Main().showMinimized();
    // A marker in the install folder is ignored; only the program folder's marker restores the
    // window.
    writeFile(install + QStringLiteral("/KorvalinthPopUp.txt"), "x");
    p.Main().tmrCheckIfHidden_Timer();
    EXPECT_TRUE(minimized(p.Main())) << "the pop-up marker lies in the program folder";
    writeFile(programDir + QStringLiteral("/KorvalinthPopUp.txt"), "x");
    p.Main().tmrCheckIfHidden_Timer();
    EXPECT_FALSE(minimized(p.Main()));

    // A second start in the same layout writes its request into the program folder.
    TearDown();
    previous.running = true;
    Program &second = makeProgram();
    EXPECT_FALSE(second.Start());
    EXPECT_TRUE(QFile::exists(programDir + QStringLiteral("/KorvalinthPopUp.txt")));
}

TEST_F(ProgramTest, PopUpCheckDuringTheLoadStillLetsTheFirstActivationRun)
{
    // An older installation's database makes the load ask a question; a second
    // start answered while it is open must not cost the first activation.
    const QString old = install + QStringLiteral("/PlaceOldDatabaseHere");
    // An old database in PlaceOldDatabaseHere makes the load ask the upgrade question; the hook
    // answers a pop-up request while it is open.
    ASSERT_TRUE(QDir().mkpath(old));
    ASSERT_TRUE(QFile::copy(dbPath(), old + QStringLiteral("/Korvalinth.mdb")));
    pedalAt(255);
    Program &p = makeProgram();
    messages.whileOpen = [&](const platform::ScriptedMessageBoxes::Asked &box) {
        if (box.title == QStringLiteral("Korvalinth - Upgrade") && box.buttons == MsgButtons::YesNo) {
            writeFile(programDir + QStringLiteral("/KorvalinthPopUp.txt"), "x");
            p.Main().tmrCheckIfHidden_Timer();
        }
    };
    // No declines the upgrade, so start-up goes on with the current database.
    messages.answers = {platform::vbNo};
    startAndHandOver();
    EXPECT_EQ(boxesTitled(QStringLiteral("Korvalinth - Upgrade")), 1);
    // A single probe shows the first activation ran once, neither skipped nor repeated.
    EXPECT_EQ(devicesTried(usb), std::vector<std::int32_t>{255});
    EXPECT_TRUE(p.Main().engine.TmrHIDRead.isActive());
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("Sony-1"));
}

TEST_F(ProgramTest, AReloadThatFlipsThePedalTypeActsDuringTheActivation)
{
    // Serial at start, so the activation makes no USB calls.
    setStored(QStringLiteral("USBorSerial"), QStringLiteral("S"));
    Program &p = startAndHandOver();
    ASSERT_TRUE(p.Main().engine.tmrSerialFootPedal.isActive());
    // Stored elsewhere meanwhile: the next activation's memory reload brings "U".
    setStored(QStringLiteral("USBorSerial"), QStringLiteral("U"));
    p.Main().mnuAbout_Click();
    p.About().mnuClose_Click();
    frmConfiguration &t = p.Configuration();
    // The reload during activation switches the box and option to USB and stops the serial timer,
    // but USB probing waits for the next activation: fifteen tries, since no pedal answers.
    EXPECT_EQ(t.txtUSBorSerial->text(), QStringLiteral("U"));
    EXPECT_TRUE(t.optUSB->isChecked());
    EXPECT_FALSE(p.Main().engine.tmrSerialFootPedal.isActive());
    EXPECT_TRUE(usb.startWatchCalls().empty()) << "USB opens at the next activation";
    p.Main().mnuAbout_Click();
    p.About().mnuClose_Click();
    EXPECT_EQ(usb.startWatchCalls().size(), 15u);
}

TEST_F(ProgramTest, ChoosingTheSerialPedalLeavesTheStatusLabelForTheNextActivation)
{
    Program &p = startAndHandOver(); // no USB pedal answers
    ASSERT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("USB Foot Pedal Is Not Connected"));
    p.Main().cmdToolbox_Click();
    // Choosing serial clears the flag but leaves the label; the Toolbox's close runs the next
    // activation, which shows the memory name.
    p.Configuration().optSerial->setChecked(true);
    EXPECT_FALSE(p.g.UsbPedalNotConnected);
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("USB Foot Pedal Is Not Connected"));
    p.Configuration().mnuClose_Click();
    EXPECT_EQ(p.Main().labelNoFootPedalConnected->text(), QStringLiteral("Sony-1"));
    EXPECT_EQ(usb.startWatchCalls().size(), 15u) << "serial now: no further USB tries";
}

TEST_F(ProgramTest, ASecondStartWithAnUnreadableDatabaseSaysSoAndWritesNoRequest)
{
    // With an unreadable database, the database error ends the second start with status 1 before
    // any request is written.
    previous.running = true;
    writeFile(dbPath(), "no database");
    Program &p = makeProgram();
    EXPECT_FALSE(p.Start());
    EXPECT_EQ(process.status, 1);
    EXPECT_EQ(messages.asked.size(), 1u);
    EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KorvalinthPopUp.txt")));
}

TEST_F(ProgramTest, PointerIsAnArrowOverTheLogoAndAnHourglassOverTheWindow)
{
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    controller::frmInitSplash &s = p.InitSplash();
    // Sends a synthetic mouse move whose global position matches the local one.
    auto move = [](QWidget *w, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // Over the logo the cursor is an arrow; anywhere else on the splash it is the wait cursor.
    move(s.picIcon, QPoint(5, 5));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    move(&s, QPoint(s.width() - 5, s.height() - 5));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A press on the logo released elsewhere is no click.
    QTest::mousePress(s.picIcon, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(s.picIcon, Qt::LeftButton, {}, QPoint(s.picIcon->width() + 40, 5));
    EXPECT_FALSE(p.hasMain());
    // Hands over explicitly so the test ends with the splash closed and its timers stopped.
    s.FinishStartup();
}

TEST_F(ProgramTest, UpdateSiteMustBeAWebAddress)
{
    // A file address, a script address, a bare https prefix and an ftp address are each rejected
    // in turn, falling back to the default; each pass rewrites the conf file.
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://host/x"}) {
        writeFile(install + QStringLiteral("/Korvalinth.conf"), QByteArray("UpdateSiteAddress=") + bad + "\n");
        EXPECT_EQ(Program::ReadUpdateSiteAddress(install), QStringLiteral("https://www.norvex.com")) << bad;
    }
}

