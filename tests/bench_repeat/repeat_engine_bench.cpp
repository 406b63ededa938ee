// Repeat rate of a held pedal: the pedal engine with its real timers and the
// XTest backend, into the key-recording X client. Not a test; run it by hand
// under tests/support/run-under-xvfb (the run_repeat_bench target does that).
//
// A repeat is sent again 25 ms after the send before it ended, so the period
// to expect is 25 ms plus one send. The period is taken at the client, from
// the arrival of one repeat's Ctrl press to the next; the send inside this
// process, from its first key event to the end of the repeat tick, since part
// of a send (the sender's round trips to the X server) never shows at the client.
#include "engine/Globals.h"
#include "engine/HotKeySender.h"
#include "engine/PedalEngine.h"
#include "memories/Controls.h"
#include "platform/Clock.h"
#include "platform/ScriptedSerialControl.h"
#include "platform/ScriptedUsbPedal.h"
#include "platform/XTestKeyInjection.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the recorder inherits this process's environment, DISPLAY included.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// xkeyrecorder, each line stamped when it arrives, read on a thread of its own
// so that the engine's sends do not delay the stamps.
class StampedRecorder {
public:
    // One output line of the recorder, with the time its chunk of bytes was read.
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    // Spawns the program with its stdout piped back to this process. Returns true only once the
    // recorder has printed READY within 20 seconds. Returns false if the pipe or the spawn fails,
    // if its output ends first, or if the deadline passes. The flags are polled under the mutex
    // every 20 ms.
    bool start(const char *program)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipe's write end becomes stdout and the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char *argv[] = {const_cast<char *>(program), const_cast<char *>("repeat bench recorder"),
                        const_cast<char *>("600"), nullptr};
        const int r = posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its copy of the write end. Otherwise read() would never see end of file
        // after the child exits, and the reader thread would never finish.
        close(fds[1]);
        if (r != 0) {
            close(fds[0]);
            return false;
        }
        fd_ = fds[0];
        // The reader thread starts before the wait below, because READY is only noticed by that
        // thread.
        reader_ = std::thread([this] { read(); });
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (ready_)
                    return true;
                if (ended_)
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Terminates and reaps the child first. That closes the pipe's last write end, so the reader
    // gets end of file and the join can return. Resetting pid_ and fd_ makes the destructor's
    // second call do nothing.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    ~StampedRecorder() { stop(); }

    // Hands over every line stamped so far and leaves the store empty. main uses it to drop lines
    // from before a hold.
    std::vector<Line> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Line> out;
        out.swap(lines_);
        return out;
    }

private:
    // Every line completed by one chunk gets the same stamp, taken right after read() returns. A
    // partial line waits in pending for its newline: for the chunk "press A\npre", one line is
    // stored and "pre" is kept. READY only sets the flag and is not stored.
    void read()
    {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // Held while splitting the chunk, so take() never sees only part of a chunk's lines.
            std::lock_guard<std::mutex> lock(mutex_);
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (line == "READY")
                    ready_ = true;
                else
                    lines_.push_back({now, std::move(line)});
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Line> lines_;
    bool ready_ = false, ended_ = false;
};

// The XTest backend, with the moment each key event is handed to it.
class StampedKeys final : public platform::KeyInjection {
public:
    // Forwards to another backend and stamps each key event before handing it on. A stamp
    // therefore marks when the send began that event, not when injection finished.
    explicit StampedKeys(platform::KeyInjection &inner) : inner_(inner) {}
    bool keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override
    {
        at.push_back(Clock::now());
        return inner_.keybd_event(vk, scan, flags, extra);
    }
    std::int16_t VkKeyScanW(char16_t ch) override { return inner_.VkKeyScanW(ch); }
    std::vector<Clock::time_point> at;

private:
    platform::KeyInjection &inner_;
};

// Runs a nested event loop for the given time, so the engine's timers and the USB poll keep
// firing. PreciseTimer keeps the duration close to the requested milliseconds.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// An empty list yields 0, so a hold without samples prints zeros instead of dividing by zero.
double mean(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// One hold's results: the counted repeats, the intervals between Ctrl presses at the client, the
// send durations in this process, and the gaps from a tick's end to the next send's first key.
struct Hold {
    int repeats = 0;
    std::vector<double> clientPeriods, sends, gaps;
};

} // namespace

int main(int argc, char **argv)
{
    double holdSeconds = 10.0;
    int holds = 3;
    const char *recorderPath = nullptr;
    // Options are read as flag/value pairs. An unknown flag is skipped along with its value, and a
    // trailing lone argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--hold"))
            holdSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--holds"))
            holds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--recorder"))
            recorderPath = argv[i + 1];
    }
    if (!recorderPath || holdSeconds <= 1.0 || holds < 1 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "usage (under run-under-xvfb): repeat_engine_bench --recorder PATH [--hold S] [--holds N]\n");
        return 2;
    }
    QApplication app(argc, argv);

    StampedRecorder recorder;
    if (!recorder.start(recorderPath)) {
        std::fprintf(stderr, "the recorder never held the focus\n");
        return 1;
    }
    platform::XTestKeyInjection xtest;
    if (xtest.VkKeyScanW(u'a') == -1) {
        std::fprintf(stderr, "no XTest on this display\n");
        return 1;
    }
    StampedKeys keys(xtest);
    controller::Globals g;
    controller::HotKeySender sender(g, keys);
    platform::ScriptedUsbPedal usb;
    platform::ScriptedSerialControl serial;
    platform::SystemClock clock;
    controller::PedalEngine engine(g, sender, usb, serial, clock);

    QWidget toolbox;
    memories::ActiveMapping mapping;
    QLineEdit *boxes[6];
    for (QLineEdit *&b : boxes)
        b = new QLineEdit(&toolbox);
    // Only the left pedal has content: pressed sends {CTRL}{RIGHT} and released sends {F11}, with
    // pressed repeat checked. Each repeat therefore reaches the client as a Control_L press
    // followed by a Right press.
    boxes[0]->setText(QStringLiteral("{CTRL}{RIGHT}"));
    boxes[1]->setText(QStringLiteral("{F11}"));
    mapping.txtLeftPhantomKeys = boxes[0];
    mapping.txtLeftPhantomKeysReleased = boxes[1];
    mapping.txtCenterPhantomKeys = boxes[2];
    mapping.txtCenterPhantomKeysReleased = boxes[3];
    mapping.txtRightPhantomKeys = boxes[4];
    mapping.txtRightPhantomKeysReleased = boxes[5];
    auto *repeat = new QCheckBox(&toolbox);
    repeat->setChecked(true);
    mapping.chkLeftPedalPressedRepeat = repeat;
    auto *label = new QLabel(&toolbox);
    sender.setView({&mapping, label});
    controller::PedalView view;
    view.mapping = &mapping;
    engine.setView(view);
    // Resets the engine's pedal state after its view is set and before polling starts.
    engine.ResetPedalState();

    // Connected after the engine's own handler, so it runs when the repeat tick has ended.
    std::vector<Clock::time_point> tickEnds;
    using RepeatTimer = std::remove_reference_t<decltype(engine.tmrRepeat)>;
    QObject::connect(&engine.tmrRepeat, &RepeatTimer::timeout, [&] { tickEnds.push_back(Clock::now()); });

    std::vector<Hold> results;
    runFor(0.5);
    engine.startUsbPoll();
    for (int h = 0; h < holds; ++h) {
        // The pause and the three clears drop everything from before this hold, so the hold's
        // lists start empty.
        runFor(0.3);
        recorder.take();
        keys.at.clear();
        tickEnds.clear();
        // The hold runs from the queued report {0, 1} to {0, 0}. The 0.3 s after the release lets
        // the last events reach the recorder.
        usb.queueRead({0, 1});
        runFor(holdSeconds);
        usb.queueRead({0, 0});
        runFor(0.3);

        Hold hold;
        std::vector<Clock::time_point> ctrlDowns;
        for (const auto &line : recorder.take()) {
            // rfind(prefix, 0) == 0 checks whether the line starts with the prefix.
            if (line.text.rfind("press Control_L", 0) == 0)
                ctrlDowns.push_back(line.at);
            else if (line.text.rfind("press Right", 0) == 0)
                ++hold.repeats;
        }
        --hold.repeats; // the press itself
        // n Ctrl presses give n - 1 periods.
        for (std::size_t i = 1; i < ctrlDowns.size(); ++i)
            hold.clientPeriods.push_back(ms(ctrlDowns[i] - ctrlDowns[i - 1]));
        // Each repeat tick: its first key event after the previous tick ended, to its end.
        Clock::time_point previousEnd{};
        // For each tick, the send starts at the first key stamp after the previous tick ended. It
        // counts only if that stamp comes before this tick's end, so ticks that sent nothing are
        // skipped. The gap is skipped for the first tick, whose previousEnd is still the zero time
        // point. Example: previous end at 100.0 ms, first key at 125.4 and end at 126.1 give a
        // send of 0.7 ms and a gap of 25.4 ms.
        for (const auto end : tickEnds) {
            const auto first = std::find_if(keys.at.begin(), keys.at.end(), [&](auto t) { return t > previousEnd; });
            if (first != keys.at.end() && *first < end) {
                hold.sends.push_back(ms(end - *first));
                if (previousEnd != Clock::time_point{})
                    hold.gaps.push_back(ms(*first - previousEnd));
            }
            previousEnd = end;
        }
        results.push_back(hold);
    }
    engine.stopUsbPoll();
    recorder.stop();

    std::printf("=== repeat of a held pedal: engine over XTest, period at the recording client (%g s holds) ===\n",
                holdSeconds);
    std::vector<double> allPeriods, allSends, allGaps;
    int n = 0;
    for (const Hold &h : results) {
        ++n;
        // For example, a 10 s hold with a 0.8 ms send expects 25.8 ms per repeat, or about 387.6
        // repeats.
        const double period = mean(h.clientPeriods), send = mean(h.sends), expected = 25.0 + send;
        std::printf("hold %d: %d repeats, client period %.3f ms, send %.3f ms, expected %.3f ms, ratio %.4f, "
                    "repeats expected %.1f, send end to next send %.3f ms\n",
                    n, h.repeats, period, send, expected, period / expected, holdSeconds * 1000.0 / expected,
                    mean(h.gaps));
        allPeriods.insert(allPeriods.end(), h.clientPeriods.begin(), h.clientPeriods.end());
        allSends.insert(allSends.end(), h.sends.begin(), h.sends.end());
        allGaps.insert(allGaps.end(), h.gaps.begin(), h.gaps.end());
    }
    // No Ctrl press interval in any hold means the run failed, so the program exits with 1.
    if (allPeriods.empty()) {
        std::printf("no repeats reached the client\n");
        return 1;
    }
    // Sorted so the median, the smallest and the largest value can be read by index. For an even
    // count, the median taken is the upper middle.
    std::sort(allPeriods.begin(), allPeriods.end());
    const double period = mean(allPeriods), send = mean(allSends), expected = 25.0 + send;
    std::printf("all:    client period %.3f ms (median %.3f, min %.3f, max %.3f), send %.3f ms, expected %.3f ms, "
                "ratio %.4f (goal <= 1.02), send end to next send %.3f ms\n",
                period, allPeriods[allPeriods.size() / 2], allPeriods.front(), allPeriods.back(), send, expected,
                period / expected, mean(allGaps));
    return 0;
}
