// Hand-overs between the main window, the Toolbox and the About window when the
// pop-up check has shown the main window beside them, and the working copy's
// memory on every such path.
#include "ProgramFixture.h"

#include "memories/Schema.h"
#include "platform/WindowStates.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

using controller::Program;

namespace {

// A case of its own: a new program over a new settings database.
void freshStart(ProgramTest &t)
{
    t.TearDown();
    QFile::remove(t.dbPath());
    ASSERT_EQ(memories::CreateSettingsDatabase(t.dbPath()), memories::CreateResult::Created);
    t.pedalAt(255);
}

bool minimized(const QWidget &w) { return w.windowState() & Qt::WindowMinimized; }

// A second start of the program, answered by the running copy's next pop-up check.
void secondStart(ProgramTest &t, Program &p)
{
    QFile marker(t.programDir + QStringLiteral("/KorvalinthPopUp.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("\"Korvalinth 2026-12-15 10:00:00\"\r\n");
    marker.close();
    p.Main().tmrCheckIfHidden_Timer();
    ASSERT_TRUE(p.Main().isVisible());
}

// Every field of the five memories as stored.
QMap<QString, QString> storedMemories(ProgramTest &t)
{
    QMap<QString, QString> out;
    for (int n = 1; n <= 5; ++n)
        for (const QString &f : memories::MemoryFieldNames(n))
            out[f] = t.stored(f);
    return out;
}

// The fields whose values differ, for a readable failure.
std::string differences(const QMap<QString, QString> &got, const QMap<QString, QString> &want)
{
    QStringList out;
    for (auto it = want.begin(); it != want.end(); ++it)
        if (got.value(it.key()) != it.value())
            out << it.key() + QStringLiteral(" is \"") + got.value(it.key()) + QStringLiteral("\", not \"") + it.value()
                       + QStringLiteral("\"");
    return out.join(QStringLiteral("; ")).toStdString();
}

QStringList editorTexts(const frmConfiguration &t)
{
    QStringList out;
    for (QLineEdit *box : t.mapping.texts())
        out << box->text();
    return out;
}

QStringList storedTexts(ProgramTest &t, int n)
{
    QStringList out;
    for (const QString &f : memories::MemoryTextFieldNames(n))
        out << t.stored(f);
    return out;
}

} // namespace

// While the Toolbox is open, a memory picked from the main window's menu goes
// through the Toolbox's own choice: the editor is saved into the memory that was
// active and then shows the chosen memory whole; nothing mixes two memories.
TEST_F(ProgramTest, AMemoryMenuSwitchBesideTheToolboxNeverMixesTwoMemories)
{
    struct Case {
        const char *what;
        bool minimizeToolbox;
        bool pressToolboxButton;
        int chosen;
    };
    const Case cases[] = {
        {"Toolbox minimized, then its button", true, true, 3},
        {"Toolbox minimized, closed from the task bar", true, false, 5},
        {"Toolbox beside the main window, then closed", false, false, 4},
        {"Toolbox beside the main window, then its button", false, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshStart(*this);
        Program &p = startAndHandOver();
        controller::frmMain &m = p.Main();
        frmConfiguration &t = p.Configuration();
        m.cmdToolbox_Click();
        t.mapping.txtLeftPhantomKeysFunction->setText(QStringLiteral("EDITED"));
        QMap<QString, QString> expected = storedMemories(*this);
        expected[QStringLiteral("LeftPedalFunction1")] = QStringLiteral("EDITED");
        if (c.minimizeToolbox)
            t.showMinimized();
        secondStart(*this, p);

        m.memoryMenu.mnuApp[c.chosen - 1]->trigger();
        const QString n = QString::number(c.chosen);
        EXPECT_EQ(stored(QStringLiteral("MemorySelection")), n);
        EXPECT_EQ(stored(QStringLiteral("LeftPedalFunction1")), QStringLiteral("EDITED"))
            << "the edit is saved into the memory it was made in";
        EXPECT_EQ(editorTexts(t), storedTexts(*this, c.chosen)) << "the chosen memory whole";
        EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application ") + n);
        EXPECT_TRUE(t.optApp[c.chosen - 1]->isChecked());
        EXPECT_FALSE(m.memoryMenu.mnuApp[c.chosen - 1]->isEnabled());

        if (c.pressToolboxButton) {
            m.cmdToolbox_Click();
            EXPECT_TRUE(t.isVisible());
            EXPECT_FALSE(minimized(t));
            EXPECT_EQ(editorTexts(t), storedTexts(*this, c.chosen));
        }
        t.mnuClose_Click();
        EXPECT_EQ(differences(storedMemories(*this), expected), "") << "each memory keeps its own name and descriptions";
        EXPECT_FALSE(minimized(m));
    }
}

// An open Toolbox brought back by the main window's button keeps what the user
// typed; only a hidden Toolbox loads the active memory afresh.
TEST_F(ProgramTest, TheToolboxButtonOnAnOpenToolboxKeepsTheEdits)
{
    for (bool minimizeToolbox : {true, false}) {
        SCOPED_TRACE(minimizeToolbox ? "minimized" : "beside the main window");
        freshStart(*this);
        Program &p = startAndHandOver();
        controller::frmMain &m = p.Main();
        frmConfiguration &t = p.Configuration();
        m.cmdToolbox_Click();
        t.mapping.txtCenterPhantomKeys->setText(QStringLiteral("{F7}"));
        if (minimizeToolbox)
            t.showMinimized();
        secondStart(*this, p);
        m.cmdToolbox_Click();
        EXPECT_FALSE(m.isVisible());
        EXPECT_TRUE(t.isVisible());
        EXPECT_FALSE(minimized(t));
        EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F7}"));
        EXPECT_EQ(stored(QStringLiteral("CenterPedalMemory1")), QStringLiteral("{F10}")) << "saved at the close";
        t.close();
        EXPECT_EQ(stored(QStringLiteral("CenterPedalMemory1")), QStringLiteral("{F7}"));
    }
}

// The About window opened from a main window that the pop-up check showed beside
// the Toolbox: its close activates the main window, which leaves the Toolbox's
// editor with the user's edits, saved into the active memory.
TEST_F(ProgramTest, AnAboutCloseBesideTheToolboxKeepsItsEdits)
{
    pedalAt(255);
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    frmConfiguration &t = p.Configuration();
    m.cmdToolbox_Click();
    t.mapping.txtAssignmentName->setText(QStringLiteral("McKesson 2"));
    secondStart(*this, p);
    m.mnuAbout_Click();
    const size_t before = usb.startWatchCalls().size();
    p.About().mnuClose_Click();
    EXPECT_EQ(usb.startWatchCalls().size(), before + 1);
    EXPECT_TRUE(t.isVisible());
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("McKesson 2"));
    EXPECT_EQ(stored(QStringLiteral("Memory3Name")), QStringLiteral("McKesson 2"));
    EXPECT_EQ(memories::MenuCaption(m.memoryMenu.mnuApp[2]), QStringLiteral("McKesson 2"));
    EXPECT_TRUE(minimized(m)) << "the Toolbox has not been closed yet";
}

// A menu switch while the Toolbox is hidden leaves a mixture in the working copy;
// the Toolbox loads the whole memory before it shows it, and the close saves that.
TEST_F(ProgramTest, TheMixtureOfAHiddenToolboxIsReplacedBeforeItIsShown)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    frmConfiguration &t = p.Configuration();
    const QMap<QString, QString> before = storedMemories(*this);
    m.memoryMenu.mnuApp[3]->trigger();
    EXPECT_TRUE(t.mapping.holdsMixture());
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Sony-1"));
    m.cmdToolbox_Click();
    EXPECT_FALSE(t.mapping.holdsMixture());
    EXPECT_EQ(editorTexts(t), storedTexts(*this, 4));
    t.close();
    EXPECT_EQ(differences(storedMemories(*this), before), "");
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("4"));
}

// The frames: the Toolbox, the start-up and the About windows offer only their
// close box; the main window minimizes but does not maximize. What each asks
// of the window manager: only the start-up window no move, only the About
// window no task-bar entry.
TEST_F(ProgramTest, WindowFramesOfferOnlyTheirButtons)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().mnuAbout_Click();
    struct Case {
        const char *what;
        QWidget *w;
        bool minimize;
        bool move;
        bool taskBar;
    };
    const Case cases[] = {
        {"main window", &p.Main(), true, true, true},
        {"Toolbox", &p.Configuration(), false, true, true},
        {"start-up window", &p.InitSplash(), false, false, true},
        {"About window", &p.About(), false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Qt::WindowFlags f = c.w->windowFlags();
        EXPECT_TRUE(f & Qt::CustomizeWindowHint);
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(bool(f & Qt::WindowMinimizeButtonHint), c.minimize);
        EXPECT_EQ(c.w->minimumSize(), c.w->maximumSize()) << "a fixed size: nothing to maximize";
        EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Window) << "a normal window";
        const platform::WindowAsks asks = platform::AskedOfWindowManager(c.w);
        EXPECT_EQ(asks.minimize, c.minimize);
        EXPECT_EQ(asks.move, c.move);
        EXPECT_EQ(asks.taskBar, c.taskBar);
    }
}
