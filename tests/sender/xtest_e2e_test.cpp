// The real XTest backend and cSendKeys against a focused X client; run under
// tests/support/run-under-xvfb.
#include "XRecorder.h"
#include "platform/XTestKeyInjection.h"
#include "sender/cSendKeys.h"

#include <gtest/gtest.h>

#include <csignal>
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
        ASSERT_TRUE(keys->isAvailable());
        recorder->clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(testsupport::modifiersDown(), std::vector<std::string>{});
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
    const auto expected = pressAndRelease("Left", 3) + pressAndRelease("F9") + pressAndRelease("Print")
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
