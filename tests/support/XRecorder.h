#pragma once
// Helpers for end-to-end tests that send real key events to an X server.
//
// Run the test binary under tests/support/run-under-xvfb (it sets DISPLAY):
//   add_test(NAME foo_e2e COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-under-xvfb --wm
//            $<TARGET_FILE:foo_e2e>)
//   set_tests_properties(foo_e2e PROPERTIES LABELS e2e)
// and link the test against `test_support`.
//
//   testsupport::XRecorder rec;
//   ASSERT_TRUE(rec.start("my test"));          // focused window, READY seen
//   ... send keys (XTestKeyInjection, cSendKeys, the program under test) ...
//   auto lines = rec.waitForLines(4);           // "press a 0x0", "release a 0x0", ...
//   auto keys = rec.pressedKeysyms(lines);      // {"a", ...}
//   EXPECT_TRUE(testsupport::modifiersDown().empty());
//   rec.clear();                                // before the next case
//
// Every line is "press|release KEYSYM-NAME STATE-HEX"; the keysym has Shift and
// Lock applied (Shift+a is "A"), the state is the X modifier mask at the event
// (0x1 Shift, 0x4 Control, 0x8 Mod1/Alt).
// The waits below are upper bounds for a failing test, not timings.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

struct KeyLine {
    bool press = false;
    std::string keysym;
    unsigned state = 0;
};

// Splits one recorder line; false when it is not a key line.
bool parseKeyLine(const std::string &line, KeyLine &out);

class XRecorder {
public:
    XRecorder() = default;
    ~XRecorder();
    XRecorder(const XRecorder &) = delete;
    XRecorder &operator=(const XRecorder &) = delete;

    // Starts xkeyrecorder and waits until it holds the keyboard focus.
    bool start(const std::string &title,
               std::chrono::milliseconds readyTimeout = std::chrono::seconds(15),
               const std::string &program = defaultProgram());
    void stop();
    bool running() const { return pid_ > 0; }

    // Collects lines until there are at least count of them or the timeout passes.
    std::vector<std::string> waitForLines(std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Collects whatever arrives within the window (for "nothing more came" checks).
    std::vector<std::string> drain(std::chrono::milliseconds window = std::chrono::milliseconds(300));
    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }

    // The parsed key lines among lines.
    static std::vector<KeyLine> keyLines(const std::vector<std::string> &lines);

    static std::string defaultProgram();

private:
    bool readSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

// Keysym names of the modifier keys (Shift, Control, Alt, Meta, Super,
// AltGr) that the X server holds down now. Empty display name: $DISPLAY.
// Throws std::runtime_error when the display cannot be opened.
std::vector<std::string> modifiersDown(const char *displayName = nullptr);

// Every keycode the X server holds down now, whatever it is bound to.
// Throws std::runtime_error when the display cannot be opened.
std::vector<int> keycodesDown(const char *displayName = nullptr);

} // namespace testsupport
