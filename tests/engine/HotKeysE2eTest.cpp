// Decoded sequences through the hot-key layer and the real XTest backend into
// a focused X client; run under tests/support/run-under-xvfb.
#include "XRecorder.h"
#include "engine/Globals.h"
#include "engine/HotKeySender.h"
#include "memories/Controls.h"
#include "platform/XTestKeyInjection.h"
#include "sender/cSendKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One row: the text placed in the left-pressed box, the lines the X client should log, and the
// label's text.
struct E2eCase {
    const char *box; // the sequence as stored, before decoding
    Lines lines;     // what the X client receives
    const char *display;
};

void PrintTo(const E2eCase &c, std::ostream *os)
{
    *os << '"' << c.box << '"';
}

class hotkeys_E2e : public ::testing::TestWithParam<E2eCase> {
protected:
    // The recorder and the XTest backend are created once for the whole suite. A recorder that
    // fails to take the focus is recorded in started rather than stopping setup.
    static void SetUpTestSuite()
    {
        recorder = new testsupport::XRecorder;
        started = recorder->start("hotkeys e2e recorder");
        keys = new platform::XTestKeyInjection;
    }
    static void TearDownTestSuite()
    {
        // The backend is deleted before the recorder.
        delete keys;
        delete recorder;
    }

    static testsupport::XRecorder *recorder;
    static bool started;
    static platform::XTestKeyInjection *keys;
};

testsupport::XRecorder *hotkeys_E2e::recorder = nullptr;
bool hotkeys_E2e::started = false;
platform::XTestKeyInjection *hotkeys_E2e::keys = nullptr;

TEST_P(hotkeys_E2e, ArrivesAsOneChordAndNothingStaysDown)
{
    ASSERT_TRUE(started) << "xkeyrecorder did not take the focus";
    // VkKeyScanW returning -1 for 'a' is taken to mean that the display has no XTest.
    ASSERT_NE(keys->VkKeyScanW(u'a'), -1) << "no XTest on the display";
    const E2eCase &c = GetParam();
    // Drops lines left over from the previous case.
    recorder->clear();

    controller::Globals g;
    controller::HotKeySender sender(g, *keys);
    QWidget owner;
    QLineEdit box(&owner);
    QLabel label(&owner);
    memories::ActiveMapping mapping;
    mapping.txtLeftPhantomKeys = &box;
    // Only txtLeftPhantomKeys is set on the mapping, so only the LeftPedalPressed entry gets
    // decoded text.
    sender.setView({&mapping, &label});

    box.setText(QString::fromUtf8(c.box));
    sender.DecodePhantomKeys();
    sender.SendKeysHandler(g.DecodedSequences[controller::LeftPedalPressed]);

    // Waits until as many lines as expected have arrived.
    EXPECT_EQ(recorder->waitForLines(c.lines.size()), c.lines);
    // A drain that returns the same lines shows nothing arrived beyond those sent.
    EXPECT_EQ(recorder->drain(), c.lines) << "more keys arrived than sent";
    EXPECT_EQ(label.text().toStdString(), c.display);
    EXPECT_EQ(testsupport::modifiersDown(), Lines{});
}

// Each repetition gives a press line and then a release line, both with the same state field;
// tap("V", "0x5") gives "press V 0x5" and "release V 0x5".
Lines tap(const std::string &keysym, const char *state = "0x0", int times = 1)
{
    Lines out;
    for (int i = 0; i < times; ++i) {
        out.push_back("press " + keysym + " " + state);
        out.push_back("release " + keysym + " " + state);
    }
    return out;
}

// Takes a by value, so each chained + extends a copy.
Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The hex field is the client's modifier state before each event: Control_L's press reads 0x1 with
// Shift held, and V reads 0x5 with both held.
INSTANTIATE_TEST_SUITE_P(
    hotkeys_X, hotkeys_E2e,
    ::testing::Values(
        E2eCase{"{SHIFT}{CTRL}V",
                Lines{"press Shift_L 0x0", "press Control_L 0x1"} + tap("V", "0x5") +
                    Lines{"release Control_L 0x5", "release Shift_L 0x1"},
                "{SHIFT}{CTRL}V"},
        E2eCase{"{CTRL}{RIGHT}",
                Lines{"press Control_L 0x0"} + tap("Right", "0x4") + Lines{"release Control_L 0x4"},
                "{CTRL}{RIGHT}"},
        E2eCase{"{F9}", tap("F9"), "{F9}"},
        E2eCase{"{ALT}{F1}", Lines{"press Alt_L 0x0"} + tap("F1", "0x8") + Lines{"release Alt_L 0x8"},
                "{ALT}{F1}"},
        E2eCase{"{LEFT 3}", tap("Left", "0x0", 3), "{LEFT 3}"},
        E2eCase{"A_B", tap("a") + tap("minus") + tap("b"), "A{SPACE}B"},
        E2eCase{"{CTRL}a{PAUSE}b",
                Lines{"press Control_L 0x0"} + tap("b", "0x4") + Lines{"release Control_L 0x4"},
                "{CTRL}a{PAUSE}b"},
        E2eCase{"{CTRL}a)", Lines{"press Control_L 0x0"} + tap("a", "0x4") + Lines{"release Control_L 0x4"},
                "{CTRL}a)"}));

} // namespace

int main(int argc, char **argv)
{
    // The widgets stay off screen; only the key events go to $DISPLAY.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication must exist before any widget is built in the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
