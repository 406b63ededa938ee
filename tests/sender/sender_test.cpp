/*
 * Drives cSendKeys over a recording key backend and checks, event by event, what SendKeys texts,
 * key-code lookups, presses and down/up calls send, and how they fail. The recorder logs each
 * delivered event with its key code, flags, scan and extra data, counts every attempt, tracks
 * which keys are still down, and can refuse chosen attempts; subclasses change the version it
 * reports or what its layout scan answers. Failures arrive as SendKeysError carrying a number, a
 * message and a source built from the executable name. Most tests also require that no key is left
 * held down, whether the text succeeded, failed to parse or met a refused event.
 */
#include "platform/RecordingKeyInjection.h"
#include "sender/cSendKeys.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <string>

using platform::RecordingKeyInjection;

namespace {

// Events as "D65 U65 ...": D for a key-down, U for a key-up.
std::string describe(const RecordingKeyInjection &keys)
{
    std::string out;
    for (const auto &e : keys.events()) {
        if (!out.empty())
            out += ' ';
        out += e.isUp() ? 'U' : 'D';
        out += std::to_string(e.vk);
    }
    return out;
}

// Builds the log of a key pressed and released the given number of times; a count of 0 or less
// gives the empty string.
std::string presses(int vk, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) {
        if (!out.empty())
            out += ' ';
        out += "D" + std::to_string(vk) + " U" + std::to_string(vk);
    }
    return out;
}

// Every event carries the extended-key flag, scan code 0 and no extra data.
void expectWellFormedEvents(const RecordingKeyInjection &keys)
{
    // Flags 1 is the extended-key bit alone and 3 adds the key-up bit; any other value fails.
    for (const auto &e : keys.events()) {
        EXPECT_EQ(e.scan, 0);
        EXPECT_EQ(e.extra, 0u);
        EXPECT_TRUE(e.flags == 1 || e.flags == 3) << "flags " << e.flags;
    }
}

struct SendCase {
    const char16_t *text;
    std::string expected;
};

// gtest finds this PrintTo by lookup in the parameter's namespace, so a failure names the text
// instead of dumping the struct's bytes.
void PrintTo(const SendCase &c, std::ostream *os)
{
    *os << QString::fromUtf16(c.text).toStdString();
}

class SenderSends : public ::testing::TestWithParam<SendCase> {};

// A character outside the layout, such as é, sends 255 both bare and in braces; a bare ( or } with
// no modifier before it is sent as its own key, so (a} gives 57, 65, 221.
TEST_P(SenderSends, TypesTheExpectedEvents)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    const QString text = QString::fromUtf16(GetParam().text);
    ASSERT_NO_THROW(sender.SendKeys(text, false)) << text.toStdString();
    EXPECT_EQ(describe(keys), GetParam().expected) << text.toStdString();
    expectWellFormedEvents(keys);
    // Whatever the text, no key may be left down after the call.
    EXPECT_TRUE(keys.keysDown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SenderSends,
    ::testing::Values(
        SendCase{u"", ""},
        SendCase{u"a", "D65 U65"},
        SendCase{u"A", "D65 U65"},
        SendCase{u"ab1", "D65 U65 D66 U66 D49 U49"},
        SendCase{u" ", "D32 U32"},
        SendCase{u"{enter}", "D13 U13"},
        SendCase{u"{Enter}", "D13 U13"},
        SendCase{u"{ENTER}", "D13 U13"},
        SendCase{u"{~}", "D13 U13"},
        SendCase{u"{F16}", "D127 U127"},
        SendCase{u"{f1}", "D112 U112"},
        SendCase{u"{PRTSC}", "D42 U42"},
        SendCase{u"{ScrollLock}", "D145 U145"},
        SendCase{u"{BS}{BKSP}{BACKSPACE}", presses(8, 3)},
        SendCase{u"{}}", "D221 U221"},
        SendCase{u"{{}", "D219 U219"},
        SendCase{u"{a 2}", presses(65, 2)},
        SendCase{u"{+ 2}", presses(187, 2)},
        SendCase{u"+(ab)", "D16 D65 U65 D66 U66 U16"},
        SendCase{u"+(a%(b))c", "D16 D65 U65 D18 D66 U66 U18 U16 D67 U67"},
        SendCase{u"~(x)", "D17 D88 U88 U17"},
        SendCase{u"+a", "D16 U16 D65 U65"},
        SendCase{u"%a", "D18 U18 D65 U65"},
        SendCase{u"~a", "D17 U17 D65 U65"},
        SendCase{u"a+", "D65 U65 D16 U16"},
        SendCase{u"^a", "D54 U54 D65 U65"},
        SendCase{u"(a}", "D57 U57 D65 U65 D221 U221"},
        SendCase{u"{LEFT 3}", presses(37, 3)},
        SendCase{u"{LEFT 0}", ""},
        SendCase{u"{LEFT -2}", ""},
        SendCase{u"{LEFT  +1 }", presses(37, 1)},
        SendCase{u"{LEFT 0.5}", ""},
        SendCase{u"{LEFT 1.5}", presses(37, 2)},
        SendCase{u"{LEFT 2.5}", presses(37, 2)},
        SendCase{u"{LEFT 3.5}", presses(37, 4)},
        SendCase{u"{LEFT 2.50001}", presses(37, 3)},
        SendCase{u"{LEFT 2.4999}", presses(37, 2)},
        SendCase{u"{LEFT .5}", ""},
        SendCase{u"{LEFT 1.}", presses(37, 1)},
        SendCase{u"{LEFT 0003}", presses(37, 3)},
        SendCase{u"{LEFT -2147483648.5}", ""},
        SendCase{u"{FOO}", "D70 U70"},
        SendCase{u"{SPACE}", "D83 U83"},
        SendCase{u"\u00e9", "D255 U255"},
        SendCase{u"{\u00e9 2}", presses(255, 2)}));

struct FailCase {
    const char16_t *text;
    int number;
    const char16_t *message;
    std::string sentBefore; // including the releases of open groups
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << QString::fromUtf16(c.text).toStdString();
}

class SenderFails : public ::testing::TestWithParam<FailCase> {};

// Whatever parsed before the error has already gone out, and any open group is released before the
// error propagates.
TEST_P(SenderFails, ReportsAndReleases)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    const QString text = QString::fromUtf16(GetParam().text);
    try {
        sender.SendKeys(text, false);
        ADD_FAILURE() << "no failure for " << text.toStdString();
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, GetParam().number) << text.toStdString();
        EXPECT_EQ(e.message, QString::fromUtf16(GetParam().message)) << text.toStdString();
        EXPECT_EQ(e.source, cSendKeys::ErrorSource());
    }
    EXPECT_EQ(describe(keys), GetParam().sentBefore) << text.toStdString();
    expectWellFormedEvents(keys);
    EXPECT_TRUE(keys.keysDown().empty());
}

// Positions are 1-based: a brace error points at its {, an unmatched ) at itself, and a count
// error one past the closing } ({LEFT x} is 8 long, so 9). Number 0 marks syntax, 6 a count
// outside the 32-bit range after rounding (2147483647.5 rounds to the even 2147483648), and 9 an
// empty key name. A { followed by at most one character lacks content or closing, while a longer
// one lacks closing; in +(a{x Shift is released before the error.
INSTANTIATE_TEST_SUITE_P(
    Texts, SenderFails,
    ::testing::Values(
        FailCase{u"{}", 0, u"Invalid sendkeys command; opening { without content or closing } at position 1", ""},
        FailCase{u"{a", 0, u"Invalid sendkeys command; opening { without content or closing } at position 1", ""},
        FailCase{u"{", 0, u"Invalid sendkeys command; opening { without content or closing } at position 1", ""},
        FailCase{u"ab{", 0, u"Invalid sendkeys command; opening { without content or closing } at position 3",
                 "D65 U65 D66 U66"},
        FailCase{u"{ab", 0, u"Invalid sendkeys command; opening { without closing } at position 1", ""},
        FailCase{u"x{ab", 0, u"Invalid sendkeys command; opening { without closing } at position 2", "D88 U88"},
        FailCase{u"a)", 0, u"Invalid sendkeys command: unmatched ) at position 2", "D65 U65"},
        FailCase{u"%(a)b)", 0, u"Invalid sendkeys command: unmatched ) at position 6",
                 "D18 D65 U65 U18 D66 U66"},
        FailCase{u"+(ab", 0, u"Invalid sendkeys command: more open brackets than close brackets.",
                 "D16 D65 U65 D66 U66 U16"},
        FailCase{u"+(", 0, u"Invalid sendkeys command: more open brackets than close brackets.", "D16 U16"},
        FailCase{u"+(a~(b", 0, u"Invalid sendkeys command: more open brackets than close brackets.",
                 "D16 D65 U65 D17 D66 U66 U17 U16"},
        FailCase{u"+(a{x", 0, u"Invalid sendkeys command; opening { without content or closing } at position 4",
                 "D16 D65 U65 U16"},
        FailCase{u"{LEFT x}", 0, u"Invalid sendkeys command; key repetitions 'x' is invalid near position 9", ""},
        FailCase{u"{LEFT }", 0, u"Invalid sendkeys command; key repetitions '' is invalid near position 8", ""},
        FailCase{u"{LEFT 1e3}", 0, u"Invalid sendkeys command; key repetitions '1e3' is invalid near position 11", ""},
        FailCase{u"{LEFT &H10}", 0, u"Invalid sendkeys command; key repetitions '&H10' is invalid near position 12", ""},
        FailCase{u"{LEFT $3}", 0, u"Invalid sendkeys command; key repetitions '$3' is invalid near position 10", ""},
        FailCase{u"{LEFT 1,000}", 0, u"Invalid sendkeys command; key repetitions '1,000' is invalid near position 13", ""},
        FailCase{u"{LEFT 3 4}", 0, u"Invalid sendkeys command; key repetitions '3 4' is invalid near position 11", ""},
        FailCase{u"{LEFT .}", 0, u"Invalid sendkeys command; key repetitions '.' is invalid near position 9", ""},
        FailCase{u"{LEFT -}", 0, u"Invalid sendkeys command; key repetitions '-' is invalid near position 9", ""},
        FailCase{u"{LEFT %1}", 0, u"Invalid sendkeys command; key repetitions '%1' is invalid near position 10", ""},
        FailCase{u"a{LEFT 2147483648}", 6,
                 u"Invalid sendkeys command; key repetitions '2147483648' is out of range near position 19", "D65 U65"},
        FailCase{u"{LEFT 2147483647.5}", 6,
                 u"Invalid sendkeys command; key repetitions '2147483647.5' is out of range near position 20", ""},
        FailCase{u"{LEFT -99999999999999999999}", 6,
                 u"Invalid sendkeys command; key repetitions '-99999999999999999999' is out of range near position 29", ""},
        FailCase{u"{ 3}", 9, u"Key  could not be interpreted.", ""},
        FailCase{u"+(a{ 3})", 9, u"Key  could not be interpreted.", "D16 D65 U65 U16"}));

// Twenty-five named keys plus F1 to F16 make forty-one; each name, sent in braces on a fresh
// sender, must give one press of its code.
TEST(SenderTable, SendsEachOfTheFortyOneNamesAsItsKey)
{
    const std::vector<std::pair<QString, std::int32_t>> expected = [] {
        std::vector<std::pair<QString, std::int32_t>> v = {
            {"BACKSPACE", 8}, {"BS", 8}, {"BKSP", 8}, {"BREAK", 19}, {"CAPSLOCK", 20}, {"DELETE", 46},
            {"DEL", 46}, {"DOWN", 40}, {"END", 35}, {"ENTER", 13}, {"~", 13}, {"ESC", 27},
            {"HELP", 47}, {"HOME", 36}, {"INS", 45}, {"INSERT", 45}, {"LEFT", 37}, {"NUMLOCK", 144},
            {"PGDN", 34}, {"PGUP", 33}, {"PRTSC", 42}, {"RIGHT", 39}, {"SCROLLLOCK", 145}, {"TAB", 9},
            {"UP", 38}};
        // Fn maps to 111+n, so F1 is 112 and F16 is 127.
        for (int f = 1; f <= 16; ++f)
            v.emplace_back(QString("F%1").arg(f), 111 + f);
        return v;
    }();
    for (const auto &[name, code] : expected) {
        RecordingKeyInjection keys;
        cSendKeys sender(keys);
        sender.SendKeys("{" + name + "}");
        EXPECT_EQ(describe(keys), presses(code, 1)) << name.toStdString();
    }
}

TEST(SenderTable, LooksUpWithoutCaseAndKnowsNoModifierNames)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    // Lookup answers 0 for any name it lacks, including the modifiers, SPACE, the empty string and
    // F-numbers outside 1 to 16.
    const KeyNameTable &t = sender.Table();
    EXPECT_EQ(t.Lookup("pgdn"), 34);
    EXPECT_EQ(t.Lookup("PgUp"), 33);
    EXPECT_EQ(t.Lookup("scrolllock"), 145);
    for (const char *absent : {"SPACE", "SHIFT", "CTRL", "ALT", "PAUSE", "", "F17", "F0"})
        EXPECT_EQ(t.Lookup(absent), 0) << absent;
}

TEST(SenderKeyCode, DropsTheShiftStateAndGives255ForNoKey)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    // KeyCode keeps only the low byte of the layout scan, so shifted characters share their base
    // key (! gives 49, _ gives 189), a character with no key scans as -1 and gives 255, and longer
    // text uses its first character.
    const std::pair<QString, std::int32_t> cases[] = {
        {"A", 65}, {"a", 65}, {"!", 49}, {"(", 57}, {"}", 221}, {"_", 189}, {"^", 54},
        {"ab", 65}, {QString::fromUtf16(u"\u00e9"), 255}, {QString::fromUtf16(u"\u20ac"), 255}};
    for (const auto &[text, code] : cases)
        EXPECT_EQ(sender.KeyCode(text), code) << text.toStdString();
    // Empty text is error 9 and sends no event.
    try {
        sender.KeyCode(QString());
        ADD_FAILURE() << "empty text accepted";
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, 9);
        EXPECT_EQ(e.source, cSendKeys::ErrorSource());
    }
    EXPECT_TRUE(keys.events().empty());
}

// A system that reports itself as 9x sends the text through the 8-bit code page.
class NinetyEightKeys : public RecordingKeyInjection {
public:
    // The high bit set in the version marks a 9x system, which sends the sender down the code-page
    // route.
    std::uint32_t GetVersion() const override { return 0x80000000u | 4; }
    std::int16_t VkKeyScanW(char16_t ch) override
    {
        asked.push_back(ch);
        return RecordingKeyInjection::VkKeyScanW(ch);
    }
    std::u16string asked;
};

TEST(SenderKeyCode, NinetyEightPathGoesThroughTheCodePage)
{
    NinetyEightKeys keys;
    cSendKeys sender(keys);
    EXPECT_EQ(sender.KeyCode("a"), 65);
    EXPECT_EQ(sender.KeyCode(QString::fromUtf16(u"\u00e9")), 255);
    // Not representable in 8 bits: becomes "?", the key of "/".
    EXPECT_EQ(sender.KeyCode(QString::fromUtf16(u"\u20ac")), 191);
    // The scan is asked once per KeyCode call, with each character as it comes back from the code
    // page.
    EXPECT_EQ(keys.asked, std::u16string(u"a\u00e9?"));
}

TEST(SenderKeyPress, PressesCountTimesAndRejectsCodeZero)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    // Name lookup ignores case, so enter gives 13; counts of 0 and -5 send nothing and raise no
    // error.
    sender.KeyPress("enter", 2);
    sender.KeyPress("x", 0);
    sender.KeyPress("x", -5);
    EXPECT_EQ(describe(keys), presses(13, 2));
    try {
        // An empty key fails with number 9, and its empty name leaves two spaces in the message.
        sender.KeyPress("", 1);
        ADD_FAILURE() << "empty key accepted";
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, 9);
        EXPECT_EQ(e.message, "Key  could not be interpreted.");
        EXPECT_EQ(e.source, cSendKeys::ErrorSource());
    }
}

// A backend whose scan answers 0 for one character: the key code 0 failure.
class ZeroKeys : public RecordingKeyInjection {
public:
    std::int16_t VkKeyScanW(char16_t ch) override
    {
        // 0x100 is a shift state with key 0, so the low byte the sender keeps is 0 and q counts as
        // having no key.
        return ch == u'q' ? 0x100 : RecordingKeyInjection::VkKeyScanW(ch);
    }
};

TEST(SenderKeyPress, KeyCodeZeroFailsWithTheName)
{
    ZeroKeys keys;
    cSendKeys sender(keys);
    // The braced qux fails on the code of its first character but names the whole text; in both
    // texts Shift and the a already sent are released, and b is never reached.
    for (const QString &text : {QString("+(a{qux 2}b)"), QString("+(aq)")}) {
        keys.clear();
        try {
            sender.SendKeys(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const SendKeysError &e) {
            EXPECT_EQ(e.number, 9);
            EXPECT_EQ(e.message, text.contains("qux") ? "Key qux could not be interpreted." : "Key q could not be interpreted.");
        }
        EXPECT_EQ(describe(keys), "D16 D65 U65 U16");
    }
}

TEST(SenderKeyDownUp, SendOneEventEachAsEightBits)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    sender.KeyDown(17);
    sender.KeyUp(17);
    sender.KeyDown(0x141); // only the low byte goes out
    // The down event carries flags 1 and the up carries 3, and 0x141 goes out as 0x41.
    const std::vector<RecordingKeyInjection::Event> expected = {{17, 0, 1, 0}, {17, 0, 3, 0}, {0x41, 0, 1, 0}};
    EXPECT_EQ(keys.events(), expected);
}

TEST(SenderErrors, SourceIsTheExecutableName)
{
    // Resolves the running binary through /proc/self/exe and drops its directory and last suffix,
    // giving the base name ErrorSource is expected to put before .cSendKeys.
    const QString exe = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).completeBaseName();
    ASSERT_FALSE(exe.isEmpty());
    EXPECT_EQ(cSendKeys::ErrorSource(), exe + ".cSendKeys");
}

struct PlatformCase {
    const char *text;
    std::size_t refused; // attempt number that is refused once
    bool fails;
    std::string delivered;
};

void PrintTo(const PlatformCase &c, std::ostream *os)
{
    *os << c.text << " refusing event " << c.refused;
}

class SenderPlatformFailure : public ::testing::TestWithParam<PlatformCase> {};

// Attempts count from 0 in sending order: a refused key-down ends the text with a platform
// failure, while a refused key-up is tried once more and the text goes on.
TEST_P(SenderPlatformFailure, StopsAndLeavesNoKeyDown)
{
    RecordingKeyInjection keys;
    keys.failOnlyEvent(GetParam().refused);
    cSendKeys sender(keys);
    bool failed = false;
    try {
        sender.SendKeys(GetParam().text);
    } catch (const SendKeysError &e) {
        failed = true;
        EXPECT_EQ(e.number, cSendKeys::PlatformFailureNumber);
        EXPECT_EQ(e.message, "Key event could not be delivered.");
        EXPECT_EQ(e.source, cSendKeys::ErrorSource());
    }
    EXPECT_EQ(failed, GetParam().fails) << GetParam().text;
    EXPECT_EQ(describe(keys), GetParam().delivered) << GetParam().text;
    EXPECT_TRUE(keys.keysDown().empty());
}

// In +(ab)c attempt 3 is the key-down of b, so the log stops after a and only Shift's release
// follows; in ab, refusing attempt 1 (the release of a) leads to a retry that delivers it, and the
// text completes without error.
INSTANTIATE_TEST_SUITE_P(
    Events, SenderPlatformFailure,
    ::testing::Values(
        // A refused key-down ends the text; the open group is still released.
        PlatformCase{"+(ab)c", 3, true, "D16 D65 U65 U16"},
        PlatformCase{"ab", 2, true, "D65 U65"},
        // The group's own key-down refused: its release still goes out.
        PlatformCase{"+(ab)", 0, true, "U16"},
        // A refused release is tried once more, so nothing is left down.
        PlatformCase{"ab", 1, false, "D65 U65 D66 U66"},
        PlatformCase{"+(a)b", 3, false, "D16 D65 U65 U16 D66 U66"},
        PlatformCase{"+a", 1, false, "D16 U16 D65 U65"}));

TEST(SenderPlatformFailure, RefusedReleaseAfterASyntaxFailureIsRetried)
{
    RecordingKeyInjection keys;
    keys.failOnlyEvent(3); // the release of Shift after "a"
    cSendKeys sender(keys);
    try {
        sender.SendKeys("+(a");
        ADD_FAILURE() << "no failure";
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, 0);
        EXPECT_EQ(e.message, "Invalid sendkeys command: more open brackets than close brackets.");
    }
    // The release goes out on its retry, and the syntax error, number 0, is still what gets
    // reported.
    EXPECT_EQ(describe(keys), "D16 D65 U65 U16");
    EXPECT_TRUE(keys.keysDown().empty());
}

TEST(SenderPlatformFailure, DeadPlatformReportsTheFirstRefusal)
{
    RecordingKeyInjection keys;
    // Every attempt from the second one on is refused.
    keys.failFromEvent(1);
    cSendKeys sender(keys);
    try {
        sender.SendKeys("+(ab)");
        ADD_FAILURE() << "no failure";
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, cSendKeys::PlatformFailureNumber);
    }
    // Shift went down; its release was attempted twice after the refused "a".
    EXPECT_EQ(describe(keys), "D16");
    EXPECT_EQ(keys.attempts(), 4u);
}

TEST(SenderObject, StaysUsableAfterAFailure)
{
    RecordingKeyInjection keys;
    cSendKeys sender(keys);
    // The stray ) fails only after the group and b have gone out.
    EXPECT_THROW(sender.SendKeys("+(a)b)"), SendKeysError);
    keys.clear();
    sender.SendKeys("+(b){ENTER}", true);
    EXPECT_EQ(describe(keys), "D16 D66 U66 U16 D13 U13");
    keys.clear();
    // No group carries over from the failed call.
    EXPECT_THROW(sender.SendKeys(")"), SendKeysError);
    EXPECT_EQ(describe(keys), "");
}

TEST(RecordingKeys, UsLayoutScan)
{
    // UsLayoutScan puts the shift state in the high byte and the key in the low byte: A is 0x141,
    // shift plus 0x41; characters off the layout, and NUL, give -1.
    const std::pair<char16_t, std::int16_t> cases[] = {
        {u'a', 0x41}, {u'A', 0x141}, {u'z', 0x5A}, {u'0', 0x30}, {u'!', 0x131}, {u')', 0x130},
        {u'_', 0x1BD}, {u'-', 0xBD}, {u'}', 0x1DD}, {u'"', 0x1DE}, {u'~', 0x1C0}, {u' ', 0x20},
        {u'\u00e9', -1}, {u'\u0000', -1}};
    for (const auto &[ch, vk] : cases)
        EXPECT_EQ(RecordingKeyInjection::UsLayoutScan(ch), vk) << static_cast<int>(ch);
}

TEST(RecordingKeys, TracksKeysDownAndRefusals)
{
    RecordingKeyInjection keys;
    keys.keybd_event(16, 0, 1, 0);
    keys.keybd_event(65, 0, 1, 0);
    keys.keybd_event(65, 0, 3, 0);
    keys.keybd_event(17, 0, 1, 0);
    // Shift and Ctrl are still down, in the order they were pressed.
    EXPECT_EQ(keys.keysDown(), (std::vector<std::uint8_t>{16, 17}));
    // Calls 0 to 3 came before, so attempt 4 still releases Shift, attempt 5 fails to release
    // Ctrl, which stays down, and attempt 6 fails too.
    keys.failFromEvent(5);
    EXPECT_TRUE(keys.keybd_event(16, 0, 3, 0));
    EXPECT_FALSE(keys.keybd_event(17, 0, 3, 0));
    EXPECT_FALSE(keys.keybd_event(18, 0, 1, 0));
    EXPECT_EQ(keys.keysDown(), (std::vector<std::uint8_t>{17}));
    EXPECT_EQ(keys.attempts(), 7u);
    // Seven attempts were made, but only the five delivered events are logged.
    EXPECT_EQ(keys.events().size(), 5u);
}

} // namespace
