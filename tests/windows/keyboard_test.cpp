// The Toolbox's on-screen keyboard: tokens, the append step, the character
// toggle, the switched keys and the layout.
#include "ProgramFixture.h"

#include "engine/PedalEngine.h"
#include "toolbox/OnScreenKeyboard.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <vector>

using controller::Program;

namespace {

// Each row describes one key. Braced tokens name special keys or escape characters that have a
// meaning of their own: "%" in the alternate state appends "{%}", and "[" appends "{[}". Letters
// read upper case normally and lower case in the alternate state.
struct KeyDef {
    const char *name;
    const char *caption;    // normal caption, as it reads
    const char *token;      // normal token
    const char *altCaption; // nullptr: a single-definition key
    const char *altToken;
};

// All 91 keys as the user sees and uses them.
const KeyDef kKeys[] = {
    {"cmdEsc", "Esc", "{ESC}", nullptr, nullptr},
    {"cmdF1", "F1", "{F1}", nullptr, nullptr},
    {"cmdF2", "F2", "{F2}", nullptr, nullptr},
    {"cmdF3", "F3", "{F3}", nullptr, nullptr},
    {"cmdF4", "F4", "{F4}", nullptr, nullptr},
    {"cmdF5", "F5", "{F5}", nullptr, nullptr},
    {"cmdF6", "F6", "{F6}", nullptr, nullptr},
    {"cmdF7", "F7", "{F7}", nullptr, nullptr},
    {"cmdF8", "F8", "{F8}", nullptr, nullptr},
    {"cmdF9", "F9", "{F9}", nullptr, nullptr},
    {"cmdF10", "F10", "{F10}", nullptr, nullptr},
    {"cmdF11", "F11", "{F11}", nullptr, nullptr},
    {"cmdF12", "F12", "{F12}", nullptr, nullptr},
    {"cmdF13", "F13", "{F13}", nullptr, nullptr},
    {"cmdF14", "F14", "{F14}", nullptr, nullptr},
    {"cmdF15", "F15", "{F15}", nullptr, nullptr},
    {"cmdF16", "F16", "{F16}", nullptr, nullptr},
    {"cmdPrintScreen", "Print Screen", "{PRTSC}", nullptr, nullptr},
    {"cmdBackspace", "Backspace", "{BKSP}", nullptr, nullptr},
    {"cmdNumLock", "Num Lock", "{NUMLOCK}", nullptr, nullptr},
    {"cmdScrollLock", "Scroll Lock", "{SCROLLLOCK}", nullptr, nullptr},
    {"cmdTab", "Tab", "{TAB}", nullptr, nullptr},
    {"cmdBreak", "Break", "{BREAK}", nullptr, nullptr},
    {"cmdInsert", "Insert", "{INS}", nullptr, nullptr},
    {"cmdHome", "Home", "{HOME}", nullptr, nullptr},
    {"cmdCapsLock", "Caps", "{CAPSLOCK}", nullptr, nullptr},
    {"cmdApostrophe", "'", "'", nullptr, nullptr},
    {"cmdEnter", "Enter", "{ENTER}", nullptr, nullptr},
    {"cmdHelp", "Help", "{HELP}", nullptr, nullptr},
    {"cmdDelete", "Delete", "{DEL}", nullptr, nullptr},
    {"cmdEnd", "End", "{END}", nullptr, nullptr},
    {"cmdShift", "Shift", "{SHIFT}", nullptr, nullptr},
    {"cmdShift1", "Shift", "{SHIFT}", nullptr, nullptr},
    {"cmdLeftArrow", "Left", "{LEFT}", nullptr, nullptr},
    {"cmdRightArrow", "Right", "{RIGHT}", nullptr, nullptr},
    {"cmdPageUp", "Page Up", "{PGUP}", nullptr, nullptr},
    {"cmdCtrl", "Ctrl", "{CTRL}", nullptr, nullptr},
    {"cmdAlt", "Alt", "{ALT}", nullptr, nullptr},
    {"cmdSpace", "Space", "{SPACE}", nullptr, nullptr},
    {"cmdAlt1", "Alt", "{ALT}", nullptr, nullptr},
    {"cmdCtrl1", "Ctrl", "{CTRL}", nullptr, nullptr},
    {"cmdUpArrow", "Up", "{UP}", nullptr, nullptr},
    {"cmdDownArrow", "Down", "{DOWN}", nullptr, nullptr},
    {"cmdPageDown", "Page Down", "{PGDN}", nullptr, nullptr},
    {"cmdPause", "Pause", "{PAUSE}", nullptr, nullptr},

    {"cmdAccent", "`", "`", "~", "{~}"},
    {"cmd1", "1", "1", "!", "!"},
    {"cmd2", "2", "2", "@", "@"},
    {"cmd3", "3", "3", "#", "#"},
    {"cmd4", "4", "4", "$", "$"},
    {"cmd5", "5", "5", "%", "{%}"},
    {"cmd6", "6", "6", "^", "{^}"},
    {"cmd7", "7", "7", "&", "&"},
    {"cmd8", "8", "8", "*", "*"},
    {"cmd9", "9", "9", "(", "{(}"},
    {"cmd0", "0", "0", ")", "{)}"},
    {"cmdMinus", "-", "-", "_", "_"},
    {"cmdEqual", "=", "=", "+", "{+}"},
    {"cmdLeftBrace", "[", "{[}", "{", "{{}"},
    {"cmdRightBrace", "]", "{]}", "}", "{}}"},
    {"cmdBackSlash", "\\", "\\", "|", "|"},
    {"cmdSemicolon", ";", ";", ":", ":"},
    {"cmdComma", ",", ",", "<", "<"},
    {"cmdPeriod", ".", ".", ">", ">"},
    {"cmdForwardSlash", "/", "/", "?", "?"},
    {"cmdA", "A", "A", "a", "a"}, {"cmdB", "B", "B", "b", "b"}, {"cmdC", "C", "C", "c", "c"},
    {"cmdD", "D", "D", "d", "d"}, {"cmdE", "E", "E", "e", "e"}, {"cmdF", "F", "F", "f", "f"},
    {"cmdG", "G", "G", "g", "g"}, {"cmdH", "H", "H", "h", "h"}, {"cmdI", "I", "I", "i", "i"},
    {"cmdJ", "J", "J", "j", "j"}, {"cmdK", "K", "K", "k", "k"}, {"cmdL", "L", "L", "l", "l"},
    {"cmdM", "M", "M", "m", "m"}, {"cmdN", "N", "N", "n", "n"}, {"cmdO", "O", "O", "o", "o"},
    {"cmdP", "P", "P", "p", "p"}, {"cmdQ", "Q", "Q", "q", "q"}, {"cmdR", "R", "R", "r", "r"},
    {"cmdS", "S", "S", "s", "s"}, {"cmdT", "T", "T", "t", "t"}, {"cmdU", "U", "U", "u", "u"},
    {"cmdV", "V", "V", "v", "v"}, {"cmdW", "W", "W", "w", "w"}, {"cmdX", "X", "X", "x", "x"},
    {"cmdY", "Y", "Y", "y", "y"}, {"cmdZ", "Z", "Z", "z", "z"},
};

// Converts as Latin-1; every literal in this file is plain ASCII.
QString s(const char *text) { return QString::fromLatin1(text); }

// What a caption reads as on the button ("&&" is drawn as one "&").
QString reads(const QPushButton *b)
{
    // A button's text uses "&" to mark a mnemonic, so a literal ampersand is stored as "&&". In
    // the alternate state cmd7 holds "&&", and reads() returns "&", which is what the user sees.
    QString text = b->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}

// The fixture adds key lookup by name and the six sequence boxes to the common program setup.
class KeyboardTest : public ProgramTest {
protected:
    // This is the same way into the Toolbox as in the event-selection tests: a pedal at device
    // 255, the hand-over, then the main window's button.
    frmConfiguration &openToolbox()
    {
        pedalAt(255);
        Program &p = startAndHandOver();
        p.Main().cmdToolbox_Click();
        return p.Configuration();
    }
    // EXPECT rather than ASSERT, so a missing key is reported while the remaining keys are still
    // checked. Callers skip a null result instead of clicking it.
    QPushButton *key(frmConfiguration &t, const char *name)
    {
        QPushButton *b = t.keyboard->key(s(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    void press(frmConfiguration &t, const char *name)
    {
        if (QPushButton *b = key(t, name))
            QTest::mouseClick(b, Qt::LeftButton);
    }
    // The order is pressed L, C, R and then released l, c, r; the box indices in
    // TheCodePicksTheBox cases count in this order.
    std::vector<QLineEdit *> sequenceBoxes(frmConfiguration &t)
    {
        const auto &m = t.mapping;
        return {m.txtLeftPhantomKeys,         m.txtCenterPhantomKeys,         m.txtRightPhantomKeys,
                m.txtLeftPhantomKeysReleased, m.txtCenterPhantomKeysReleased, m.txtRightPhantomKeysReleased};
    }
};

} // namespace

// The test covers every key in both states, checking its caption, its enabled state, the token it
// appends and where the focus goes afterwards.
TEST_F(KeyboardTest, EveryKeyShowsAndAppendsItsTokenInBothStates)
{
    frmConfiguration &t = openToolbox();
    // Equal sizes, together with the lookup of each table name below, show the keyboard has no key
    // outside the table.
    EXPECT_EQ(t.keyboard->keys().size(), std::size(kKeys));
    // With "L" selected, every click below appends to the left-pressed box.
    ASSERT_EQ(t.txtOptSelected->text(), QStringLiteral("L"));
    QLineEdit *box = t.mapping.txtLeftPhantomKeys;
    // This is a reference into the program, so assigning "<before>" plants a marker that only a
    // click writing CurrentKeyStroke will replace.
    QString &current = program->CurrentKeyStroke();
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "normal");
        // The first pass starts in the normal state; the toggle at the end of each pass moves the
        // second pass into the alternate state.
        ASSERT_EQ(program->AlternateCharacters(), alternate);
        for (const KeyDef &k : kKeys) {
            SCOPED_TRACE(k.name);
            QPushButton *b = key(t, k.name);
            if (!b)
                continue;
            // A single-definition key reads and appends the same in both passes.
            const bool dual = k.altCaption != nullptr;
            const QString caption = s(alternate && dual ? k.altCaption : k.caption);
            const QString token = s(alternate && dual ? k.altToken : k.token);
            EXPECT_EQ(reads(b), caption);
            EXPECT_TRUE(b->isEnabled());
            // The box is emptied before each click so its text equals exactly the one token
            // appended.
            box->setText(QString());
            current = QStringLiteral("<before>");
            // The focus sits in the centre box on purpose, to show that the target is chosen by
            // the code and not by the focus.
            t.mapping.txtCenterPhantomKeys->setFocus();
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(box->text(), token);
            // Only the dual-definition keys go through CurrentKeyStroke.
            EXPECT_EQ(current, dual ? token : QStringLiteral("<before>"));
            // After every key click the focus is parked on txtFocus.
            EXPECT_EQ(t.focusWidget(), t.txtFocus);
        }
        // Two toggles in total leave the program back in the normal state when the test ends.
        t.keyboard->cmdCharacterToggle->click();
    }
}

// Only the exact one-letter code names a target; anything else, including an empty code, leaves
// every box as it was.
TEST_F(KeyboardTest, TheCodePicksTheBoxAndAnyOtherTextAppendsNothing)
{
    frmConfiguration &t = openToolbox();
    const auto boxes = sequenceBoxes(t);
    struct Case {
        const char *code;
        int box; // index into boxes, -1: none
    };
    // The code is compared whole: padding ("L ", " L"), doubling ("LL"), an unknown letter or two
    // codes together ("Lc") select no box, and neither does an empty code.
    const Case cases[] = {{"L", 0}, {"C", 1}, {"R", 2}, {"l", 3}, {"c", 4}, {"r", 5},
                          {"", -1}, {"L ", -1}, {"LL", -1}, {" L", -1}, {"x", -1}, {"Lc", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        for (QLineEdit *b : boxes)
            b->setText(QStringLiteral("old"));
        // Setting the code text directly bypasses the option buttons, so texts the buttons never
        // produce can be tried.
        t.txtOptSelected->setText(s(c.code));
        t.mapping.txtRightPhantomKeys->setFocus();
        press(t, "cmdEnd");
        for (int i = 0; i < int(boxes.size()); ++i)
            EXPECT_EQ(boxes[i]->text(), i == c.box ? QStringLiteral("old{END}") : QStringLiteral("old")) << i;
        // Pressing a key never rewrites the code.
        EXPECT_EQ(t.txtOptSelected->text(), s(c.code));
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
    }
}

// Each press appends its token after whatever the box already holds, in the order pressed.
TEST_F(KeyboardTest, TokensFollowEachOtherAtTheEndOfTheBox)
{
    frmConfiguration &t = openToolbox();
    t.txtOptSelected->setText(QStringLiteral("R"));
    QLineEdit *box = t.mapping.txtRightPhantomKeys;
    box->setText(QStringLiteral("{F1}"));
    // Caret and selection play no part.
    box->setFocus();
    box->setCursorPosition(0);
    box->setSelection(0, 2);
    // Both Shift keys append {SHIFT}, and repeats are kept, so the expected text holds {SHIFT}
    // three times.
    for (const char *name : {"cmdShift", "cmdCtrl", "cmdF9", "cmdShift1", "cmdShift", "cmdSpace", "cmdApostrophe"})
        press(t, name);
    EXPECT_EQ(box->text(), QStringLiteral("{F1}{SHIFT}{CTRL}{F9}{SHIFT}{SHIFT}{SPACE}'"));
}

// A token that does not fit is cut to the characters that still fit rather than rejected.
TEST_F(KeyboardTest, AFullBoxCutsTheTokenToWhatFits)
{
    frmConfiguration &t = openToolbox();
    QLineEdit *box = t.mapping.txtLeftPhantomKeys;
    // Every case is traced against this limit of 100 characters.
    ASSERT_EQ(box->maxLength(), 100);
    struct Case {
        int length;
        const char *key;
        const char *tail; // what follows the old text
    };
    // With 97 characters, only 3 of the 5 in "{TAB}" fit, giving "{TA". With 95, all 5 fit. With
    // 99, the one-character "'" fits, but only "{" of "{[}" does. With 100, nothing is appended.
    const Case cases[] = {
        {97, "cmdTab", "{TA"},    {95, "cmdTab", "{TAB}"}, {99, "cmdApostrophe", "'"},
        {99, "cmdLeftBrace", "{"}, {100, "cmdA", ""},       {100, "cmdScrollLock", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.key);
        // A run of c.length copies of 'x' as the old text.
        const QString old(c.length, u'x');
        box->setText(old);
        box->setFocus();
        press(t, c.key);
        EXPECT_EQ(box->text(), old + s(c.tail));
        // The box never holds more than its limit, whatever the token's length.
        EXPECT_LE(box->text().size(), 100);
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
    }
}

// The toggle changes captions but never text already in the boxes.
TEST_F(KeyboardTest, ToggleSwitchesTheCaptionsAndLeavesComposedTextAlone)
{
    frmConfiguration &t = openToolbox();
    OnScreenKeyboard &k = *t.keyboard;
    EXPECT_FALSE(program->AlternateCharacters());
    QLineEdit *box = t.mapping.txtLeftPhantomKeys;
    box->setText(QString());
    // In the normal state cmdA appends upper-case "A".
    press(t, "cmdA");
    EXPECT_EQ(box->text(), QStringLiteral("A"));

    const QString toggleTip = QStringLiteral(
        "Shift A-Z from upper to lower case and most other dual definition keys to their alternate character");
    struct Step {
        bool alternate;
        const char *a, *zero, *one, *seven, *f1;
    };
    // The first click goes to the alternate state (A to a, 0 to ")", 1 to "!", 7 to "&"); the
    // second comes back. F1 has a single definition and reads "F1" both times.
    const Step steps[] = {{true, "a", ")", "!", "&", "F1"}, {false, "A", "0", "1", "7", "F1"}};
    for (const Step &st : steps) {
        SCOPED_TRACE(st.alternate);
        box->setFocus();
        k.cmdCharacterToggle->click();
        EXPECT_EQ(program->AlternateCharacters(), st.alternate);
        EXPECT_EQ(reads(key(t, "cmdA")), s(st.a));
        EXPECT_EQ(reads(key(t, "cmd0")), s(st.zero));
        EXPECT_EQ(reads(key(t, "cmd1")), s(st.one));
        EXPECT_EQ(reads(key(t, "cmd7")), s(st.seven));
        EXPECT_EQ(reads(key(t, "cmdF1")), s(st.f1));
        // The toggle's own caption and tool tip are the same in both states.
        EXPECT_EQ(k.cmdCharacterToggle->text(), QStringLiteral("Toggle Numeric Keys"));
        EXPECT_EQ(k.cmdCharacterToggle->toolTip(), toggleTip);
        // The "A" appended before the toggles stays as it was.
        EXPECT_EQ(box->text(), QStringLiteral("A"));
        // Clicking the toggle also parks the focus on txtFocus, even though the box had it.
        EXPECT_EQ(t.focusWidget(), t.txtFocus);
    }
}

// The alternate ampersand needs the "&&" escape on the button, but the token appended is a single
// "&".
TEST_F(KeyboardTest, TheAmpersandIsDrawnAsItselfAndAppendedAsItself)
{
    frmConfiguration &t = openToolbox();
    // One toggle puts cmd7 in its alternate state.
    t.keyboard->cmdCharacterToggle->click();
    QPushButton *seven = key(t, "cmd7");
    EXPECT_EQ(seven->text(), QStringLiteral("&&"));
    // Because of the doubled ampersand the caption defines no mnemonic, so the button gets no
    // shortcut.
    EXPECT_TRUE(seven->shortcut().isEmpty());
    t.mapping.txtLeftPhantomKeys->setText(QString());
    press(t, "cmd7");
    EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), QStringLiteral("&"));
}

TEST_F(KeyboardTest, TheStateAndTheCodeSurviveCloseAndReopen)
{
    frmConfiguration &t = openToolbox();
    // Setting the check directly, with no click, still sets the code to "r".
    t.optRightPedalReleased->setChecked(true);
    t.keyboard->cmdCharacterToggle->click();
    // Closing and reopening through the main window must keep both the alternate state and the
    // code.
    t.mnuClose_Click();
    program->Main().cmdToolbox_Click();
    // The activation reloads the editor and focuses the first box; the code stays.
    EXPECT_EQ(t.focusWidget(), t.mapping.txtLeftPhantomKeys);
    EXPECT_TRUE(program->AlternateCharacters());
    EXPECT_EQ(t.txtOptSelected->text(), QStringLiteral("r"));
    // cmd0 still shows its alternate caption ")" after the reopen.
    EXPECT_EQ(reads(key(t, "cmd0")), QStringLiteral(")"));
    const QString left = t.mapping.txtLeftPhantomKeys->text();
    const QString before = t.mapping.txtRightPhantomKeysReleased->text();
    press(t, "cmd0");
    press(t, "cmdQ");
    // In the alternate state cmd0 appends the escaped "{)}" and cmdQ appends "q", both to the
    // right-released box selected by "r"; the left box, which has the focus, stays unchanged.
    EXPECT_EQ(t.mapping.txtRightPhantomKeysReleased->text(), before + QStringLiteral("{)}q"));
    EXPECT_EQ(t.mapping.txtLeftPhantomKeys->text(), left);
    // CurrentKeyStroke holds the last dual-definition key pressed.
    EXPECT_EQ(program->CurrentKeyStroke(), QStringLiteral("q"));
}

TEST_F(KeyboardTest, EnableAndDisableSwitchTheFiftyFourKeysInTheirOrder)
{
    frmConfiguration &t = openToolbox();
    OnScreenKeyboard &k = *t.keyboard;

    // Records enable changes, in the order they happen.
    struct Recorder : QObject {
        // Object names are recorded in the order the EnabledChange events arrive.
        std::vector<QString> changed;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::EnabledChange)
                changed.push_back(o->objectName());
            // Returning false passes each event on, so the buttons still handle it.
            return false;
        }
    } recorder;
    std::vector<QPushButton *> all;
    for (const auto &[name, b] : k.keys())
        all.push_back(b);
    // The toggle and the clear-data button are watched too, so that they can be shown to stay
    // untouched.
    all.insert(all.end(), {k.cmdCharacterToggle, k.cmdClearApplicationData});
    for (QPushButton *b : all) {
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        b->installEventFilter(&recorder);
    }

    // The expected order is digits 0 to 9, then F1 to F12, then A to Z, then the two Shift, two
    // Ctrl and two Alt keys: 10 + 12 + 26 + 6 = 54.
    std::vector<QString> expected;
    for (int n = 0; n <= 9; ++n)
        expected.push_back(QStringLiteral("cmd%1").arg(n));
    for (int n = 1; n <= 12; ++n)
        expected.push_back(QStringLiteral("cmdF%1").arg(n));
    for (char c = 'A'; c <= 'Z'; ++c)
        expected.push_back(QStringLiteral("cmd") + QChar::fromLatin1(c));
    for (const char *name : {"cmdShift", "cmdShift1", "cmdCtrl", "cmdCtrl1", "cmdAlt", "cmdAlt1"})
        expected.push_back(s(name));
    ASSERT_EQ(expected.size(), 54u);

    for (bool enable : {false, true}) {
        SCOPED_TRACE(enable);
        recorder.changed.clear();
        if (enable)
            t.EnableAllKeys();
        else
            t.DisableAllKeys();
        // Both directions must switch the keys in exactly this order, with no other button
        // changing.
        EXPECT_EQ(recorder.changed, expected);
        for (QPushButton *b : all) {
            const bool listed = std::find(expected.begin(), expected.end(), b->objectName()) != expected.end();
            // Keys outside the list, such as F13 to F16, the toggle and the clear-data button,
            // stay enabled even after DisableAllKeys.
            EXPECT_EQ(b->isEnabled(), enable || !listed) << b->objectName().toStdString();
        }
    }
    // Enabling enabled keys changes nothing.
    recorder.changed.clear();
    // Calling EnableAllKeys on keys that are already enabled must produce no EnabledChange events
    // at all.
    t.EnableAllKeys();
    EXPECT_TRUE(recorder.changed.empty());
}

TEST_F(KeyboardTest, LayoutPlacesSizesColoursAndFonts)
{
    frmConfiguration &t = openToolbox();
    OnScreenKeyboard &k = *t.keyboard;
    // The palette's button colour is the expected fill for keys whose case gives no colour.
    const QString face = QApplication::palette().color(QPalette::Button).name();
    struct Case {
        const char *name;
        // Positions and widths are in twips; every key is 255 twips high, as the loop below
        // checks.
        double left, top, width;
        const char *colour; // nullptr: button face
        double points;
    };
    const Case cases[] = {
        {"cmdEsc", 120, 240, 375, "#ffffc0", 6.75},
        {"cmdF1", 600, 240, 375, "#c0ffc0", 6.75},
        {"cmdF16", 7800, 240, 375, "#c0ffc0", 6.75},
        {"cmdPrintScreen", 8280, 240, 975, "#c0ffc0", 6.75},
        {"cmdAccent", 120, 600, 375, "#ffffc0", 6.75},
        {"cmd0", 4920, 600, 375, "#ffffc0", 6.75},
        {"cmdEqual", 5880, 600, 375, "#ffffc0", 6.75},
        {"cmdScrollLock", 8400, 600, 855, "#c0ffc0", 6.75},
        {"cmdTab", 120, 960, 615, "#ffffc0", 8.25},
        {"cmdQ", 840, 960, 375, nullptr, 6.75},
        {"cmdBackSlash", 6600, 960, 375, nullptr, 6.75},
        {"cmdHome", 8640, 960, 615, "#c0ffc0", 6.75},
        {"cmdCapsLock", 120, 1320, 735, "#ffffc0", 8.25},
        {"cmdSemicolon", 5280, 1320, 375, nullptr, 6.75},
        {"cmdApostrophe", 5760, 1320, 375, nullptr, 6.75},
        {"cmdEnter", 6240, 1320, 495, "#ffffc0", 6.75},
        {"cmdShift", 120, 1680, 855, "#ffffc0", 8.25},
        {"cmdM", 3960, 1680, 375, nullptr, 6.75},
        {"cmdForwardSlash", 5400, 1680, 375, nullptr, 6.75},
        {"cmdRightArrow", 7800, 1680, 495, "#ffffc0", 6.75},
        {"cmdCtrl", 720, 2040, 615, "#ffffc0", 8.25},
        {"cmdSpace", 2160, 2040, 2415, nullptr, 6.75},
        {"cmdCtrl1", 5400, 2040, 615, "#ffffc0", 8.25},
        {"cmdDownArrow", 7800, 2040, 495, "#ffffc0", 6.75},
        {"cmdPageDown", 8400, 2040, 855, "#c0ffc0", 6.75},
        {"cmdPause", 120, 2520, 615, "#ffffc0", 8.25},
        {"cmdCharacterToggle", 840, 2520, 1695, "#ffffc0", 8.25},
        {"cmdClearApplicationData", 7680, 2520, 1575, "#ffffc0", 8.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only direct children of the frame are searched, because that is where the keys are
        // placed.
        auto *b = t.frameKeyStrokes->findChild<QPushButton *>(s(c.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr);
        // TwRect turns the case's twips into the pixel rectangle the button must occupy.
        EXPECT_EQ(b->geometry(), ui::TwRect(c.left, c.top, c.width, 255));
        EXPECT_EQ(b->font().family(), QStringLiteral("Tahoma"));
        EXPECT_DOUBLE_EQ(b->font().pointSizeF(), c.points);
        // The colour shows inside the edge.
        const QImage image = b->grab().toImage();
        // The pixel at (2,2) lies inside the button's edge, so it shows the fill colour rather
        // than the border.
        EXPECT_EQ(image.pixelColor(2, 2).name(), c.colour ? s(c.colour) : face);
    }
    // The cmdPause member and the name lookup must give the same button.
    EXPECT_EQ(k.cmdPause, k.key(QStringLiteral("cmdPause")));
    EXPECT_EQ(k.cmdClearApplicationData->text(), QStringLiteral("CLEAR ALL DATA"));

    // Every key: in the frame, 255 twips high, no tool tip, never the focus.
    for (const auto &[name, b] : k.keys()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(b->objectName(), name);
        EXPECT_EQ(b->parentWidget(), t.frameKeyStrokes);
        EXPECT_EQ(b->height(), ui::Tw(255));
        EXPECT_TRUE(b->toolTip().isEmpty());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    // No two buttons of the frame overlap.
    const auto buttons = t.frameKeyStrokes->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    // The overlap check takes every pair of direct-child buttons once, including the toggle and
    // the clear-data button.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        for (qsizetype j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry()))
                << buttons[i]->objectName().toStdString() << " " << buttons[j]->objectName().toStdString();

    QFrame *line = k.lineKeyboardSeperator;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), QStringLiteral("lineKeyboardSeperator"));
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    // The separator line starts at the frame's left edge, 2400 twips down, and is 9360 twips wide.
    EXPECT_EQ(line->geometry().topLeft(), QPoint(0, ui::Tw(2400)));
    EXPECT_EQ(line->width(), ui::Tw(9360));
    // The line is drawn in the palette's Dark colour.
    EXPECT_EQ(line->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Dark));
}

TEST_F(KeyboardTest, OtherTabsHideEveryButtonOfTheFrame)
{
    frmConfiguration &t = openToolbox();
    OnScreenKeyboard &k = *t.keyboard;
    // The test ends on tab 0, which shows that returning to the keyboard tab makes the buttons
    // visible again.
    for (int tab : {1, 2, 0}) {
        SCOPED_TRACE(tab);
        t.tabConfiguration->setCurrentIndex(tab);
        const bool shown = tab == 0;
        // A letter key, Pause, the toggle and the clear-data button each stand for the buttons of
        // the frame.
        for (QPushButton *b : {k.key(QStringLiteral("cmdA")), k.cmdPause, k.cmdCharacterToggle,
                               k.cmdClearApplicationData})
            EXPECT_EQ(b->isVisible(), shown) << b->objectName().toStdString();
    }
}

TEST_F(KeyboardTest, AnAppendedKeyActsOnTheNextPedalPress)
{
    frmConfiguration &t = openToolbox();
    controller::frmMain &m = program->Main();
    // This clicks on the option's circle, as clickOption does in the event-selection tests, to
    // select centre pressed.
    QTest::mouseClick(t.optCenterPedalPressed, Qt::LeftButton, {}, QPoint(6, t.optCenterPedalPressed->height() / 2));
    ASSERT_EQ(t.txtOptSelected->text(), QStringLiteral("C"));
    t.mapping.txtCenterPhantomKeys->setText(QString());
    // F9 is appended to the emptied centre-pressed box, so the next centre press sends F9 alone.
    press(t, "cmdF9");
    ASSERT_EQ(t.mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F9}"));

    // The manual clock is moved on before the report is read.
    clock.advance(1.0);
    // The queued report is taken on the next HID timer tick; the expectations below show it counts
    // as a centre press.
    usb.queueRead({0, 2});
    m.engine.TmrHIDRead_Timer();
    // The single token yields one key-down followed by one key-up.
    ASSERT_EQ(keys.events().size(), 2u);
    EXPECT_EQ(keys.events()[0].vk, 120); // F9
    EXPECT_FALSE(keys.events()[0].isUp());
    EXPECT_EQ(keys.events()[1].vk, 120);
    EXPECT_TRUE(keys.events()[1].isUp());
    // The all-zero report releases the pedal.
    usb.queueRead({0, 0});
    m.engine.TmrHIDRead_Timer();
    // After the release no key is left held down.
    EXPECT_TRUE(keys.keysDown().empty());
}
