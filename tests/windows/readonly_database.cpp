// A settings database that is read-only as the program starts, as a user meets
// it: run as an unprivileged user (run-as-user), since root may write it.
#include "ProgramFixture.h"

#include "memories/Schema.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using controller::Program;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {


// Returns true only when chmod succeeds; QFile::encodeName turns the path into the file system's
// encoding before the call.
bool chmodPath(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

} // namespace

TEST_F(ProgramTest, AsAUserTheSerialPedalChosenOverAReadOnlyDatabaseKeepsWorkingAndIsStoredOnceItCanBe)
{
    // Root may write a file whose mode bits forbid it, so under root the saves below would succeed
    // and no box would appear.
    ASSERT_NE(::geteuid(), 0u) << "run through run-as-user: root may write read-only files";
    // 0444 makes the database readable by all and writable by none, before the program opens it.
    ASSERT_TRUE(chmodPath(dbPath(), 0444));
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    // A read-only file still starts cleanly: no box is shown while the settings are read.
    ASSERT_TRUE(messages.asked.empty()) << "a read-only database can be read";
    const auto before = wholeStoredRow();
    const QString kSave = QStringLiteral("Korvalinth - Save");
    const QString tail = QStringLiteral(" could not be saved.\n\n") + dbPath() + QStringLiteral(" is read-only.\n\n");
    const QString one = QStringLiteral("It stays in effect while Korvalinth runs, and Korvalinth tries again to save it "
                                       "each time it loads a memory.");
    // Checks that the serial pedal the user chose is the one in effect: its box shows "S", its
    // poll runs and the USB poll does not.
    auto serialInEffect = [&](const char *when) {
        SCOPED_TRACE(when);
        frmConfiguration &t = p.Configuration();
        EXPECT_EQ(t.txtUSBorSerial->text(), QStringLiteral("S"));
        EXPECT_TRUE(t.optSerial->isChecked());
        EXPECT_FALSE(t.optUSB->isChecked());
        EXPECT_TRUE(m.engine.tmrSerialFootPedal.isActive());
        EXPECT_FALSE(m.engine.TmrHIDRead.isActive());
    };

    m.cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    // The choice cannot be stored, so it shows the first box while the serial pedal still takes
    // effect.
    t.optSerial->click();
    ASSERT_EQ(boxesTitled(kSave), 1);
    EXPECT_TRUE(BoxIs(messages.asked.back(), kSave, QStringLiteral("The choice of the pedal type") + tail + one,
                      MsgIcon::Exclamation, MsgButtons::OK));
    serialInEffect("after the choice");

    // Switching to memory 2 also fails to store its number, giving a second box that names only
    // that choice.
    t.optApp[1]->click();
    ASSERT_EQ(boxesTitled(kSave), 2);
    EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                      QStringLiteral("The choice of Application 2 as the active memory") + tail + one,
                      MsgIcon::Exclamation, MsgButtons::OK));
    serialInEffect("after a switch in the Toolbox");

    // The close retries both unsaved settings and reports them in one box, in the plural form.
    t.mnuClose_Click();
    ASSERT_EQ(boxesTitled(kSave), 3);
    EXPECT_TRUE(BoxIs(messages.asked.back(), kSave,
                      QStringLiteral("The choice of the pedal type and the choice of Application 2 as the active memory")
                          + tail
                          + QStringLiteral("They stay in effect while Korvalinth runs, and Korvalinth tries again to "
                                           "save them each time it loads a memory."),
                      MsgIcon::Exclamation, MsgButtons::OK));
    serialInEffect("after the close");
    // Nothing was written while the file was read-only.
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));

    // Made writable: the next switch stores all three, and says nothing.
    ASSERT_TRUE(chmodPath(dbPath(), 0644));
    // With the file writable, this memory load stores the pedal type and the new number with no
    // box, so the count stays at 3.
    m.memoryMenu.mnuApp[2]->trigger();
    EXPECT_EQ(boxesTitled(kSave), 3);
    serialInEffect("once stored");
    // Only the pedal type, now "S", and the selected memory, now "3", differ from the row read at
    // start.
    auto expected = before;
    expected[QStringLiteral("USBorSerial")] = QStringLiteral("S");
    expected[QStringLiteral("MemorySelection")] = QStringLiteral("3");
    EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
}

// A file made writable while the Toolbox is open: the next close stores, as
// the notice after the failed save promises.
TEST_F(ProgramTest, AsAUserAFileMadeWritableWhileTheToolboxIsOpenTakesTheNextClose)
{
    ASSERT_NE(::geteuid(), 0u) << "run through run-as-user: root may write read-only files";
    ASSERT_TRUE(chmodPath(dbPath(), 0444));
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    const auto before = wholeStoredRow();
    t.mapping.txtAssignmentName->setText(QStringLiteral("Dictation"));

    // No answers the close's question, so the Toolbox and the typed name are kept.
    messages.answers = {platform::vbNo};
    // The edit to the name cannot be saved, so the close asks a Yes/No question instead of the
    // notice that bound settings get.
    t.mnuClose_Click();
    ASSERT_EQ(boxesTitled(QStringLiteral("Korvalinth - Save")), 1);
    EXPECT_TRUE(BoxIs(messages.asked.back(), QStringLiteral("Korvalinth - Save"),
                      QStringLiteral("The changes to Application 1 could not be saved.\n\n") + dbPath()
                          + QStringLiteral(" is read-only.\n\nClose the Toolbox anyway and discard the changes?"),
                      MsgIcon::Question, MsgButtons::YesNo));
    EXPECT_TRUE(t.isVisible()) << "No keeps the Toolbox and the edit";
    EXPECT_TRUE(SameRow(wholeStoredRow(), before));

    // The file is made writable while the Toolbox is still open, without any reload.
    ASSERT_TRUE(chmodPath(dbPath(), 0644));
    t.mnuClose_Click();
    // No new Save box appears; on failure the text of the last box asked is printed.
    EXPECT_EQ(boxesTitled(QStringLiteral("Korvalinth - Save")), 1) << messages.asked.back().text.toStdString();
    EXPECT_FALSE(t.isVisible());
    auto expected = before;
    expected[QStringLiteral("Memory1Name")] = QStringLiteral("Dictation");
    EXPECT_TRUE(SameRow(wholeStoredRow(), expected));
}
