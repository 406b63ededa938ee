// How the program's process ends on a signal: in a child process each, with
// a clean-up that writes to a pipe the test reads, as letting go of the keys
// would.
#include "platform/Process.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ending {
    int signal = 0;     // the signal that ended the child, 0 for none
    bool cleanedUp = false;
};

// Runs body in a child that has set up its ending; once the child is ready,
// `drive` sends it what the test sends and returns its wait status.
Ending runChildWith(const std::function<void()> &beforeSetUp,
                    const std::function<void(platform::RealProcess &)> &body, const std::function<int(pid_t)> &drive)
{
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(done[0]);
        rlimit none{1, 1}; // 1, not 0: a core helper the kernel pipes to skips only then
        ::setrlimit(RLIMIT_CORE, &none); // no core file from the faults
        beforeSetUp();
        int argc = 1;
        char name[] = "child";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        platform::RealProcess process;
        process.atEnd([&] { [[maybe_unused]] auto n = ::write(done[1], "x", 1); });
        process.endOnSignals();
        [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
        body(process);
        std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(done[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the child got ready";
    const int status = drive(pid);
    Ending out;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    out.cleanedUp = ::read(done[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(done[0]);
    return out;
}

// Whether sig waits for the child to take it, to the process or to its main
// thread, as /proc tells.
bool stillPending(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const auto bit = 1ULL << (sig - 1);
    for (std::string line; std::getline(status, line);) {
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
            return true;
    }
    return false;
}

// Sends sig and returns once the child has taken it, so that a signal sent
// next arrives on its own and is not merged into this one by the kernel.
void sendAndWaitTaken(pid_t pid, int sig)
{
    ::kill(pid, sig);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stillPending(pid, sig) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
}

// Sends each of `send` back to back, then waits for the child's end.
Ending runChild(const std::function<void()> &beforeSetUp, const std::function<void(platform::RealProcess &)> &body,
                const std::vector<int> &send)
{
    return runChildWith(beforeSetUp, body, [&send](pid_t pid) {
        for (int sig : send)
            ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    });
}

void nothing() {}
// Stuck where no signal is ever served: a call that does not come back.
[[noreturn]] void hang()
{
    for (;;)
        ::pause();
}
void stuck(platform::RealProcess &) { hang(); }
void eventLoop(platform::RealProcess &) { QCoreApplication::exec(); }
// Serves the signal, then is stuck in a clean-up after the test's own: an X
// server that does not answer.
void stuckInCleanUp(platform::RealProcess &process)
{
    process.atEnd(hang);
    eventLoop(process);
}
// A long send: no event loop, only the check before each key.
void busySend(platform::RealProcess &process)
{
    for (;;)
        process.servePendingSignal();
}
// A send whose keys each take a while, as a round trip to the X server does:
// a second signal sent right after the first comes before it is served.
void slowSend(platform::RealProcess &process)
{
    for (;;) {
        for (volatile int step = 0; step < 1 << 24; step = step + 1) {
        }
        process.servePendingSignal();
    }
}

} // namespace

TEST(process_Signals, EachEndingSignalCleansUpThenEndsByItself)
{
    const int ending[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGRTMIN, SIGRTMAX, SIGSEGV, SIGABRT};
    for (int sig : ending) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig));
        const Ending inLoop = runChild(nothing, eventLoop, {sig});
        EXPECT_EQ(inLoop.signal, sig);
        EXPECT_TRUE(inLoop.cleanedUp);
        const Ending inSend = runChild(nothing, busySend, {sig});
        EXPECT_EQ(inSend.signal, sig);
        EXPECT_TRUE(inSend.cleanedUp) << "served inside the send";
    }
}

TEST(process_Signals, AFaultOfItsOwnTakesTheDefaultAtOnce)
{
    const std::function<void(platform::RealProcess &)> faults[] = {
        [](platform::RealProcess &) { std::abort(); },
        [](platform::RealProcess &) { std::raise(SIGABRT); },
        [](platform::RealProcess &) {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        },
    };
    const int expected[] = {SIGABRT, SIGABRT, SIGSEGV};
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        SCOPED_TRACE(i);
        const Ending e = runChild(nothing, faults[i], {});
        EXPECT_EQ(e.signal, expected[i]);
        EXPECT_FALSE(e.cleanedUp);
    }
}

TEST(process_Signals, ASignalIgnoredFromTheStartStaysIgnored)
{
    const Ending e = runChild([] { std::signal(SIGHUP, SIG_IGN); }, eventLoop, {SIGHUP, SIGTERM});
    EXPECT_EQ(e.signal, SIGTERM);
    EXPECT_TRUE(e.cleanedUp);
}

TEST(process_Signals, TwoSignalsBackToBackCleanUpThenEndByTheFirst)
{
    const std::pair<int, int> pairs[] = {
        {SIGHUP, SIGHUP}, {SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGHUP, SIGTERM}};
    const std::pair<const char *, void (*)(platform::RealProcess &)> bodies[] = {
        {"event loop", eventLoop}, {"send", slowSend}};
    for (const auto &[first, second] : pairs) {
        for (const auto &[where, body] : bodies) {
            SCOPED_TRACE(std::string(where) + ": signals " + std::to_string(first) + ", " + std::to_string(second));
            const Ending e = runChildWith(nothing, body, [first = first, second = second](pid_t pid) {
                sendAndWaitTaken(pid, first);
                ::kill(pid, second);
                int status = 0;
                ::waitpid(pid, &status, 0);
                return status;
            });
            // Of two different ones either may be served: the second can
            // interrupt the first's handler before that notes the first.
            EXPECT_TRUE(e.signal == first || e.signal == second) << "ended by signal " << e.signal;
            EXPECT_TRUE(e.cleanedUp);
        }
    }
}

TEST(process_Signals, ASecondSignalEndsAProgramThatNeverServesTheFirst)
{
    // The test's own clean-up shows whether the first was served.
    const std::pair<void (*)(platform::RealProcess &), bool> cases[] = {{stuck, false}, {stuckInCleanUp, true}};
    for (const auto &[body, cleanedUp] : cases) {
        SCOPED_TRACE(cleanedUp ? "stuck in a clean-up" : "stuck before serving");
        // The second is dropped until the first has waited long enough: it is
        // sent again until the child ends, and it is what ends the child.
        const Ending e = runChildWith(nothing, body, [](pid_t pid) {
            sendAndWaitTaken(pid, SIGHUP);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(50);
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    ADD_FAILURE() << "the child never ended";
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                ::kill(pid, SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return status;
        });
        EXPECT_EQ(e.signal, SIGTERM) << "ended by the second signal";
        EXPECT_EQ(e.cleanedUp, cleanedUp);
    }
}
