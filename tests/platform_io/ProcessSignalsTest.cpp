// How the program's process ends on a signal: in a child process each, with
// a clean-up that writes to a pipe the test reads, as letting go of the keys
// would.
#include "platform/Process.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ending {
    int signal = 0;     // the signal that ended the child, 0 for none
    bool cleanedUp = false;
};

// Runs body in a child that has set up its ending; the test sends what
// `send` says once the child is ready.
Ending runChild(const std::function<void()> &beforeSetUp, const std::function<void(platform::RealProcess &)> &body,
                const std::vector<int> &send)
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
    for (int sig : send)
        ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ending out;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    out.cleanedUp = ::read(done[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(done[0]);
    return out;
}

void nothing() {}
// Stuck where no signal is ever served: a call that does not come back.
void stuck(platform::RealProcess &)
{
    for (;;)
        ::pause();
}
void eventLoop(platform::RealProcess &) { QCoreApplication::exec(); }
// A long send: no event loop, only the check before each key.
void busySend(platform::RealProcess &process)
{
    for (;;)
        process.servePendingSignal();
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

TEST(process_Signals, ASecondSignalEndsAProgramThatNeverServesTheFirst)
{
    const Ending e = runChild(nothing, stuck, {SIGTERM, SIGINT});
    EXPECT_NE(e.signal, 0) << "ended by a signal";
    EXPECT_FALSE(e.cleanedUp) << "nothing was served";
}
