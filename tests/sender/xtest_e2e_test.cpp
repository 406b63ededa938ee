// The real XTest backend and cSendKeys against a focused X client; run under
// tests/support/run-under-xvfb.
#include "XRecorder.h"
#include "platform/XTestKeyInjection.h"
#include "sender/cSendKeys.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::XTestKeyInjection;
using testsupport::XRecorder;

namespace {

std::vector<std::string> pressAndRelease(const std::string &keysym, int times = 1, const char *state = "0x0")
{
    std::vector<std::string> out;
    for (int k = 0; k < times; ++k) {
        out.push_back("press " + keysym + " " + state);
        out.push_back("release " + keysym + " " + state);
    }
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class XTestEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recorder = new XRecorder;
        started = recorder->start("xtest e2e recorder");
        keys = new XTestKeyInjection;
    }
    static void TearDownTestSuite()
    {
        delete keys;
        delete recorder;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << "xkeyrecorder did not take the focus";
        ASSERT_NE(keys->VkKeyScanW(u'a'), -1) << "no XTest on the display";
        recorder->clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(testsupport::modifiersDown(), std::vector<std::string>{});
        EXPECT_EQ(testsupport::keycodesDown(), std::vector<int>{});
    }

    // setxkbmap returns once the server has the new map.
    static void setLayout(const std::string &layout)
    {
        ASSERT_EQ(std::system(("setxkbmap -layout " + layout).c_str()), 0) << layout;
    }

    // Sends the text and returns the first n lines the recorder saw.
    std::vector<std::string> send(const QString &text, std::size_t n)
    {
        cSendKeys sender(*keys);
        sender.SendKeys(text);
        return recorder->waitForLines(n);
    }

    static XRecorder *recorder;
    static bool started;
    static XTestKeyInjection *keys;
};

XRecorder *XTestEndToEnd::recorder = nullptr;
bool XTestEndToEnd::started = false;
XTestKeyInjection *XTestEndToEnd::keys = nullptr;

TEST_F(XTestEndToEnd, ShiftGroupHoldsShiftOverItsKeys)
{
    const std::vector<std::string> expected = {
        "press Shift_L 0x0", "press A 0x1", "release A 0x1",
        "press B 0x1", "release B 0x1", "release Shift_L 0x1"};
    EXPECT_EQ(send("+(ab)", expected.size()), expected);
}

TEST_F(XTestEndToEnd, RepeatCountAndFunctionKeys)
{
    const auto expected = pressAndRelease("Left", 3) + pressAndRelease("F9") + pressAndRelease("F35")
                          + pressAndRelease("Return");
    EXPECT_EQ(send("{LEFT 3}{F9}{PRTSC}{~}", expected.size()), expected);
}

TEST_F(XTestEndToEnd, LiteralsAreTypedWithoutTheirShiftState)
{
    const auto expected = pressAndRelease("a") + pressAndRelease("minus") + pressAndRelease("b")
                          + pressAndRelease("1") + pressAndRelease("bracketright") + pressAndRelease("space");
    EXPECT_EQ(send("A_B!} ", expected.size()), expected);
}

TEST_F(XTestEndToEnd, KeysMissingFromTheMapStillArrive)
{
    const auto expected = pressAndRelease("F13") + pressAndRelease("F16") + pressAndRelease("Help")
                          + pressAndRelease("F13");
    EXPECT_EQ(send("{F13}{F16}{HELP}{F13}", expected.size()), expected);
}

// {PRTSC} is code 42, the old Print key; Print Screen (44) is X's Print, on
// which desktops take screenshots.
TEST_F(XTestEndToEnd, PrintIsNotPrintScreen)
{
    for (const auto &[vk, keysym] : {std::pair{42, "F35"}, std::pair{44, "Print"}}) {
        recorder->clear();
        EXPECT_TRUE(keys->keybd_event(static_cast<std::uint8_t>(vk), 0, 1, 0));
        EXPECT_TRUE(keys->keybd_event(static_cast<std::uint8_t>(vk), 0, 3, 0));
        EXPECT_EQ(recorder->waitForLines(2), pressAndRelease(keysym)) << vk;
    }
}

struct LayoutCase {
    const char *layout;
    const char16_t *text;
    std::vector<std::string> keysyms; // what each character's key types unshifted
};

class XTestLayouts : public XTestEndToEnd, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void TearDown() override
    {
        XTestEndToEnd::TearDown();
        setLayout("us");
    }
};

// Each character goes out as the key that types it on the live layout, at
// whatever level, pressed without the level's shift state.
TEST_P(XTestLayouts, CharactersAreTheirKeysOnTheLiveLayout)
{
    setLayout(GetParam().layout);
    std::vector<std::string> expected;
    for (const std::string &k : GetParam().keysyms)
        expected = expected + pressAndRelease(k);
    EXPECT_EQ(send(QString::fromUtf16(GetParam().text), expected.size()), expected);
    EXPECT_EQ(recorder->drain(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Live, XTestLayouts,
    ::testing::Values(
        // ü ö ä Ü @ (AltGr+q) } (AltGr+0), and z and y swapped
        LayoutCase{"de", u"\u00fc\u00f6\u00e4\u00dc@}zy",
                   {"udiaeresis", "odiaeresis", "adiaeresis", "udiaeresis", "q", "0", "z", "y"}},
        // ù, 1 (Shift+&), a, @ (AltGr+à), q
        LayoutCase{"fr", u"\u00f9\u00e01a@q", {"ugrave", "agrave", "ampersand", "a", "agrave", "q"}},
        LayoutCase{"us", u"a[@", {"a", "bracketleft", "2"}}),
    [](const auto &info) { return std::string(info.param.layout); });

TEST_F(XTestEndToEnd, ScanGivesTheShiftStateOfTheLiveLayout)
{
    setLayout("de");
    EXPECT_EQ(keys->VkKeyScanW(u'\u00fc') >> 8, 0);
    EXPECT_EQ(keys->VkKeyScanW(u'\u00dc') >> 8, 1);
    EXPECT_EQ(keys->VkKeyScanW(u'@') >> 8, 6); // AltGr, as Ctrl + Alt
    EXPECT_EQ(keys->VkKeyScanW(u'@') & 0xFF, 'Q');
    EXPECT_EQ(keys->VkKeyScanW(u'z'), 'Z');
    setLayout("us");
    EXPECT_EQ(keys->VkKeyScanW(u'\u00fc'), -1);
    EXPECT_EQ(keys->VkKeyScanW(u'@'), 0x132);
}

// The group is state, not map: the lookup follows it without a new map, and a
// character only the other group has sends nothing rather than this group's.
TEST_F(XTestEndToEnd, GroupSwitchIsFollowed)
{
    setLayout("us,de");
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    auto lockGroup = [&](unsigned group) {
        XkbLockGroup(d, XkbUseCoreKbd, group);
        XSync(d, False);
        // A change within a millisecond of a key may land either side of it.
        usleep(2000);
    };
    lockGroup(1);
    EXPECT_EQ(send(QString::fromUtf16(u"\u00fcz"), 4),
              pressAndRelease("udiaeresis", 1, "0x2000") + pressAndRelease("z", 1, "0x2000"));
    recorder->clear();
    lockGroup(0);
    EXPECT_EQ(send(QString::fromUtf16(u"z\u00fcz"), 4), pressAndRelease("z") + pressAndRelease("z"));
    XCloseDisplay(d);
    setLayout("us");
}

// A key goes up where it went down, though the new layout names another key
// with its code.
TEST_F(XTestEndToEnd, LayoutChangeWhileHeldLeavesNoKeyDown)
{
    setLayout("us");
    EXPECT_TRUE(keys->keybd_event(18, 0, 1, 0));
    EXPECT_TRUE(keys->keybd_event('A', 0, 1, 0));
    EXPECT_EQ(testsupport::keycodesDown().size(), 2u);
    setLayout("fr"); // code 'A' is now the key of US "q"
    EXPECT_TRUE(keys->keybd_event('A', 0, 3, 0));
    EXPECT_TRUE(keys->keybd_event(18, 0, 3, 0));
    const auto lines = XRecorder::keyLines(recorder->waitForLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].keysym, "a");
    EXPECT_EQ(testsupport::keycodesDown(), std::vector<int>{});
    setLayout("us");
}

std::vector<std::string> coreMap()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym *syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<std::string> rows;
    for (int kc = min; kc <= max && syms; ++kc) {
        std::string row = std::to_string(kc);
        for (int c = 0; c < per; ++c)
            row += " " + std::to_string(syms[(kc - min) * per + c]);
        rows.push_back(row);
    }
    XFree(syms);
    XCloseDisplay(d);
    return rows;
}

// What would outlive the program in the server: keys down, keycodes bound.
TEST_F(XTestEndToEnd, LetGoReleasesHeldKeysAndUnbindsSpareKeycodes)
{
    const auto before = coreMap();
    XTestKeyInjection own;
    ASSERT_NE(own.VkKeyScanW(u'a'), -1) << "no XTest on the display";
    cSendKeys sender(own);
    sender.SendKeys("{F14}{F15}{PRTSC}{HELP}");
    // The recorder reads the keycodes' names when it reads the events: let it
    // see them before they go.
    const auto sent = pressAndRelease("F14") + pressAndRelease("F15") + pressAndRelease("F35") + pressAndRelease("Help");
    EXPECT_EQ(recorder->waitForLines(sent.size()), sent);
    EXPECT_NE(coreMap(), before) << "nothing was bound";
    recorder->clear();
    sender.KeyDown(17);
    sender.KeyDown(18);
    sender.KeyDown(sender.KeyCode("k"));
    EXPECT_EQ(testsupport::keycodesDown().size(), 3u);
    own.letGo();
    EXPECT_EQ(testsupport::keycodesDown(), std::vector<int>{});
    EXPECT_EQ(coreMap(), before);
    const auto lines = recorder->waitForLines(6);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"release Control_L 0xc", "release Alt_L 0x8", "release k 0x0"}));
    // Still usable, and a second letGo finds nothing to do.
    recorder->clear();
    sender.SendKeys("{F14}");
    EXPECT_EQ(recorder->waitForLines(2), pressAndRelease("F14"));
    own.letGo();
    EXPECT_EQ(coreMap(), before);
    own.letGo();
}

// A keycode we bound that another client rebound since is no longer ours to clear.
TEST_F(XTestEndToEnd, LetGoLeavesAKeycodeSomeoneElseTookOver)
{
    XTestKeyInjection own;
    cSendKeys(own).SendKeys("{F16}");
    EXPECT_EQ(recorder->waitForLines(2), pressAndRelease("F16"));
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode ours = XKeysymToKeycode(d, XK_F16);
    ASSERT_NE(ours, 0);
    KeySym other[2] = {XK_F20, XK_F20};
    XChangeKeyboardMapping(d, ours, 2, other, 1);
    XSync(d, False);
    const auto before = coreMap();
    own.letGo();
    EXPECT_EQ(coreMap(), before);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, ours, 2, none, 1);
    XCloseDisplay(d);
}

TEST_F(XTestEndToEnd, MalformedTextStopsAfterTheKeysBeforeIt)
{
    cSendKeys sender(*keys);
    try {
        sender.SendKeys("a)b");
        ADD_FAILURE() << "no failure";
    } catch (const SendKeysError &e) {
        EXPECT_EQ(e.number, 0);
        EXPECT_EQ(e.message, "Invalid sendkeys command: unmatched ) at position 2");
    }
    recorder->waitForLines(2);
    EXPECT_EQ(recorder->drain(), pressAndRelease("a"));
}

TEST_F(XTestEndToEnd, OpenGroupIsReleasedOnFailure)
{
    cSendKeys sender(*keys);
    for (const char *text : {"+(~(x", "%(+(x{ 3}"}) {
        recorder->clear();
        EXPECT_THROW(sender.SendKeys(text), SendKeysError) << text;
        recorder->waitForLines(6);
        const auto lines = XRecorder::keyLines(recorder->lines());
        int presses = 0, releases = 0;
        for (const auto &l : lines)
            (l.press ? presses : releases)++;
        EXPECT_EQ(presses, 3) << text;
        EXPECT_EQ(releases, 3) << text;
        EXPECT_EQ(testsupport::modifiersDown(), std::vector<std::string>{}) << text;
    }
}

TEST_F(XTestEndToEnd, CharacterWithoutAKeySendsNothing)
{
    cSendKeys sender(*keys);
    EXPECT_EQ(sender.KeyCode(QString::fromUtf16(u"\u0431")), 255);
    sender.SendKeys(QString::fromUtf16(u"\u0431z"));
    recorder->waitForLines(2);
    EXPECT_EQ(recorder->drain(), pressAndRelease("z"));
}

TEST_F(XTestEndToEnd, ScanFindsKeyAndShiftOnTheLiveMap)
{
    const std::pair<char16_t, std::int16_t> cases[] = {
        {u'a', 0x41}, {u'A', 0x141}, {u'!', 0x131}, {u'_', 0x1BD}, {u'}', 0x1DD}, {u'(', 0x139},
        {u'/', 0xBF}, {u'"', 0x1DE}, {u' ', 0x20}, {u'\r', 0x0D}, {u'\u0431', -1}};
    for (const auto &[ch, vk] : cases)
        EXPECT_EQ(keys->VkKeyScanW(ch), vk) << static_cast<int>(ch);
}

// A server of its own, so that it can be shut down under the backend.
TEST(XTestLostDisplay, ServerGoneMeansFailureNotExit)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";

    {
        XTestKeyInjection keys(QByteArray(":") + number.c_str());
        EXPECT_TRUE(keys.keybd_event('A', 0, 1, 0));
        EXPECT_TRUE(keys.keybd_event('A', 0, 3, 0));
        kill(server, SIGTERM);
        int status = 0;
        waitpid(server, &status, 0);
        EXPECT_FALSE(keys.keybd_event('A', 0, 1, 0));
        EXPECT_FALSE(keys.keybd_event('A', 0, 3, 0));
        EXPECT_EQ(keys.VkKeyScanW(u'a'), -1);
    }
    // Still here, and the other connections are unharmed.
    EXPECT_EQ(testsupport::modifiersDown(), std::vector<std::string>{});
}

} // namespace
