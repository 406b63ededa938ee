// The Toolbox's page "TYPICAL APPLICATIONS": the memory picker, the six
// presets, clearing a memory, and the page's layout.
#include "ProgramFixture.h"

#include "toolbox/OnScreenKeyboard.h"
#include "toolbox/PresetsPage.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <climits>
#include <vector>

using controller::Program;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

// Both helpers exist so expected values can be written as plain C strings. s reads a UTF-8 literal
// into a QString. flag renders a bool as "True" or "False", the text the stored repeat fields are
// compared against.
QString s(const char *text) { return QString::fromUtf8(text); }
QString flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

// One pedal's expected cells in a preset row. Only the pressed repeat flag belongs to a preset:
// the released repeat flag is checked against a separate array, because applying a preset or
// clearing keeps whatever that flag held.
struct PedalCells {
    bool pressedRepeat;
    const char *pressedSequence, *pressedDescription, *releasedSequence, *releasedDescription;
};
// The pedal array is indexed 0 = left, 1 = center, 2 = right, the same order kPedalWord and
// controls() use.
struct PresetRow {
    const char *name;
    PedalCells pedal[3]; // left, center, right
};

// The six rows as the user expects them from each "SET" button.
const PresetRow kRows[6] = {
    {"Sony-1",
     {{true, "{CTRL}{RIGHT}", "F.FORWARD", "{F11}", "STOP"},
      {false, "{F10}", "PLAY", "{F11}", "STOP"},
      {true, "{CTRL}{LEFT}", "REWIND", "{F11}", "STOP"}}},
    {"Sony-2",
     {{true, "{F4}", "F.FORWARD", "{F9}", "STOP"},
      {false, "{F2}", "PLAY", "{F9}", "STOP"},
      {true, "{F3}", "REWIND", "{F9}", "STOP"}}},
    {"McKesson",
     {{false, "{CTRL}3", "F.FORWARD", "", ""},
      {false, "{CTRL}2", "PLAY", "", ""},
      {false, "{CTRL}1", "REWIND", "", ""}}},
    {"Inscribe",
     {{false, "{SHIFT}{CTRL}C", "F.FORWARD", "{SHIFT}{CTRL}Q", "PAUSE"},
      {false, "{SHIFT}{CTRL}X", "PLAY", "{SHIFT}{CTRL}Q", "PAUSE"},
      {false, "{SHIFT}{CTRL}V", "REWIND", "{SHIFT}{CTRL}Q", "PAUSE"}}},
    {"Eclipse",
     {{true, "{RIGHT}", "F.FORWARD", "", ""},
      {false, "{ALT}J", "PLAY", "{ALT}H", "STOP"},
      {true, "{LEFT}", "REWIND", "", ""}}},
    {"SmartCAT",
     {{false, "", "", "", ""},
      {false, "{ALT}{F1}", "PLAY", "{ALT}{F3}", "PAUSE"},
      {false, "", "", "", ""}}},
};

// This is what the editor and the memory should hold after a Clear answered Yes: an empty name,
// empty cells and no pressed repeat. The released flags are again checked separately.
const PresetRow kEmpty = {"", {{false, "", "", "", ""}, {false, "", "", "", ""}, {false, "", "", "", ""}}};

// These words serve twice: as SCOPED_TRACE labels, and as the prefix that fields() builds stored
// key names from.
const char *const kPedalWord[3] = {"Left", "Center", "Right"};

// One pedal's editor controls.
struct PedalControls {
    // The released repeat boxes are listed so tests can set and check them, although presets never
    // write them.
    QCheckBox *pressedRepeat, *releasedRepeat;
    QLineEdit *pressedSequence, *pressedDescription, *releasedSequence, *releasedDescription;
};

// The three-row table is rebuilt on each call and returned by value, so callers get plain pointers
// into t.mapping. pedal must be 0, 1 or 2, as in every caller's loop.
PedalControls controls(frmConfiguration &t, int pedal)
{
    const auto &m = t.mapping;
    const PedalControls all[3] = {
        {m.chkLeftPedalPressedRepeat, m.chkLeftPedalReleasedRepeat, m.txtLeftPhantomKeys,
         m.txtLeftPhantomKeysFunction, m.txtLeftPhantomKeysReleased, m.txtLeftPhantomKeysFunctionReleased},
        {m.chkCenterPedalPressedRepeat, m.chkCenterPedalReleasedRepeat, m.txtCenterPhantomKeys,
         m.txtCenterPhantomKeysFunction, m.txtCenterPhantomKeysReleased, m.txtCenterPhantomKeysFunctionReleased},
        {m.chkRightPedalPressedRepeat, m.chkRightPedalReleasedRepeat, m.txtRightPhantomKeys,
         m.txtRightPhantomKeysFunction, m.txtRightPhantomKeysReleased, m.txtRightPhantomKeysFunctionReleased},
    };
    return all[pedal];
}

// One pedal's stored fields of memory n.
struct PedalFields {
    QString pressedSequence, pressedDescription, releasedSequence, releasedDescription, pressedRepeat,
        releasedRepeat;
};

// For example, n = 2 and pedal = 0 give "LeftPedalMemory2", "LeftPedalFunction2",
// "ReleaseLeftPedalMemory2", "ReleaseLeftPedalFunction2", "LeftPedalPressedRepeat2" and
// "LeftPedalReleasedRepeat2", in PedalFields member order.
PedalFields fields(int n, int pedal)
{
    const QString p = QString::fromLatin1(kPedalWord[pedal]);
    const QString d = QString::number(n);
    return {p + "PedalMemory" + d,          p + "PedalFunction" + d,         "Release" + p + "PedalMemory" + d,
            "Release" + p + "PedalFunction" + d, p + "PedalPressedRepeat" + d, p + "PedalReleasedRepeat" + d};
}

// For example, nameField(4) is "Memory4Name".
QString nameField(int n) { return QStringLiteral("Memory%1Name").arg(n); }

// This opens the program the way the pedal-type tests do, clicks the main window's Toolbox button,
// and returns the Toolbox window that click opened.
frmConfiguration &openToolbox(ProgramTest &f)
{
    f.pedalAt(255);
    Program &p = f.startAndHandOver();
    p.Main().cmdToolbox_Click();
    return p.Configuration();
}

// Tab index 2 is the presets page. Tests that click its widgets with QTest select it first, so the
// widgets are shown.
void showPresetsTab(frmConfiguration &t) { t.tabConfiguration->setCurrentIndex(2); }

// Fills every box and flag the presets write with something else.
void scribble(frmConfiguration &t, bool pressedRepeat)
{
    // Each box gets "old " plus its own object name. Every box then holds a distinct text that
    // matches no preset cell, empty or not, so a cell the preset fails to write is caught.
    for (QLineEdit *box : t.mapping.texts())
        box->setText(QStringLiteral("old ") + box->objectName());
    for (int pedal = 0; pedal < 3; ++pedal)
        controls(t, pedal).pressedRepeat->setChecked(pressedRepeat);
}

// The released flags are set before a preset or Clear is applied, so later checks can show that
// those flags survive.
void setReleasedFlags(frmConfiguration &t, const bool (&on)[3])
{
    for (int pedal = 0; pedal < 3; ++pedal)
        controls(t, pedal).releasedRepeat->setChecked(on[pedal]);
}

// The name, the four texts and the pressed flag come from the row. The released flag comes from
// the caller's array, because the editor must still show what was there before.
void expectEditor(frmConfiguration &t, const PresetRow &row, const bool (&released)[3])
{
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), s(row.name));
    for (int pedal = 0; pedal < 3; ++pedal) {
        SCOPED_TRACE(kPedalWord[pedal]);
        const PedalCells &c = row.pedal[pedal];
        const PedalControls b = controls(t, pedal);
        EXPECT_EQ(b.pressedRepeat->isChecked(), c.pressedRepeat);
        EXPECT_EQ(b.pressedSequence->text(), s(c.pressedSequence));
        EXPECT_EQ(b.pressedDescription->text(), s(c.pressedDescription));
        EXPECT_EQ(b.releasedSequence->text(), s(c.releasedSequence));
        EXPECT_EQ(b.releasedDescription->text(), s(c.releasedDescription));
        EXPECT_EQ(b.releasedRepeat->isChecked(), released[pedal]);
    }
}

// This is the stored-settings counterpart of expectEditor for memory n. It reads keys through
// f.stored and compares repeat flags as "True"/"False" strings.
void expectStored(ProgramTest &f, int n, const PresetRow &row, const bool (&released)[3])
{
    SCOPED_TRACE(QStringLiteral("memory %1").arg(n).toStdString());
    EXPECT_EQ(f.stored(nameField(n)), s(row.name));
    for (int pedal = 0; pedal < 3; ++pedal) {
        SCOPED_TRACE(kPedalWord[pedal]);
        const PedalCells &c = row.pedal[pedal];
        const PedalFields k = fields(n, pedal);
        EXPECT_EQ(f.stored(k.pressedSequence), s(c.pressedSequence));
        EXPECT_EQ(f.stored(k.pressedDescription), s(c.pressedDescription));
        EXPECT_EQ(f.stored(k.releasedSequence), s(c.releasedSequence));
        EXPECT_EQ(f.stored(k.releasedDescription), s(c.releasedDescription));
        EXPECT_EQ(f.stored(k.pressedRepeat), flag(c.pressedRepeat));
        EXPECT_EQ(f.stored(k.releasedRepeat), flag(released[pedal]));
    }
}

// All 19 stored fields of memory n, for "nothing changed" checks.
std::vector<QString> storedMemory(ProgramTest &f, int n)
{
    // The order is the name, then six fields per pedal for left, center and right: 1 + 3 × 6 = 19
    // entries. The fixed order lets two snapshots be compared element by element.
    std::vector<QString> out{f.stored(nameField(n))};
    for (int pedal = 0; pedal < 3; ++pedal) {
        const PedalFields k = fields(n, pedal);
        for (const QString &field : {k.pressedSequence, k.pressedDescription, k.releasedSequence,
                                     k.releasedDescription, k.pressedRepeat, k.releasedRepeat})
            out.push_back(f.stored(field));
    }
    return out;
}

// The snapshot holds every text box, then every check box, in the order texts() and flags() give.
// Any change to an edit or a flag makes two snapshots differ.
std::vector<QString> editorState(frmConfiguration &t)
{
    std::vector<QString> out;
    for (QLineEdit *box : t.mapping.texts())
        out.push_back(box->text());
    for (QCheckBox *box : t.mapping.flags())
        out.push_back(flag(box->isChecked()));
    return out;
}

// The Clear's two ways in: the button on the keyboard's bottom row, once it
// exists, and its handler.
struct ClearWay {
    // The name is used only in SCOPED_TRACE. button chooses between clicking the keyboard's widget
    // and calling the presets page's handler.
    const char *name;
    bool button;
};
// The handler comes first, so its checks still run when the keyboard lacks the button.
const ClearWay kClearWays[] = {{"handler", false}, {"button", true}};

// It returns false only when the keyboard has no such button, after the EXPECT has reported it.
// Callers wrap it in ASSERT_TRUE so the test stops there. The button path selects tab 0 before the
// mouse click, so the keyboard's button is shown to receive it.
bool pressClear(frmConfiguration &t, const ClearWay &way)
{
    if (!way.button) {
        t.presets->cmdClearApplicationData_Click();
        return true;
    }
    QPushButton *b = t.keyboard->cmdClearApplicationData;
    EXPECT_NE(b, nullptr) << "the keyboard has the button CLEAR ALL DATA";
    if (!b)
        return false;
    t.tabConfiguration->setCurrentIndex(0);
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

} // namespace

// ---- the six presets -------------------------------------------------------

TEST_F(ProgramTest, PresetsEachSetButtonWritesExactlyItsRowIntoTheEditorAndTheActiveMemory)
{
    // Memory 2 is made active, and its released flags are stored as true, false, true. These are
    // values no preset writes, so their survival is visible.
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("2"));
    const bool released[3] = {true, false, true};
    for (int pedal = 0; pedal < 3; ++pedal)
        setStored(fields(2, pedal).releasedRepeat, flag(released[pedal]));
    frmConfiguration &t = openToolbox(*this);
    ASSERT_TRUE(t.optApp[1]->isChecked());
    // Choosing the center-released option changes txtOptSelected. The code captured next lets each
    // pass check that a preset leaves that choice alone.
    t.optCenterPedaReleased->click();
    const QString code = t.txtOptSelected->text();
    showPresetsTab(t);
    for (int i = 0; i < 6; ++i) {
        const PresetRow &row = kRows[i];
        SCOPED_TRACE(row.name);
        // Whatever the boxes held before, the row's cells replace it; empty cells empty them.
        scribble(t, !row.pedal[0].pressedRepeat);
        // Focus is parked in an editor box so the later focus check shows the SET click moves it
        // to txtFocus.
        t.mapping.txtLeftPhantomKeys->setFocus();
        // Button i writes row i: kRows and cmdSetApplication share the same 0..5 order.
        QTest::mouseClick(t.presets->cmdSetApplication[i], Qt::LeftButton);
        expectEditor(t, row, released);
        expectStored(*this, 2, row, released);
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
        EXPECT_EQ(t.txtOptSelected->text(), code);
        EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("2"));
        EXPECT_EQ(program->Main().txtMemorySelected->text(), QStringLiteral("2"));
        // The other memories keep what a new installation gave them.
        EXPECT_EQ(stored(nameField(1)), QStringLiteral("Sony-1"));
        EXPECT_EQ(stored(nameField(3)), QStringLiteral("McKesson"));
    }
}

TEST_F(ProgramTest, PresetsApplyingTheSamePresetTwiceLeavesTheSameMemory)
{
    // Index 4 is the fifth row, whose left and right pressed flags are true. The released flags
    // are set to false, true, false beforehand.
    frmConfiguration &t = openToolbox(*this);
    const bool released[3] = {false, true, false};
    setReleasedFlags(t, released);
    t.presets->cmdSetApplication_Click(4);
    const std::vector<QString> once = storedMemory(*this, 1);
    const std::vector<QString> editorOnce = editorState(t);
    t.presets->cmdSetApplication_Click(4);
    // Both the stored memory and the editor must match the first application exactly. A second
    // application changes nothing.
    EXPECT_EQ(storedMemory(*this, 1), once);
    EXPECT_EQ(editorState(t), editorOnce);
    expectStored(*this, 1, kRows[4], released);
}

TEST_F(ProgramTest, PresetsAnIndexOutsideTheRowsOnlyMovesTheFocus)
{
    frmConfiguration &t = openToolbox(*this);
    // These edits are never saved. An out-of-range index must neither save them nor overwrite
    // them.
    t.mapping.txtAssignmentName->setText(QStringLiteral("edited, not saved"));
    t.mapping.chkCenterPedalPressedRepeat->setChecked(true);
    const std::vector<QString> editor = editorState(t);
    const std::vector<QString> memory = storedMemory(*this, 1);
    // The values cover one below and just above the six rows, a 16-bit maximum, and both int
    // extremes. Each must only move focus to txtFocus.
    for (int index : {-1, 6, 7, 32767, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        t.mapping.txtLeftPhantomKeys->setFocus();
        t.presets->cmdSetApplication_Click(index);
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
        EXPECT_EQ(editorState(t), editor);
        EXPECT_EQ(storedMemory(*this, 1), memory);
    }
}

TEST_F(ProgramTest, PresetsWithAnInvalidMemoryNumberFillMemory1)
{
    // The number is taken as memory 1, which the Toolbox shows; the preset fills it.
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("7"));
    // The stored selection "7" is outside 1..5. The assertion that follows shows memory 1's name
    // was loaded into the editor.
    frmConfiguration &t = openToolbox(*this);
    ASSERT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Sony-1"));
    const bool released[3] = {false, false, false};
    setReleasedFlags(t, released);
    // Index 5, the last row, is written to memory 1, and the selection is stored back as "1".
    t.presets->cmdSetApplication_Click(5);
    expectStored(*this, 1, kRows[5], released);
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("1"));
}

// ---- clearing the memory ----------------------------------------------------

TEST_F(ProgramTest, PresetsClearAsksItsQuestionAndNoChangesNothing)
{
    frmConfiguration &t = openToolbox(*this);
    // This unsaved edit must survive a No. The editor snapshot taken next already contains it.
    t.mapping.txtRightPhantomKeys->setText(QStringLiteral("{F12}")); // an edit not yet saved
    for (const ClearWay &way : kClearWays) {
        SCOPED_TRACE(way.name);
        const std::vector<QString> editor = editorState(t);
        const std::vector<QString> memory = storedMemory(*this, 1);
        const size_t before = messages.asked.size();
        // The queued answer feeds the next message box.
        messages.answers = {platform::vbNo};
        // MessageBoxAnswer is reset to 0 first, so the check after the press shows the value this
        // press recorded.
        t.host().MessageBoxAnswer() = 0;
        t.mapping.txtLeftPhantomKeys->setFocus();
        ASSERT_TRUE(pressClear(t, way));
        // Exactly one new question per press: BoxIs then checks its title, text, icon and Yes/No
        // buttons.
        ASSERT_EQ(messages.asked.size(), before + 1);
        const auto &box = messages.asked.back();
        EXPECT_TRUE(BoxIs(box, QStringLiteral("Korvalinth - Clear Application"),
                      QStringLiteral("Are you sure you want to Clear this Application's Data?"), MsgIcon::Question, MsgButtons::YesNo));
        EXPECT_EQ(t.host().MessageBoxAnswer(), platform::vbNo);
        EXPECT_EQ(editorState(t), editor);
        EXPECT_EQ(storedMemory(*this, 1), memory);
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
    }
}

TEST_F(ProgramTest, PresetsClearYesEmptiesTheMemoryButKeepsItsReleasedFlags)
{
    // Memory 3 is active. Memory 2 is snapshotted below to show that Clear touches only the active
    // memory.
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("3"));
    frmConfiguration &t = openToolbox(*this);
    // The right-released choice is captured as code, to show Clear leaves it unchanged.
    t.optRightPedalReleased->click();
    const QString code = t.txtOptSelected->text();
    const std::vector<QString> memory2 = storedMemory(*this, 2);
    const bool released[3] = {true, false, true};
    for (const ClearWay &way : kClearWays) {
        SCOPED_TRACE(way.name);
        // Sony-1 sets two pressed flags, and the save keeps the released ones.
        setReleasedFlags(t, released);
        // Row 0 is applied first, so each pass has a non-empty memory to clear. The assertion
        // confirms it landed in memory 3.
        t.presets->cmdSetApplication_Click(0);
        ASSERT_EQ(stored(nameField(3)), QStringLiteral("Sony-1"));
        messages.answers = {platform::vbYes};
        t.mapping.txtLeftPhantomKeys->setFocus();
        ASSERT_TRUE(pressClear(t, way));
        EXPECT_EQ(t.host().MessageBoxAnswer(), platform::vbYes);
        // After Yes, the editor and memory 3 match kEmpty, while the released flags set at the top
        // of the pass stay.
        expectEditor(t, kEmpty, released);
        expectStored(*this, 3, kEmpty, released);
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
        EXPECT_EQ(t.txtOptSelected->text(), code);
        EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("3"));
        EXPECT_EQ(storedMemory(*this, 2), memory2);
    }
}

// ---- the picker -------------------------------------------------------------

TEST_F(ProgramTest, PresetsAfterChoosingMemory4InThePickerLandInMemory4)
{
    // Picker index 3 means memory 4. The click must check both pickers' fourth buttons, retitle
    // the frame, and store "4".
    frmConfiguration &t = openToolbox(*this);
    showPresetsTab(t);
    const std::vector<QString> memory1 = storedMemory(*this, 1);
    QTest::mouseClick(t.presets->optionAppToSetTo[3], Qt::LeftButton);
    EXPECT_TRUE(t.presets->optionAppToSetTo[3]->isChecked());
    EXPECT_TRUE(t.optApp[3]->isChecked());
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 4"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("4"));
    // A new installation's memory 4 holds the Inscribe preset.
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Inscribe"));

    const bool released[3] = {false, false, false};
    // Row 2 goes into memory 4, the picker's choice. Memory 1, active when the Toolbox opened,
    // stays unchanged.
    QTest::mouseClick(t.presets->cmdSetApplication[2], Qt::LeftButton);
    expectStored(*this, 4, kRows[2], released);
    EXPECT_EQ(storedMemory(*this, 1), memory1);
}

TEST_F(ProgramTest, PresetsPickerSavesTheEditsIntoTheMemoryThatWasActive)
{
    // Memory 1 is active at start. The edits below must be saved into it before the picker
    // switches to memory 5.
    frmConfiguration &t = openToolbox(*this);
    showPresetsTab(t);
    t.mapping.txtCenterPhantomKeys->setText(QStringLiteral("{F12}"));
    t.mapping.txtAssignmentName->setText(QStringLiteral("Edited"));
    QTest::mouseClick(t.presets->optionAppToSetTo[4], Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("CenterPedalMemory1")), QStringLiteral("{F12}"));
    EXPECT_EQ(stored(QStringLiteral("Memory1Name")), QStringLiteral("Edited"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("5"));
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("Eclipse"));
}

TEST_F(ProgramTest, PresetsPickerChoosingTheNumberItShowsDoesNothing)
{
    frmConfiguration &t = openToolbox(*this);
    showPresetsTab(t);
    PresetsPage &page = *t.presets;
    // Memory 3 is picked in the presets picker, then memory 1 via optApp[0]. The picker can keep
    // showing 3 while memory 1 is active.
    QTest::mouseClick(page.optionAppToSetTo[2], Qt::LeftButton);
    ASSERT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("3"));
    t.optApp[0]->click();
    ASSERT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("1"));

    // "3" again: no choice, so no save and no switch.
    setStored(QStringLiteral("CenterPedalFunction1"), QStringLiteral("behind the program's back"));
    // A click on the already-checked "3" must neither save memory 1 (the value planted in storage
    // stays) nor switch to memory 3.
    QTest::mouseClick(page.optionAppToSetTo[2], Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("1"));
    EXPECT_TRUE(t.optApp[0]->isChecked());
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 1"));
    EXPECT_EQ(stored(QStringLiteral("CenterPedalFunction1")), QStringLiteral("behind the program's back"));

    // "4" and then "3" makes memory 3 active.
    QTest::mouseClick(page.optionAppToSetTo[3], Qt::LeftButton);
    QTest::mouseClick(page.optionAppToSetTo[2], Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("3"));
    EXPECT_EQ(t.framePedalAssignments->title(), QStringLiteral("Application 3"));
    EXPECT_EQ(t.mapping.txtAssignmentName->text(), QStringLiteral("McKesson"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t.optApp[i]->isChecked(), i == 2) << i;
        EXPECT_EQ(page.optionAppToSetTo[i]->isChecked(), i == 2) << i;
    }
}

TEST_F(ProgramTest, PresetsPickerOnTheActiveMemorySavesItAndLoadsItBack)
{
    // Memory 2 is active, yet the picker starts on its first button, as the two assertions after
    // opening show.
    setStored(QStringLiteral("MemorySelection"), QStringLiteral("2"));
    frmConfiguration &t = openToolbox(*this);
    ASSERT_TRUE(t.optApp[1]->isChecked());
    ASSERT_TRUE(t.presets->optionAppToSetTo[0]->isChecked());
    showPresetsTab(t);
    t.mapping.txtCenterPhantomKeys->setText(QStringLiteral("{F12}"));
    t.mapping.chkLeftPedalReleasedRepeat->setChecked(true);
    // The mirror box starts with memory 2's stored center-pressed "{F2}". After the click it must
    // show the saved edit.
    ASSERT_EQ(t.mirror.boxes[1][1]->text(), QStringLiteral("{F2}"));

    // Picking memory 2, already active, still saves the unsaved edits to storage. It then reloads
    // them into the editor and the mirror.
    QTest::mouseClick(t.presets->optionAppToSetTo[1], Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("CenterPedalMemory2")), QStringLiteral("{F12}"));
    EXPECT_EQ(stored(QStringLiteral("LeftPedalReleasedRepeat2")), QStringLiteral("True"));
    // Loaded back as saved: the mirror shows the new row, the editor the saved memory.
    EXPECT_EQ(t.mirror.boxes[1][1]->text(), QStringLiteral("{F12}"));
    EXPECT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F12}"));
    EXPECT_TRUE(t.mapping.chkLeftPedalReleasedRepeat->isChecked());
    EXPECT_TRUE(t.optApp[1]->isChecked());
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("2"));
}

// ---- the page's layout ------------------------------------------------------

TEST_F(ProgramTest, PresetsPageBandAndPickerAsCreated)
{
    // Geometry is given in twips and converted by ui::TwRect. The band sits at the top left of
    // frameApplications0 with a #ffffc0 background.
    frmConfiguration &t = openToolbox(*this);
    PresetsPage &page = *t.presets;
    ASSERT_TRUE(page.frameApplicationToSetTo);
    EXPECT_EQ(page.frameApplicationToSetTo->parentWidget(), t.frameApplications0);
    EXPECT_EQ(page.frameApplicationToSetTo->geometry(), ui::TwRect(0, 0, 9375, 495));
    EXPECT_EQ(page.frameApplicationToSetTo->palette().color(QPalette::Window).name(), QStringLiteral("#ffffc0"));
    EXPECT_EQ(page.lblApplicationToSetTo->text(), QStringLiteral("Application"));
    EXPECT_EQ(page.lblApplicationToSetTo->geometry(), ui::TwRect(40, 120, 1095, 255));
    EXPECT_TRUE(page.lblApplicationToSetTo->alignment() & Qt::AlignRight);
    EXPECT_TRUE(page.lblApplicationToSetTo->font().bold());
    // The picker buttons step 480 twips apart from 1200: 1200, 1680, 2160, 2640, 3120, each 495
    // wide.
    const double left[5] = {1200, 1680, 2160, 2640, 3120};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QRadioButton *b = page.optionAppToSetTo[i];
        EXPECT_EQ(b->objectName(), QStringLiteral("optionAppToSetTo%1").arg(i));
        EXPECT_EQ(b->text(), QString::number(i + 1));
        EXPECT_EQ(b->parentWidget(), page.frameApplicationToSetTo);
        EXPECT_EQ(b->geometry(), ui::TwRect(left[i], 120, 495, 255));
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(b->isChecked(), i == 0);
        // All five picker buttons share pickerGroup. The next check requires it to be a different
        // group from appGroup.
        EXPECT_EQ(b->group(), page.pickerGroup);
    }
    EXPECT_NE(page.pickerGroup, t.appGroup);
}

TEST_F(ProgramTest, PresetsPageGroupFramesAndSetButtons)
{
    frmConfiguration &t = openToolbox(*this);
    showPresetsTab(t);
    PresetsPage &page = *t.presets;
    struct Frame {
        int index;
        const char *caption;
        double top, height;
    };
    // These are listed by top, not by index. For example, frame 5 sits at 2880 and frame 3 at
    // 4200, so the index order does not follow the page's order.
    const Frame frames[] = {
        {1, " Sony Digital Voice Editor", 600, 1695},
        {2, "McKesson Radiology Manager  (Medical Transcription)", 2280, 615},
        {5, "Inscribe by EMDAT  (Medical Transcription)", 2880, 1335},
        {3, "Eclipse by Advantage Software  (Court Transcription)", 4200, 855},
        {4, "SmartCAT by Cheetah International  (Court Transcription)", 5040, 615},
    };
    // Slot 0 of frameApplications stays null: the group frames use indices 1 to 5 only.
    EXPECT_EQ(page.frameApplications[0], nullptr);
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.index);
        QGroupBox *g = page.frameApplications[f.index];
        ASSERT_TRUE(g);
        EXPECT_EQ(g->objectName(), QStringLiteral("frameApplications%1").arg(f.index));
        EXPECT_EQ(g->title(), s(f.caption));
        EXPECT_TRUE(g->font().bold());
        EXPECT_EQ(g->parentWidget(), t.frameApplications0);
        EXPECT_EQ(g->geometry(), ui::TwRect(240, f.top, 8895, f.height));
    }
    struct Button {
        int frame;
        double left, top;
    };
    // Button i sits in buttons[i].frame. The first frame holds two buttons, at tops 420 and 1200.
    // Button 3 sits in frame 5 and button 4 in frame 3.
    const Button buttons[6] = {{1, 120, 420}, {1, 120, 1200}, {2, 120, 240},
                               {5, 120, 480}, {3, 120, 360},  {4, 120, 240}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QPushButton *b = page.cmdSetApplication[i];
        EXPECT_EQ(b->objectName(), QStringLiteral("cmdSetApplication%1").arg(i));
        EXPECT_EQ(b->text(), QStringLiteral("SET"));
        EXPECT_EQ(b->parentWidget(), page.frameApplications[buttons[i].frame]);
        EXPECT_EQ(b->geometry(), ui::TwRect(buttons[i].left, buttons[i].top, 735, 255));
        EXPECT_TRUE(b->font().bold());
        EXPECT_TRUE(b->isVisible());
        // Pale yellow beside the caption.
        EXPECT_EQ(b->grab().toImage().pixelColor(4, b->height() / 2).name(), QStringLiteral("#ffffc0"));
    }
}

TEST_F(ProgramTest, PresetsPageLabelsReadAsTheyShould)
{
    frmConfiguration &t = openToolbox(*this);
    showPresetsTab(t);
    PresetsPage &page = *t.presets;
    struct Label {
        int frame;
        const char *text;
        double left, top, width;
    };
    // There are 20 labels indexed as their object names. Each entry gives the frame index its
    // label belongs to, its left and top inside that frame, and its width. The height is always
    // 255 twips.
    const Label labels[20] = {
        {1, "Sony-1:  Left Pressed (Repeat) {CTRL}{RIGHT} F.FORWARD", 960, 240, 4455},
        {2, "Left Pressed {CTRL}3  F.FORWARD   Center Pressed {CTRL}2  PLAY   Right Pressed {CTRL}1  REWIND", 960,
         260, 7815},
        {1, "Sony-1:  Left Released {F11} STOP", 5760, 240, 2895},
        {1, "Sony-1:  Center Pressed {F10} PLAY", 960, 440, 4575},
        {1, "Sony-1:  Right Pressed (Repeat) {CTRL}{LEFT} REWIND", 960, 640, 4455},
        {1, "Sony-1:  Center Released {F11} STOP", 5760, 440, 2895},
        {1, "Sony-1:  Right Released {F11} STOP", 5760, 640, 2895},
        {1, "Sony-2:  Left Pressed (Repeat) {F4} F.FORWARD", 960, 960, 4455},
        {1, "Sony-2:  Center Pressed {F2} PLAY", 960, 1160, 4575},
        {1, "Sony-2:  Right Pressed (Repeat) {F3} REWIND", 960, 1360, 4455},
        {1, "Sony-2:  Left Released {F9} STOP", 5760, 960, 2895},
        {1, "Sony-2:  Center Released {F9} STOP", 5760, 1160, 2895},
        {1, "Sony-2:  Right Released {F9} STOP", 5760, 1360, 2895},
        {3, "Left Pressed (Repeat) {RIGHT}  F.FORWARD   Right Pressed (Repeat) {LEFT}  REWIND", 960, 240, 7815},
        {3, "Center Pressed {ALT}J  PLAY   Center Released {ALT}H  STOP", 960, 480, 7815},
        {4, "Center Pressed {ALT}{F1}  PLAY   Center Released {ALT}{F3}  PAUSE", 960, 260, 7815},
        {5, "Center Pressed {SHIFT}{CTRL}X  PLAY   Center Released {SHIFT}{CTRL}Q  PAUSE", 960, 480, 7815},
        {5, "Left Pressed {SHIFT}{CTRL}C  REWIND   Left Released {SHIFT}{CTRL}Q  PAUSE", 960, 240, 7815},
        {5, "Right Pressed {SHIFT}{CTRL}V  F.FORWARD   Right Released {SHIFT}{CTRL}Q  PAUSE", 960, 720, 7815},
        {5, "Set the Inscribe Menu to:  Separate Play/Pause; USB Pedal, Don't Play after Rwd/Fwd", 960, 1000, 7815},
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        QLabel *l = page.lblApplicationKeyStrokes[i];
        ASSERT_TRUE(l);
        EXPECT_EQ(l->objectName(), QStringLiteral("lblApplicationKeyStrokes%1").arg(i));
        EXPECT_EQ(l->text(), s(labels[i].text));
        EXPECT_EQ(l->textFormat(), Qt::PlainText); // the double blanks stay
        EXPECT_EQ(l->parentWidget(), page.frameApplications[labels[i].frame]);
        EXPECT_EQ(l->geometry(), ui::TwRect(labels[i].left, labels[i].top, labels[i].width, 255));
        EXPECT_FALSE(l->font().bold());
        // Only the last label, index 19, is drawn in red. Every other label must use another text
        // color.
        EXPECT_EQ(l->palette().color(QPalette::WindowText) == QColor(Qt::red), i == 19);
        // Every label shows its whole text on its one line.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
    }
}
