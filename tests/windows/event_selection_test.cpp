// The Toolbox's pedal-event selection: option buttons, clicks in the sequence
// boxes, clearing by double-click.
#include "ProgramFixture.h"

#include "toolbox/OnScreenKeyboard.h"
#include "toolbox/PedalEventSelection.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <vector>

using controller::Program;

namespace {

// Each row ties a one-letter event code to the Toolbox's option button and the mapping's sequence
// box, held as pointers to members. option() and sequence() resolve a row against one particular
// Toolbox, so a single table can drive every test for every event.
struct EventRow {
    const char *code;
    QRadioButton *frmConfiguration::*option;
    QLineEdit *memories::ActiveMapping::*sequence;
};

// The order is relied on by index throughout: 0 is left pressed, the event the Toolbox starts on,
// and 5 is right released. Upper-case codes are the pressed events and lower-case codes the
// released ones.
const EventRow kEvents[] = {
    {"L", &frmConfiguration::optLeftPedalPressed, &memories::ActiveMapping::txtLeftPhantomKeys},
    {"l", &frmConfiguration::optLeftPedaReleased, &memories::ActiveMapping::txtLeftPhantomKeysReleased},
    {"C", &frmConfiguration::optCenterPedalPressed, &memories::ActiveMapping::txtCenterPhantomKeys},
    {"c", &frmConfiguration::optCenterPedaReleased, &memories::ActiveMapping::txtCenterPhantomKeysReleased},
    {"R", &frmConfiguration::optRightPedalPressed, &memories::ActiveMapping::txtRightPhantomKeys},
    {"r", &frmConfiguration::optRightPedalReleased, &memories::ActiveMapping::txtRightPhantomKeysReleased},
};

// Each test opens the Toolbox once and then works on the same frmConfiguration reference, even
// across a close and a reopen.
class EventSelectionTest : public ProgramTest {
protected:
    // The pedal is answered at device 255 before the start so that the hand-over finds one. The
    // Toolbox is then opened through the main window's button, the same path a user takes.
    frmConfiguration &openToolbox()
    {
        pedalAt(255);
        Program &p = startAndHandOver();
        p.Main().cmdToolbox_Click();
        return p.Configuration();
    }
    // Applies the row's member pointer to this Toolbox; the sequence boxes are members of the
    // mapping, so sequence() goes through t.mapping.
    QRadioButton *option(frmConfiguration &t, const EventRow &e) { return t.*e.option; }
    QLineEdit *sequence(frmConfiguration &t, const EventRow &e) { return t.mapping.*e.sequence; }
    // A click on the option button's circle.
    void clickOption(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    // What a real double-click delivers: press, release, double-click, release.
    void doubleClick(QWidget *w)
    {
        // mouseDClick alone would skip the first click. The press and release before it let
        // whatever reacts to a single click, such as selecting the box's event, run as well.
        QTest::mousePress(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton);
        QTest::mouseDClick(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton);
    }
    // One of the switched keys; disabled keys show whether EnableAllKeys ran.
    bool keysEnabled(frmConfiguration &t) { return t.keyboard->key(QStringLiteral("cmdQ"))->isEnabled(); }
    // The check holds only when e is an element of kEvents itself, because exactly-one-checked is
    // decided by comparing addresses (&other == &e).
    void expectSelected(frmConfiguration &t, const EventRow &e)
    {
        EXPECT_EQ(t.txtOptSelected->text(), QString::fromLatin1(e.code));
        for (const EventRow &other : kEvents)
            EXPECT_EQ(option(t, other)->isChecked(), &other == &e) << other.code;
    }
};

} // namespace

// This first test checks the starting state: code "L", its option checked, and none of the
// keyboard's keys disabled.
TEST_F(EventSelectionTest, TheWindowStartsOnLeftPressedWithEveryKeyEnabled)
{
    frmConfiguration &t = openToolbox();
    expectSelected(t, kEvents[0]);
    for (const auto &[name, b] : t.keyboard->keys())
        EXPECT_TRUE(b->isEnabled()) << name.toStdString();
}

TEST_F(EventSelectionTest, AnOptionButtonSetsTheCodeAndFocusesItsBox)
{
    frmConfiguration &t = openToolbox();
    // The order visits all six events and never repeats the previous one. Since the window starts
    // on 0, every click changes the code, so the keys are expected to come back enabled each time.
    for (int i : {3, 4, 1, 5, 2, 0}) {
        const EventRow &e = kEvents[i];
        SCOPED_TRACE(e.code);
        // Disabling the keys and parking the focus first makes the checks below show what the
        // click itself did.
        t.DisableAllKeys();
        t.txtFocus->setFocus();
        clickOption(option(t, e));
        expectSelected(t, e);
        EXPECT_TRUE(keysEnabled(t)); // the code changed
        EXPECT_EQ(t.focusWidget(), sequence(t, e));
    }
}

// Choosing the event that is already selected must neither re-enable the keys nor change the code.
TEST_F(EventSelectionTest, AnOptionClickForTheSelectedEventOnlyMovesTheFocus)
{
    frmConfiguration &t = openToolbox();
    // This selects center released, which is row 3 of kEvents.
    clickOption(t.optCenterPedaReleased);
    t.DisableAllKeys();
    t.txtFocus->setFocus();
    // This calls the handler directly with index 3, the same event that is already selected; the
    // expectations below take the index in kEvents order.
    t.eventSelection->optionClick(3);
    expectSelected(t, kEvents[3]);
    // The code did not change, so EnableAllKeys was not run and the disabled keys stay disabled.
    EXPECT_FALSE(keysEnabled(t));
    EXPECT_EQ(t.focusWidget(), t.mapping.txtCenterPhantomKeysReleased);
    // The keys are enabled again so the window is left as the other tests expect it.
    t.EnableAllKeys();
}

TEST_F(EventSelectionTest, AClickInASequenceBoxSelectsItsEvent)
{
    frmConfiguration &t = openToolbox();
    struct Case {
        int from, to;
    };
    // The first six pairs form a cycle in which every event is a target once. {0,0} and {3,3}
    // click into the box of the event that is already selected.
    const Case cases[] = {{0, 5}, {5, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 0}, {3, 3}};
    for (const Case &c : cases) {
        const EventRow &from = kEvents[c.from], &to = kEvents[c.to];
        SCOPED_TRACE(std::string(from.code) + " -> " + to.code);
        clickOption(option(t, from));
        // An ASSERT here stops a case whose starting event could not be set, instead of letting it
        // report misleading results.
        ASSERT_EQ(t.txtOptSelected->text(), QString::fromLatin1(from.code));
        t.DisableAllKeys();
        // A plain left click at the box's centre, not on an option button.
        QTest::mouseClick(sequence(t, to), Qt::LeftButton);
        expectSelected(t, to);
        // A click in the selected event's box does nothing at all.
        EXPECT_EQ(keysEnabled(t), c.from != c.to);
        // The focus ends in the clicked box whether or not the event changed.
        EXPECT_EQ(t.focusWidget(), sequence(t, to));
        t.EnableAllKeys();
    }
}

TEST_F(EventSelectionTest, OtherBoxesAndKeyboardFocusLeaveTheSelectionAlone)
{
    frmConfiguration &t = openToolbox();
    clickOption(t.optRightPedalPressed);
    auto &m = t.mapping;
    // Function descriptions, the name box and a repeat check box are none of the six sequence
    // boxes, so clicks on them must keep the right-pressed selection.
    for (QWidget *w : std::vector<QWidget *>{m.txtLeftPhantomKeysFunction, m.txtCenterPhantomKeysFunctionReleased,
                                             m.txtAssignmentName, m.chkLeftPedalPressedRepeat})
        QTest::mouseClick(w, Qt::LeftButton);
    // Moving into a sequence box by the keyboard, or a right click, is no click.
    m.txtLeftPhantomKeysReleased->setFocus(Qt::TabFocusReason);
    // A right click on a sequence box does not count as a selecting click.
    QTest::mouseClick(m.txtCenterPhantomKeys, Qt::RightButton);
    // kEvents[4] is "R", the event chosen above.
    expectSelected(t, kEvents[4]);
    // The keys still write to the selected event's box, not to the focused one.
    const QString before = m.txtRightPhantomKeys->text();
    m.txtLeftPhantomKeysReleased->setFocus(Qt::TabFocusReason);
    // Home is pressed while the left-released box has the focus, yet its token goes to the
    // right-pressed box because the selected code decides the target.
    QTest::mouseClick(t.keyboard->key(QStringLiteral("cmdHome")), Qt::LeftButton);
    EXPECT_EQ(m.txtRightPhantomKeys->text(), before + QStringLiteral("{HOME}"));
}

TEST_F(EventSelectionTest, ADoubleClickEmptiesExactlyThatBox)
{
    frmConfiguration &t = openToolbox();
    auto &m = t.mapping;
    struct Case {
        QLineEdit *box;
        // The name box and the six function boxes have no event, so double-clicking them leaves
        // the selection on left pressed.
        const char *selects; // nullptr: the selection stays on left pressed
    };
    const Case cases[] = {
        {m.txtLeftPhantomKeys, "L"},
        {m.txtCenterPhantomKeysReleased, "c"},
        {m.txtRightPhantomKeys, "R"},
        {m.txtLeftPhantomKeysReleased, "l"},
        {m.txtCenterPhantomKeys, "C"},
        {m.txtRightPhantomKeysReleased, "r"},
        {m.txtAssignmentName, nullptr},
        {m.txtLeftPhantomKeysFunction, nullptr},
        {m.txtCenterPhantomKeysFunction, nullptr},
        {m.txtRightPhantomKeysFunction, nullptr},
        {m.txtLeftPhantomKeysFunctionReleased, nullptr},
        {m.txtCenterPhantomKeysFunctionReleased, nullptr},
        {m.txtRightPhantomKeysFunctionReleased, nullptr},
    };
    // texts() covers every text box of the mapping; each one gets the same marker text so that any
    // box emptied by mistake shows up.
    const auto texts = m.texts();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        // Each case resets to left pressed, which is what the nullptr cases then expect.
        clickOption(t.optLeftPedalPressed);
        for (QLineEdit *b : texts)
            b->setText(QStringLiteral("text"));
        doubleClick(c.box);
        for (QLineEdit *b : texts)
            EXPECT_EQ(b->text(), b == c.box ? QString() : QStringLiteral("text")) << b->objectName().toStdString();
        // A null code falls back to "L", the selection set at the top of the loop.
        const char *code = c.selects ? c.selects : "L";
        // The codes are unique, so expectSelected runs exactly once for each case.
        for (const EventRow &e : kEvents)
            if (QString::fromLatin1(e.code) == QString::fromLatin1(code))
                expectSelected(t, e);
    }
}

// Emptying boxes by double-click must reach the database at the close like any other edit.
TEST_F(EventSelectionTest, AnEmptiedNameIsSavedAtTheClose)
{
    frmConfiguration &t = openToolbox();
    doubleClick(t.mapping.txtAssignmentName);
    doubleClick(t.mapping.txtCenterPhantomKeysFunction);
    t.mnuClose_Click();
    EXPECT_EQ(stored(QStringLiteral("Memory1Name")), QString());
    EXPECT_EQ(stored(QStringLiteral("CenterPedalFunction1")), QString());
    // A box that was not touched keeps the sequence it already had in storage.
    EXPECT_EQ(stored(QStringLiteral("LeftPedalMemory1")), QStringLiteral("{CTRL}{RIGHT}"));
}

TEST_F(EventSelectionTest, TheSelectionSurvivesCloseAndReopen)
{
    frmConfiguration &t = openToolbox();
    // A click in the right-released box selects "r" without using its option button.
    QTest::mouseClick(t.mapping.txtRightPhantomKeysReleased, Qt::LeftButton);
    t.mnuClose_Click();
    // Reopening goes through the main window's button again; t is still the same window.
    program->Main().cmdToolbox_Click();
    // kEvents[5] is "r", the selection made before the close.
    expectSelected(t, kEvents[5]);
    // The activation focuses the first box and changes no selection.
    EXPECT_EQ(t.focusWidget(), t.mapping.txtLeftPhantomKeys);
    const QString before = t.mapping.txtRightPhantomKeysReleased->text();
    // Enter is appended to the right-released box even though the first box has the focus.
    QTest::mouseClick(t.keyboard->key(QStringLiteral("cmdEnter")), Qt::LeftButton);
    EXPECT_EQ(t.mapping.txtRightPhantomKeysReleased->text(), before + QStringLiteral("{ENTER}"));
}

TEST_F(EventSelectionTest, ArrowKeysChooseTheNextEventAndItsBoxGetsTheFocus)
{
    frmConfiguration &t = openToolbox();
    // Focus changes are only tracked for an active window, so without this focusWidget() would not
    // follow setFocus.
    QApplication::setActiveWindow(&t);
    QRadioButton *first = option(t, kEvents[0]);
    first->setFocus();
    ASSERT_EQ(t.focusWidget(), first);
    // The Down arrow on a checked option button moves the check to the next button in the group.
    QTest::keyClick(first, Qt::Key_Down);
    // Events posted by the key press are handled before the checks run.
    QApplication::processEvents();
    // Row 1, left released, comes after row 0 in the button order.
    const EventRow &next = kEvents[1];
    expectSelected(t, next);
    EXPECT_EQ(t.focusWidget(), sequence(t, next));
}
