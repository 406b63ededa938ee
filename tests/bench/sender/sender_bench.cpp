// Sends the same 1000 keys through cSendKeys + XTest, through a bare
// XTestFakeKeyEvent + XSync loop on a connection of its own, and through one
// xdotool process on $DISPLAY, and prints the times and their ratios. The
// sender and the bare loop take turns, so that drift of the machine's speed
// shows in both; the ratio is taken pair by pair.
#include "platform/XTestKeyInjection.h"
#include "sender/cSendKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An odd count, so the median's index v.size() / 2 lands on the true middle value. The 61 turns
// split into 31 with the sender first and 30 with the bare loop first.
constexpr int Rounds = 61;
constexpr int Groups = 50;

// 50 x (19 letters + Left) = 1000 keys, each pressed and released.
const char *const Letters = "abcdefghijklmnopqrs";

// Steady-clock time since start, as fractional milliseconds.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The 1000 keys in cSendKeys notation: 50 groups of "abcdefghijklmnopqrs{LEFT}". rawKeycodes and
// xdotoolArgs build the same sequence, so all three paths send identical keys.
QString senderText()
{
    QString text;
    for (int k = 0; k < Groups; ++k)
        text += QString::fromLatin1(Letters) + QStringLiteral("{LEFT}");
    return text;
}

// Looks up each keycode once, on the bare loop's own connection, so the timed loop does no
// lookups. Lowercase ASCII letters equal their X keysym values, which is why the char can be cast
// straight to KeySym.
std::vector<KeyCode> rawKeycodes(Display *d)
{
    std::vector<KeyCode> codes;
    for (int k = 0; k < Groups; ++k) {
        for (const char *c = Letters; *c; ++c)
            codes.push_back(XKeysymToKeycode(d, static_cast<KeySym>(*c)));
        codes.push_back(XKeysymToKeycode(d, XK_Left));
    }
    return codes;
}

double runRaw(Display *d, const std::vector<KeyCode> &codes)
{
    const auto start = Clock::now();
    for (KeyCode kc : codes) {
        // XSync after each press and each release makes the loop wait until the server has handled
        // that event, so every key costs two round trips.
        XTestFakeKeyEvent(d, kc, True, CurrentTime);
        XSync(d, False);
        XTestFakeKeyEvent(d, kc, False, CurrentTime);
        XSync(d, False);
    }
    return msSince(start);
}

// The cSendKeys object is built inside the timed span, so its construction counts toward the
// sender's time.
double runSender(platform::XTestKeyInjection &keys, const QString &text)
{
    const auto start = Clock::now();
    cSendKeys s(keys);
    s.SendKeys(text);
    return msSince(start);
}

// Without noDelay, xdotool uses its own delay between keys; main's label calls that the default 12
// ms.
std::vector<std::string> xdotoolArgs(bool noDelay)
{
    std::vector<std::string> args = {"xdotool", "key"};
    if (noDelay) {
        args.push_back("--delay");
        args.push_back("0");
    }
    for (int k = 0; k < Groups; ++k) {
        for (const char *c = Letters; *c; ++c)
            args.emplace_back(1, *c);
        args.emplace_back("Left");
    }
    return args;
}

// The argv pointers point into the strings of args, which outlives the call. The timed span covers
// fork, exec and xdotool's whole run, start-up included.
double runXdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // If exec fails, the child exits with 127, so the parent's status check below ends the
        // whole benchmark.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "xdotool failed (status %d)\n", status);
        std::exit(1);
    }
    return ms;
}

// Takes v by value, so sorting does not reorder the caller's results. For 61 values it returns
// index 30, and for a single value index 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "sender_bench needs an X display (run it under run-under-xvfb)\n");
        return 1;
    }
    platform::XTestKeyInjection keys;
    // A result of -1 for 'a' is taken to mean the backend cannot inject keys on this display.
    if (keys.VkKeyScanW(u'a') == -1) {
        std::fprintf(stderr, "no XTest on $DISPLAY\n");
        return 1;
    }
    // A separate connection for the bare loop, so it shares no connection state with the backend.
    Display *raw = XOpenDisplay(nullptr);
    if (!raw) {
        std::fprintf(stderr, "cannot open $DISPLAY\n");
        return 1;
    }
    const QString text = senderText();
    const std::vector<KeyCode> codes = rawKeycodes(raw);
    // One warm-up each: opens the connections and reads the keyboard maps.
    runSender(keys, text);
    runRaw(raw, codes);

    std::vector<double> sender, bare, ratio, xdoFast, xdoDefault;
    for (int r = 0; r < Rounds; ++r) {
        // Which one goes first alternates too.
        double s, b;
        if (r % 2 == 0) {
            s = runSender(keys, text);
            b = runRaw(raw, codes);
        } else {
            b = runRaw(raw, codes);
            s = runSender(keys, text);
        }
        sender.push_back(s);
        bare.push_back(b);
        // Each ratio compares the two runs of the same turn, not the two medians.
        ratio.push_back(s / b);
    }
    for (int r = 0; r < 5; ++r)
        xdoFast.push_back(runXdotool(xdotoolArgs(true)));
    xdoDefault.push_back(runXdotool(xdotoolArgs(false)));
    XCloseDisplay(raw);

    const double s = median(sender), b = median(bare), x0 = median(xdoFast), xd = median(xdoDefault);
    // 20 keys per group: 19 letters plus Left, giving Groups * 20 = 1000.
    std::printf("%d keys (press + release), median of %d turns\n", Groups * 20, Rounds);
    std::printf("  cSendKeys + XTest:                 %8.2f ms  (min %.2f, max %.2f)\n", s,
                *std::min_element(sender.begin(), sender.end()), *std::max_element(sender.begin(), sender.end()));
    std::printf("  XTestFakeKeyEvent + XSync loop:    %8.2f ms  (min %.2f, max %.2f)\n", b,
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("  ratio cSendKeys / bare loop:       %8.3f     (median of the pairs; min %.3f, max %.3f)\n",
                median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    std::printf("  xdotool key --delay 0 (5 runs):    %8.2f ms  (ratio xdotool/cSendKeys %.2f)\n", x0, x0 / s);
    std::printf("  xdotool key (default 12 ms, 1 run):%8.2f ms  (ratio xdotool/cSendKeys %.2f)\n", xd, xd / s);
    return 0;
}
