// The user's settings are never lost or misreported: failed saves and
// write-backs, questions that only their buttons answer, a memory number
// outside 1 to 5, and a settings database that is busy or endless at start.
#include "LockRefusals.h"
#include "ProgramFixture.h"

#include "memories/Schema.h"
#include "toolbox/PresetsPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <map>

using controller::Program;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

const QString kSave = QStringLiteral("Korvalinth - Save");

// Another program's connection to the settings database.
class OtherProgram {
public:
    explicit OtherProgram(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherProgram()
    {
        release();
        sqlite3_close(db_);
    }
    // IMMEDIATE: others may read, nobody else may write. EXCLUSIVE: nobody else may read either.
    bool hold(const char *how = "BEGIN IMMEDIATE") { return held_ = exec(how); }
    void release()
    {
        if (held_)
            exec("ROLLBACK");
        held_ = false;
    }
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *db_ = nullptr;
    bool held_ = false;
};

// Each case of a table starts from a new installation's database.
void freshStart(ProgramTest &t)
{
    t.TearDown();
    t.messages.asked.clear();
    t.messages.answers.clear();
    t.process = {};
    QFile::remove(t.dbPath());
    ASSERT_EQ(memories::CreateSettingsDatabase(t.dbPath()), memories::CreateResult::Created);
}

frmConfiguration &openToolbox(ProgramTest &t)
{
    t.pedalAt(255);
    Program &p = t.startAndHandOver();
    p.Main().cmdToolbox_Click();
    return p.Configuration();
}

// The ways a save is kept from writing: a lock another program holds, and a
// database the engine may only read (what a read-only file gives it).
struct Obstacle {
    const char *name;
    QString says; // the reason, after the database's path
    std::function<void(ProgramTest &, frmConfiguration &, OtherProgram &)> raise;
    std::function<void(ProgramTest &, frmConfiguration &, OtherProgram &)> lift;
};

std::vector<Obstacle> obstacles()
{
    return {
        {"another program holds a write lock", QStringLiteral("Another program is using %1."),
         [](ProgramTest &, frmConfiguration &, OtherProgram &other) { ASSERT_TRUE(other.hold()); },
         [](ProgramTest &, frmConfiguration &, OtherProgram &other) { other.release(); }},
        {"the database is read-only", QStringLiteral("%1 is read-only."),
         [](ProgramTest &, frmConfiguration &t, OtherProgram &) {
             t.dataGeneralSettings.setReadOnly(true);
             ASSERT_TRUE(t.dataGeneralSettings.Refresh());
         },
         [](ProgramTest &, frmConfiguration &t, OtherProgram &) {
             t.dataGeneralSettings.setReadOnly(false);
             ASSERT_TRUE(t.dataGeneralSettings.Refresh());
         }},
    };
}

// Runs body once for each obstacle, on a new installation with the Toolbox
// open and the obstacle raised; before is the row as it then stands.
void withEachObstacle(ProgramTest &test,
                      const std::function<void(const Obstacle &, frmConfiguration &, OtherProgram &,
                                               const std::map<QString, QString> &before)> &body)
{
    for (const Obstacle &o : obstacles()) {
        SCOPED_TRACE(o.name);
        freshStart(test);
        frmConfiguration &t = openToolbox(test);
        OtherProgram other(test.dbPath());
        o.raise(test, t, other);
        body(o, t, other, test.wholeStoredRow());
    }
}

QString notSaved(int memory, const QString &says, const QString &db)
{
    return QStringLiteral("The changes to Application %1 could not be saved.\n\n").arg(memory) + says.arg(db);
}

// What the box says of bound settings (what: "The COM port") that could not be stored.
QString settingNotSaved(const QString &what, const QString &why, bool one = true)
{
    return what + QStringLiteral(" could not be saved.\n\n") + why + QStringLiteral("\n\n")
           + (one ? QStringLiteral("It stays") : QStringLiteral("They stay"))
           + QStringLiteral(" in effect while Korvalinth runs, and Korvalinth tries again to save ")
           + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" each time it loads a memory.");
}

} // namespace

// ---- the questions: only their buttons answer them --------------------------

TEST(QuestionBoxes, EscapeAndTheWindowManagersCloseLeaveAYesNoQuestionOpen)
{
    for (const int button : {QMessageBox::Yes, QMessageBox::No}) {
        platform::QtMessageBoxes boxes;
        QMessageBox *seen = nullptr;
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(seen);
            QTest::keyClick(seen, Qt::Key_Escape);
            // The window manager's close reaches the window as a close event.
            QCloseEvent close;
            QCoreApplication::sendEvent(seen->windowHandle(), &close);
            EXPECT_FALSE(seen->close());
            stillOpen = seen->isVisible();
            seen->button(QMessageBox::StandardButton(button))->click();
        });
        const int answer = boxes.show(nullptr, QStringLiteral("Korvalinth - Exit"),
                                      QStringLiteral("Are you sure you want to exit Korvalinth?"), MsgIcon::Question,
                                      MsgButtons::YesNo);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(stillOpen) << "the question stays until it is answered";
        EXPECT_EQ(answer, button == QMessageBox::Yes ? platform::vbYes : platform::vbNo);
    }
}

TEST(QuestionBoxes, AYesNoQuestionHasNoCloseBoxWhileANoticeClosesAsBefore)
{
    platform::QtMessageBoxes boxes;
    Qt::WindowFlags questionFlags, noticeFlags;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        questionFlags = box->windowFlags();
        icon = box->icon();
        text = box->text();
        buttons = box->standardButtons();
        QTest::keyClick(box, Qt::Key_Return); // the default answer
    });
    EXPECT_EQ(boxes.show(nullptr, QStringLiteral("Korvalinth - Upgrade"), QStringLiteral("Import?\n\rNow"),
                         MsgIcon::Question, MsgButtons::YesNo),
              platform::vbYes);
    EXPECT_FALSE(questionFlags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(text, QStringLiteral("Import?\nNow"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);

    bool closedByEscape = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        noticeFlags = box->windowFlags();
        QTest::keyClick(box, Qt::Key_Escape);
        closedByEscape = !box->isVisible();
    });
    EXPECT_EQ(boxes.show(nullptr, QStringLiteral("Korvalinth - Upgrade"), QStringLiteral("Korvalinth upgrade is complete"),
                         MsgIcon::Information, MsgButtons::OK),
              platform::vbOK);
    EXPECT_TRUE(closedByEscape);
    EXPECT_TRUE(noticeFlags & Qt::WindowCloseButtonHint);
}

// ---- a failed save keeps the edits and says why -----------------------------

TEST_F(ProgramTest, SettingsAToolboxCloseWhoseSaveFailsAsksAndNoKeepsTheEdits)
{
    withEachObstacle(*this, [this](const Obstacle &o, frmConfiguration &t, OtherProgram &other, const auto &before) {
        t.mapping.txtAssignmentName->setText(QStringLiteral("Renamed"));

        messages.answers = {platform::vbNo};
        t.mnuClose_Click();
        ASSERT_EQ(boxesTitled(kSave), 1);
        EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                          notSaved(1, o.says, dbPath())
                              + QStringLiteral("\n\nClose the Toolbox anyway and discard the changes?"),
                          MsgIcon::Question, MsgButtons::YesNo));
        EXPECT_EQ(program->g.MessageBoxAnswer, platform::vbNo);
        EXPECT_TRUE(t.isVisible()) << "No keeps the Toolbox open";
        EXPECT_FALSE(program->Main().isVisible());
        EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Renamed"));
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));

        // The window manager's close asks in the same way.
        messages.answers = {platform::vbNo};
        t.close();
        EXPECT_EQ(boxesTitled(kSave), 2);
        EXPECT_TRUE(t.isVisible());

        // Once the database can be written, the close saves the edits.
        o.lift(*this, t, other);
        t.mnuClose_Click();
        EXPECT_EQ(boxesTitled(kSave), 2);
        EXPECT_FALSE(t.isVisible());
        EXPECT_EQ(stored(QStringLiteral("Memory1Name")), QStringLiteral("Renamed"));
        EXPECT_EQ(program->Main().memoryMenu.mnuApp[0]->text(), QStringLiteral("Renamed"));
    });
}

TEST_F(ProgramTest, SettingsYesClosesTheToolboxAndTheMainWindowShowsTheStoredMemory)
{
    frmConfiguration &t = openToolbox(*this);
    OtherProgram other(dbPath());
    ASSERT_TRUE(other.hold());
    const auto before = wholeStoredRow();
    t.mapping.txtCenterPhantomKeys->setText(QStringLiteral("{F12}"));
    messages.answers = {platform::vbYes};
    t.mnuClose_Click();
    EXPECT_EQ(boxesTitled(kSave), 1);
    EXPECT_FALSE(t.isVisible());
    EXPECT_TRUE(program->Main().isVisible());
    EXPECT_TRUE(program->g.ToolboxJustClosed);
    EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F10}")) << "discarded, as the user said";
    other.release();
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));
}

TEST_F(ProgramTest, SettingsAFailedSaveWithNothingChangedClosesWithoutAQuestion)
{
    frmConfiguration &t = openToolbox(*this);
    OtherProgram other(dbPath());
    ASSERT_TRUE(other.hold());
    t.mnuClose_Click();
    EXPECT_EQ(boxesTitled(kSave), 0) << "the memory already holds the working copy";
    EXPECT_FALSE(t.isVisible());
}

TEST_F(ProgramTest, SettingsASwitchInTheToolboxWhoseSaveFailsAsksFirst)
{
    withEachObstacle(*this, [this](const Obstacle &o, frmConfiguration &t, OtherProgram &other, const auto &before) {
        t.mapping.txtLeftPhantomKeys->setText(QStringLiteral("{F5}"));

        // No: the switch does not happen and the edits stay.
        messages.answers = {platform::vbNo};
        t.optApp[2]->click();
        ASSERT_EQ(boxesTitled(kSave), 1);
        EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                          notSaved(1, o.says, dbPath())
                              + QStringLiteral("\n\nSwitch to Application 3 anyway and discard the changes?"),
                          MsgIcon::Question, MsgButtons::YesNo));
        EXPECT_TRUE(t.optApp[0]->isChecked());
        EXPECT_FALSE(t.optApp[2]->isChecked());
        EXPECT_EQ(program->Main().txtMemorySelected->text(), QStringLiteral("1"));
        EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
        EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QStringLiteral("{F5}"));
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));

        // The picker on the other tab asks the same; No leaves the selector on memory 1.
        messages.answers = {platform::vbNo};
        t.presets->optionAppToSetTo[3]->click();
        EXPECT_EQ(boxesTitled(kSave), 2);
        EXPECT_TRUE(t.optApp[0]->isChecked());
        EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QStringLiteral("{F5}"));

        // Yes: the edits go and memory 3 is loaded.
        messages.answers = {platform::vbYes};
        t.optApp[2]->click();
        EXPECT_TRUE(t.optApp[2]->isChecked());
        EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{CTRL}2"));
        EXPECT_EQ(program->Main().txtMemorySelected->text(), QStringLiteral("3"));
        o.lift(*this, t, other);
        EXPECT_EQ(stored(QStringLiteral("LeftPedalMemory1")), before.at(QStringLiteral("LeftPedalMemory1")));
    });
}

TEST_F(ProgramTest, SettingsAPresetOrAClearWhoseSaveFailsSaysSoAndKeepsTheCopy)
{
    struct Way {
        const char *name;
        std::vector<int> answers; // the clear's own question first
        std::function<void(frmConfiguration &)> press;
        const char *name1; // txtAssignmentName afterwards
    };
    const Way ways[] = {
        {"preset", {}, [](frmConfiguration &t) { t.presets->cmdSetApplication_Click(2); }, "McKesson"},
        {"clear", {platform::vbYes}, [](frmConfiguration &t) { t.presets->cmdClearApplicationData_Click(); }, ""},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        freshStart(*this);
        frmConfiguration &t = openToolbox(*this);
        OtherProgram other(dbPath());
        ASSERT_TRUE(other.hold());
        const auto before = wholeStoredRow();
        messages.answers = w.answers;
        w.press(t);
        ASSERT_EQ(boxesTitled(kSave), 1);
        EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                          notSaved(1, QStringLiteral("Another program is using %1."), dbPath())
                              + QStringLiteral("\n\nThey stay in the Toolbox, and closing the Toolbox saves them again."),
                          MsgIcon::Exclamation, MsgButtons::OK));
        EXPECT_EQ(t.mapping.txtAssignmentName->text(), QString::fromLatin1(w.name1));
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));
        other.release();
        t.mnuClose_Click();
        EXPECT_EQ(stored(QStringLiteral("Memory1Name")), QString::fromLatin1(w.name1));
    }
}

// ---- the settings bound to the row: memory number, pedal type, COM port -----

TEST_F(ProgramTest, SettingsAWriteBackThatFailsIsReportedAndTheRowKeepsItsValue)
{
    struct Case {
        const char *name;
        std::function<void(Program &)> change;
        QString field, what;
    };
    const Case cases[] = {
        {"the memory menu", [](Program &p) { p.Main().memoryMenu.mnuApp[1]->trigger(); },
         QStringLiteral("MemorySelection"), QStringLiteral("The choice of Application 2 as the active memory")},
        {"the serial pedal", [](Program &p) { p.Configuration().optSerial->click(); },
         QStringLiteral("USBorSerial"), QStringLiteral("The choice of the pedal type")},
        {"the COM port", [](Program &p) { p.Configuration().txtSerialFootPedalComPort->setText(QStringLiteral("3")); },
         QStringLiteral("SerialPort"), QStringLiteral("The COM port")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshStart(*this);
        pedalAt(255);
        Program &p = startAndHandOver();
        OtherProgram other(dbPath());
        ASSERT_TRUE(other.hold());
        const auto before = wholeStoredRow();
        c.change(p);
        ASSERT_EQ(boxesTitled(kSave), 1);
        EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                          settingNotSaved(c.what, QStringLiteral("Another program is using ") + dbPath() + '.'),
                          MsgIcon::Exclamation, MsgButtons::OK));
        other.release();
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));
    }
}

// A pedal setting the row cannot take stays the setting of the run: the reloads
// of the memory switches and of the main window's activation leave it in its
// box, the chosen pedal keeps working, each action says at most once that it
// is not stored, and the first reload that can write stores it.
TEST_F(ProgramTest, SettingsAPedalSettingThatCouldNotBeSavedStaysInEffectAndIsStoredLater)
{
    struct Way {
        const char *name;
        QString says; // %1 the database
        std::function<void(Program &, OtherProgram &)> raise, lift;
    };
    const auto bothReadOnly = [](Program &p, bool on) {
        for (memories::DataSource *ds : {&p.Main().dataGeneralSettings, &p.Configuration().dataGeneralSettings}) {
            ds->setReadOnly(on);
            if (on)
                ASSERT_TRUE(ds->Refresh());
        }
    };
    const Way ways[] = {
        {"another program holds a write lock", QStringLiteral("Another program is using %1."),
         [](Program &, OtherProgram &other) { ASSERT_TRUE(other.hold()); },
         [](Program &, OtherProgram &other) { other.release(); }},
        // Lifted without a reload: the next retry opens a connection that can write.
        {"the database is read-only", QStringLiteral("%1 is read-only."),
         [&](Program &p, OtherProgram &) { bothReadOnly(p, true); },
         [&](Program &p, OtherProgram &) { bothReadOnly(p, false); }},
    };
    struct Case {
        const char *name;
        QString storedType;
        std::function<void(frmConfiguration &)> change;
        QLineEdit *frmConfiguration::*box;
        QString field, value, what;
        bool serial; // the pedal in effect afterwards
        int port;    // the open COM port of a serial pedal
    };
    const Case cases[] = {
        {"USB to serial", QStringLiteral("U"), [](frmConfiguration &t) { t.optSerial->click(); },
         &frmConfiguration::txtUSBorSerial, QStringLiteral("USBorSerial"), QStringLiteral("S"),
         QStringLiteral("The choice of the pedal type"), true, 1},
        {"serial to USB", QStringLiteral("S"), [](frmConfiguration &t) { t.optUSB->click(); },
         &frmConfiguration::txtUSBorSerial, QStringLiteral("USBorSerial"), QStringLiteral("U"),
         QStringLiteral("The choice of the pedal type"), false, 1},
        {"the COM port", QStringLiteral("S"),
         [](frmConfiguration &t) { t.txtSerialFootPedalComPort->setText(QStringLiteral("3")); },
         &frmConfiguration::txtSerialFootPedalComPort, QStringLiteral("SerialPort"), QStringLiteral("3"),
         QStringLiteral("The COM port"), true, 3},
    };
    for (const Way &w : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            freshStart(*this);
            setStored(QStringLiteral("USBorSerial"), c.storedType);
            pedalAt(255);
            Program &p = startAndHandOver();
            controller::frmMain &m = p.Main();
            m.cmdToolbox_Click();
            frmConfiguration &t = p.Configuration();
            OtherProgram other(dbPath());
            w.raise(p, other);
            const auto before = wholeStoredRow();
            const QString why = w.says.arg(dbPath());
            // The box, the buttons and the polls follow the user's choice; the
            // USB poll runs once an activation has opened the USB pedal.
            auto inEffect = [&](const char *when, bool activated) {
                SCOPED_TRACE(when);
                EXPECT_EQ((t.*c.box)->text(), c.value);
                EXPECT_EQ(t.optSerial->isChecked(), c.serial);
                EXPECT_EQ(t.optUSB->isChecked(), !c.serial);
                EXPECT_EQ(m.engine.tmrSerialFootPedal.isActive(), c.serial);
                EXPECT_EQ(m.engine.TmrHIDRead.isActive(), activated && !c.serial);
                if (c.serial) {
                    EXPECT_TRUE(serial.portOpen());
                    EXPECT_EQ(serial.commPort(), c.port);
                }
            };
            auto lastBox = [&](const QString &text) {
                return BoxIs(messages.asked.back(), kSave, text, MsgIcon::Exclamation, MsgButtons::OK);
            };

            c.change(t);
            ASSERT_EQ(boxesTitled(kSave), 1);
            EXPECT_TRUE(lastBox(settingNotSaved(c.what, why)));
            inEffect("after the change", false);

            // A switch in the Toolbox: its number cannot be stored either, and
            // that box is all this action shows.
            t.optApp[1]->click();
            EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 2"));
            ASSERT_EQ(boxesTitled(kSave), 2);
            EXPECT_TRUE(lastBox(settingNotSaved(QStringLiteral("The choice of Application 2 as the active memory"), why)));
            inEffect("after a switch in the Toolbox", false);

            // The close's activation tries both again: one box for the two.
            t.mnuClose_Click();
            EXPECT_FALSE(t.isVisible());
            ASSERT_EQ(boxesTitled(kSave), 3);
            EXPECT_TRUE(lastBox(settingNotSaved(c.what + QStringLiteral(" and the choice of Application 2 as the active memory"),
                                                why, false)));
            inEffect("after the close", true);
            EXPECT_EQ(m.txtMemorySelected->text(), QStringLiteral("2"));

            // Back to the stored memory from the menu: nothing to store for the
            // number; the pedal setting still is not stored.
            m.memoryMenu.mnuApp[0]->trigger();
            ASSERT_EQ(boxesTitled(kSave), 4);
            EXPECT_TRUE(lastBox(settingNotSaved(c.what, why)));
            inEffect("after a menu switch", true);
            EXPECT_EQ(t.dataGeneralSettings.unsavedFields(), QStringList({c.field}));
            EXPECT_TRUE(m.dataGeneralSettings.unsavedFields().isEmpty());

            m.memoryMenu.mnuApp[2]->trigger();
            ASSERT_EQ(boxesTitled(kSave), 5);
            EXPECT_TRUE(lastBox(settingNotSaved(QStringLiteral("The choice of Application 3 as the active memory"), why)));
            inEffect("after a second menu switch", true);
            EXPECT_TRUE(SameRow(wholeStoredRow(), before));

            // Once the row can be written, the next memory load stores both, silently.
            w.lift(p, other);
            m.cmdToolbox_Click();
            t.mnuClose_Click();
            EXPECT_EQ(boxesTitled(kSave), 5);
            inEffect("once stored", true);
            auto expected = before;
            expected[c.field] = c.value;
            expected[QStringLiteral("MemorySelection")] = QStringLiteral("3");
            EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
            EXPECT_TRUE(t.dataGeneralSettings.unsavedFields().isEmpty());
            EXPECT_TRUE(m.dataGeneralSettings.unsavedFields().isEmpty());
        }
    }
}

// A setting that failed just before a memory load is reported again by that
// load: the earlier box was another action's.
TEST_F(ProgramTest, SettingsAPedalSettingThatFailedJustBeforeACloseIsReportedByTheClose)
{
    struct Case {
        const char *name;
        std::function<void(frmConfiguration &)> change;
        QString what;
    };
    const Case cases[] = {
        {"the pedal type", [](frmConfiguration &t) { t.optSerial->click(); }, QStringLiteral("The choice of the pedal type")},
        {"the COM port", [](frmConfiguration &t) { t.txtSerialFootPedalComPort->setText(QStringLiteral("3")); },
         QStringLiteral("The COM port")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshStart(*this);
        pedalAt(255);
        Program &p = startAndHandOver();
        p.Main().cmdToolbox_Click();
        frmConfiguration &t = p.Configuration();
        OtherProgram other(dbPath());
        ASSERT_TRUE(other.hold());
        const auto before = wholeStoredRow();
        const QString says = settingNotSaved(c.what, QStringLiteral("Another program is using ") + dbPath() + '.');
        c.change(t);
        ASSERT_EQ(boxesTitled(kSave), 1);
        t.mnuClose_Click();
        ASSERT_EQ(boxesTitled(kSave), 2);
        EXPECT_TRUE(BoxIs(messages.asked.back(), kSave, says, MsgIcon::Exclamation, MsgButtons::OK));
        other.release();
        EXPECT_TRUE(SameRow(wholeStoredRow(), before));
    }
}

// ---- the exit ----------------------------------------------------------------

// What could not be stored is tried once more at the exit; what still cannot
// be is named before the program ends, and Yes ends it all the same.
TEST_F(ProgramTest, SettingsTheExitTriesAnUnsavedSettingOnceMoreAndSaysWhatIsLost)
{
    struct Case {
        const char *name;
        bool lockGone;
    };
    for (const Case c : {Case{"the lock gone", true}, Case{"the lock still held", false}}) {
        SCOPED_TRACE(c.name);
        freshStart(*this);
        pedalAt(255);
        Program &p = startAndHandOver();
        OtherProgram other(dbPath());
        ASSERT_TRUE(other.hold());
        const auto before = wholeStoredRow();
        p.Main().memoryMenu.mnuApp[1]->trigger();
        ASSERT_EQ(boxesTitled(kSave), 1);
        if (c.lockGone)
            other.release();

        messages.answers = {platform::vbNo};
        p.Main().mnuExit_Click();
        EXPECT_FALSE(process.exited) << "No ends nothing";
        EXPECT_EQ(boxesTitled(kSave), 1) << "and tries nothing";

        messages.answers = {platform::vbYes};
        p.Main().mnuExit_Click();
        EXPECT_TRUE(process.exited);
        EXPECT_EQ(process.status, 0);
        auto expected = before;
        if (c.lockGone) {
            EXPECT_EQ(boxesTitled(kSave), 1);
            expected[QStringLiteral("MemorySelection")] = QStringLiteral("2");
        } else {
            ASSERT_EQ(boxesTitled(kSave), 2);
            EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                              QStringLiteral("The choice of Application 2 as the active memory could not be saved, and "
                                             "is lost as Korvalinth ends.\n\nAnother program is using ")
                                  + dbPath() + '.',
                              MsgIcon::Exclamation, MsgButtons::OK));
            other.release();
        }
        EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
    }
}

// ---- a memory number outside 1 to 5 -----------------------------------------

// A number the program never stores is taken as memory 1, loaded whole: a
// save changes only what the user typed, and the number becomes "1".
TEST_F(ProgramTest, SettingsWithAnInvalidMemoryNumberOnlyWhatIsTypedAndTheNumberChange)
{
    for (const char *number : {"9", "", "0", " 1"}) {
        SCOPED_TRACE(number);
        freshStart(*this);
        setStored(QStringLiteral("MemorySelection"), QString::fromLatin1(number));
        ASSERT_EQ(stored(QStringLiteral("LeftPedalPressedRepeat1")), QStringLiteral("True"));
        const auto before = wholeStoredRow();
        frmConfiguration &t = openToolbox(*this);
        EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
        QTest::keyClicks(t.mapping.txtCenterPhantomKeysFunction, QStringLiteral("!"));
        t.mnuClose_Click();
        EXPECT_FALSE(t.isVisible());
        auto expected = before;
        expected[QStringLiteral("CenterPedalFunction1")] = before.at(QStringLiteral("CenterPedalFunction1")) + '!';
        expected[QStringLiteral("MemorySelection")] = QStringLiteral("1");
        EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
        EXPECT_EQ(boxesTitled(kSave), 0);
    }
}

// ---- the settings database at start -----------------------------------------

TEST_F(ProgramTest, SettingsAStartWaitsForALockHeldForAMoment)
{
    OtherProgram other(dbPath());
    ASSERT_TRUE(other.hold("BEGIN EXCLUSIVE"));
    // The lock goes only once the start waits for it: refused, tried again after its pause, refused again.
    bool released = false;
    locktest::LockRefusals refusals([&](int n) {
        if (n == 2) {
            other.release();
            released = true;
        }
    });
    Program &p = makeProgram();
    const bool started = p.Start();
    EXPECT_TRUE(released) << "the start never waited for the lock";
    EXPECT_TRUE(started);
    EXPECT_FALSE(process.exited);
    EXPECT_TRUE(messages.asked.empty());
}

TEST_F(ProgramTest, SettingsAStartWhileAnotherProgramHoldsTheDatabaseSaysSo)
{
    OtherProgram other(dbPath());
    ASSERT_TRUE(other.hold("BEGIN EXCLUSIVE"));
    Program &p = makeProgram();
    EXPECT_FALSE(p.Start());
    EXPECT_TRUE(process.exited);
    EXPECT_EQ(process.status, 1);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(BoxIs(messages.asked[0], QStringLiteral("Korvalinth - Settings Database"),
                      QStringLiteral("Korvalinth cannot start: another program is using its settings database ")
                          + dbPath()
                          + QStringLiteral(".\n\nClose that program, or wait until it is done, and start Korvalinth again."),
                      MsgIcon::Critical, MsgButtons::OK));
    EXPECT_FALSE(messages.asked[0].text.contains(QStringLiteral("Reinstall")));
}

TEST_F(ProgramTest, SettingsAnEndlessSettingsRowEndsTheStartInsteadOfHangingIt)
{
    OtherProgram db(dbPath());
    ASSERT_TRUE(db.exec("ALTER TABLE GeneralSettings RENAME TO Stored"));
    ASSERT_TRUE(db.exec("CREATE VIEW GeneralSettings AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM c) SELECT Stored.* FROM c, Stored WHERE x < 0"));
    Program &p = makeProgram();
    EXPECT_FALSE(p.Start());
    EXPECT_TRUE(process.exited);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(BoxIs(messages.asked[0], QStringLiteral("Korvalinth - Settings Database"),
                      QStringLiteral("Korvalinth cannot start: its settings database could not be read.\n\n") + dbPath()
                          + QStringLiteral(" cannot be read: reading it does not come to an end.\n\nThe installation "
                                           "keeps an existing settings database, so reinstalling alone does not "
                                           "repair it. Move ")
                          + dbPath()
                          + QStringLiteral(" out of its folder (the file is kept that way), reinstall Korvalinth and "
                                           "start it again; or put back a copy of the file you kept."),
                      MsgIcon::Critical, MsgButtons::OK));
}

// ---- a lock held while the windows load ------------------------------------

namespace {

// What the windows show of the stored settings once they could read them:
// memory 3 active and USB, as the row holds them.
void expectStoredSettingsShown(Program &p, const char *when)
{
    SCOPED_TRACE(when);
    frmConfiguration &t = p.Configuration();
    controller::frmMain &m = p.Main();
    EXPECT_EQ(t.txtUSBorSerial->text(), QStringLiteral("U"));
    EXPECT_TRUE(t.optUSB->isChecked());
    EXPECT_FALSE(t.optSerial->isChecked());
    EXPECT_EQ(m.txtMemorySelected->text(), QStringLiteral("3"));
    const QStringList names = {QStringLiteral("Sony-1"), QStringLiteral("Sony-2"), QStringLiteral("McKesson"),
                               QStringLiteral("Inscribe"), QStringLiteral("Eclipse")};
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(memories::MenuCaption(m.memoryMenu.mnuApp[n - 1]), names[n - 1]) << n;
    EXPECT_FALSE(m.memoryMenu.mnuApp[2]->isEnabled());
}

// Memory 3 stored as active; the start goes through, and then another program
// holds the whole database (other) as the windows load; held runs just after.
Program &handOverUnderALock(ProgramTest &t, OtherProgram &other, const std::function<void()> &held = {})
{
    t.setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    t.pedalAt(255);
    Program &p = t.makeProgram();
    EXPECT_TRUE(p.Start());
    EXPECT_TRUE(other.hold("BEGIN EXCLUSIVE"));
    if (held)
        held();
    p.InitSplash().FinishStartup();
    return p;
}

} // namespace

// The main window's and the Toolbox's reads wait for a lock as the start does.
TEST_F(ProgramTest, SettingsALockHeldWhileTheWindowsLoadIsWaitedFor)
{
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    const auto before = wholeStoredRow();
    OtherProgram other(dbPath());
    // The lock goes only once the windows wait for it: refused, tried again after the pause, refused again.
    int heldAt = -1; // the refusals before the lock was taken
    bool released = false;
    locktest::LockRefusals refusals([&](int n) {
        if (heldAt >= 0 && !released && n - heldAt == 2) {
            other.release();
            released = true;
        }
    });
    Program &p = handOverUnderALock(*this, other, [&] { heldAt = refusals.count(); });
    EXPECT_TRUE(released) << "the windows never waited for the lock";
    EXPECT_TRUE(messages.asked.empty()) << messages.asked.front().text.toStdString();
    expectStoredSettingsShown(p, "after the hand-over");
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 3"));
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("McKesson"));
    t.mnuClose_Click();
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));
}

// A lock held past every wait: one notice, nothing written back that was not
// read, and the stored settings shown at the next use once the lock is gone.
TEST_F(ProgramTest, SettingsALockHeldPastTheWaitWritesNothingBackAndTheNextUseReadsAgain)
{
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    const auto before = wholeStoredRow();
    OtherProgram other(dbPath());
    Program &p = handOverUnderALock(*this, other);
    const QString kRead = QStringLiteral("Korvalinth - Settings Database");
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(BoxIs(messages.asked[0], kRead,
                      QStringLiteral("Korvalinth could not read its settings.\n\nAnother program is using ") + dbPath()
                          + QStringLiteral(".\n\nNothing stored is changed. The memory menu and the Toolbox show the "
                                           "memories once Korvalinth can read them: it tries again each time it loads "
                                           "a memory."),
                      MsgIcon::Exclamation, MsgButtons::OK));
    frmConfiguration &t = p.Configuration();
    EXPECT_FALSE(t.optSerial->isChecked()) << "no pedal is chosen from a pedal type that was not read";
    EXPECT_TRUE(t.txtUSBorSerial->text().isEmpty());
    other.release();
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));

    // The Toolbox reads what it could not: memory 3 whole, and its close
    // saves it as it was; the main window's activation then opens the USB pedal.
    p.Main().cmdToolbox_Click();
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 3"));
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("McKesson"));
    t.mnuClose_Click();
    EXPECT_EQ(messages.asked.size(), 1u);
    expectStoredSettingsShown(p, "after the Toolbox");
    EXPECT_TRUE(p.Main().engine.TmrHIDRead.isActive());
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));

    // A memory chosen from the menu is stored.
    p.Main().memoryMenu.mnuApp[1]->trigger();
    auto expected = before;
    expected[QStringLiteral("MemorySelection")] = QStringLiteral("2");
    EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
    EXPECT_EQ(messages.asked.size(), 1u);
}

// Still unreadable when the Toolbox opens: a close with nothing typed has
// nothing to save and asks nothing; what the user typed is not dropped silently.
TEST_F(ProgramTest, SettingsAToolboxOverUnreadSettingsClosesUntouchedWithoutAQuestion)
{
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    const auto before = wholeStoredRow();
    OtherProgram other(dbPath());
    Program &p = handOverUnderALock(*this, other);
    const QString kSave = QStringLiteral("Korvalinth - Save");
    frmConfiguration &t = p.Configuration();
    p.Main().cmdToolbox_Click();
    const auto saveBoxes = [&] {
        return std::count_if(messages.asked.begin(), messages.asked.end(),
                             [&](const auto &box) { return box.title == kSave; });
    };
    t.mnuClose_Click();
    EXPECT_EQ(saveBoxes(), 0) << "nothing was typed";
    EXPECT_FALSE(t.isVisible());

    p.Main().cmdToolbox_Click();
    t.mapping.txtLeftPhantomKeysFunction->setText(QStringLiteral("Typed"));
    messages.answers.push_back(platform::vbNo);
    t.mnuClose_Click();
    EXPECT_EQ(saveBoxes(), 1) << "what was typed cannot be saved, and the close asks";
    EXPECT_TRUE(t.isVisible()) << "No keeps the Toolbox open with the edit";
    EXPECT_EQ(t.mapping.txtLeftPhantomKeysFunction->text(), QStringLiteral("Typed"));
    other.release();
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));
}

// The memory menu is a use too: a click reads the memories and switches.
TEST_F(ProgramTest, SettingsAfterAFailedReadTheMemoryMenuReadsAgainAndSwitches)
{
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    const auto before = wholeStoredRow();
    OtherProgram other(dbPath());
    Program &p = handOverUnderALock(*this, other);
    ASSERT_EQ(messages.asked.size(), 1u);
    other.release();
    p.Main().memoryMenu.mnuApp[3]->trigger();
    EXPECT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(memories::MenuCaption(p.Main().memoryMenu.mnuApp[3]), QStringLiteral("Inscribe"));
    auto expected = before;
    expected[QStringLiteral("MemorySelection")] = QStringLiteral("4");
    EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
    EXPECT_EQ(p.Configuration().mapping.txtLeftPhantomKeys->text(), QStringLiteral("{SHIFT}{CTRL}C"));
}

// ---- the import, as the main window's load runs it --------------------------

TEST_F(ProgramTest, SettingsAnImportOfAnotherProgramsFileSaysNothingWasImported)
{
    const QString folder = install + QStringLiteral("/PlaceOldDatabaseHere");
    ASSERT_TRUE(QDir().mkpath(folder));
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/Korvalinth.mdb")).toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE Invoices (Total TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto before = wholeStoredRow();
    messages.answers = {platform::vbYes};
    pedalAt(255);
    startAndHandOver();
    ASSERT_EQ(boxesTitled(QStringLiteral("Korvalinth - Upgrade")), 2);
    const auto &notice = messages.asked[1];
    EXPECT_TRUE(BoxIs(notice, QStringLiteral("Korvalinth - Upgrade"),
                      QStringLiteral("Nothing was imported from the old database.\n\n") + folder
                          + QStringLiteral("/Korvalinth.mdb is not a settings database of Korvalinth: it has no table "
                                           "GeneralSettings.\n\nThe file is kept: at the next start of Korvalinth it is "
                                           "renamed to Korvalinth.md1 in the folder PlaceOldDatabaseHere."),
                      MsgIcon::Information, MsgButtons::OK));
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/UpgradeFinished.txt")));
}

// A lock held past every wait of the start: once it is gone, the program
// finishes the start by itself, with no further notice, and writes nothing.
TEST_F(ProgramTest, SettingsOnceALockHeldPastTheStartIsGoneTheStartFinishesByItself)
{
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    const auto before = wholeStoredRow();
    OtherProgram other(dbPath());
    Program &p = handOverUnderALock(*this, other);
    ASSERT_EQ(messages.asked.size(), 1u);
    controller::frmMain &m = p.Main();
    frmConfiguration &t = p.Configuration();
    ASSERT_TRUE(m.activationPending());
    EXPECT_TRUE(m.tmrFinishActivation.isActive());
    EXPECT_TRUE(usb.startWatchCalls().empty());

    // While the lock holds, each try looks briefly and says nothing.
    m.tmrFinishActivation_Timer();
    EXPECT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(m.activationPending());
    EXPECT_EQ(memories::MenuCaption(m.memoryMenu.mnuApp[0]), QString());
    EXPECT_TRUE(usb.startWatchCalls().empty());

    other.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.activationPending(); }, 10000)) << "the start is never finished";
    EXPECT_EQ(messages.asked.size(), 1u) << "no further notice";
    expectStoredSettingsShown(p, "once the lock is gone");
    EXPECT_EQ(usb.startWatchCalls().size(), 1u) << "the pedal is opened once";
    EXPECT_TRUE(m.engine.TmrHIDRead.isActive());
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("McKesson"));
    EXPECT_EQ(m.labelNoFootPedalConnected->text(), QStringLiteral("McKesson"));
    EXPECT_FALSE(m.tmrFinishActivation.isActive());
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));
}
