// The tty serial control's logic over a fake system, and the scripted
// control the program's tests use.
#include "platform/ScriptedSerialControl.h"
#include "platform/TtySerialControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

using platform::ScriptedSerialControl;
using platform::TtySerialControl;
using Strings = std::vector<std::string>;

namespace {

// Gives the three modem-line requests readable names in the log; any other request shows as
// "other".
const char *requestName(unsigned long r)
{
    switch (r) {
    case TIOCMGET: return "TIOCMGET";
    case TIOCMBIS: return "TIOCMBIS";
    case TIOCMBIC: return "TIOCMBIC";
    default: return "other";
    }
}

// Logs each TtySys call as a string, hands out descriptors counting up from 7, and fails the calls
// chosen by its flags or by the failing set, setting errno as a real call would.
class FakeSys final : public platform::TtySys {
public:
    int open(const char *path, int flags) override
    {
        log.push_back(std::string("open ") + path);
        openFlags = flags;
        if (failOpen)
            return errno = ENOENT, -1;
        return nextFd++;
    }
    int close(int fd) override
    {
        log.push_back("close " + std::to_string(fd));
        return 0;
    }
    // Set requests log the value they pass, while TIOCMGET logs none because its argument is
    // output; a request in failing returns -1 with EIO, and otherwise TIOCMGET writes modem.
    int ioctl(int fd, unsigned long request, int *arg) override
    {
        log.push_back(std::string("ioctl ") + std::to_string(fd) + " " + requestName(request) +
                      (request == TIOCMGET ? "" : " " + std::to_string(*arg)));
        if (failing.count(request))
            return errno = EIO, -1;
        if (request == TIOCMGET)
            *arg = modem;
        return 0;
    }
    int tcgetattr(int fd, termios *t) override
    {
        log.push_back("tcgetattr " + std::to_string(fd));
        if (failGetattr)
            return errno = ENOTTY, -1;
        // A cooked tty as a fresh port comes: raw setup must clear this.
        *t = termios{};
        t->c_lflag = ICANON | ECHO | ISIG;
        t->c_iflag = ICRNL | IXON;
        t->c_oflag = OPOST;
        t->c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
        return 0;
    }
    int tcsetattr(int fd, int, const termios *t) override
    {
        log.push_back("tcsetattr " + std::to_string(fd));
        // The settings are kept even when the call then fails, so tests can inspect what was
        // attempted.
        applied = *t;
        return failSetattr ? (errno = EINVAL, -1) : 0;
    }

    Strings log;
    // Advances on each successful open, so a reopen within one test gets 8.
    int nextFd = 7;
    int openFlags = 0;
    bool failOpen = false, failGetattr = false, failSetattr = false;
    std::set<unsigned long> failing;
    int modem = 0;
    termios applied{};
};

// COM1 to COM4 in order.
const TtySerialControl::PortTable kPorts = {"/dev/p1", "/dev/p2", "/dev/p3", "/dev/p4"};
// The DTR|RTS mask as the decimal string the fake logs for a TIOCMBIS argument.
const std::string kRaise = std::to_string(TIOCM_DTR | TIOCM_RTS);

TEST(SerialSeamTest, DefaultTableMapsComPorts)
{
    EXPECT_EQ(TtySerialControl::defaultPorts(),
              (TtySerialControl::PortTable{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0",
                                           "/dev/ttyUSB1"}));
}

TEST(SerialSeamTest, OpenSetsUpRawPortThenRaisesDtrRts)
{
    FakeSys sys;
    TtySerialControl port(kPorts, sys);
    EXPECT_EQ(port.commPort(), 1);
    ASSERT_TRUE(port.setCommPort(3));
    ASSERT_TRUE(port.setPortOpen(true));
    EXPECT_TRUE(port.portOpen());
    // The order is fixed: read the settings, apply raw ones, and raise DTR and RTS last.
    EXPECT_EQ(sys.log, (Strings{"open /dev/p3", "tcgetattr 7", "tcsetattr 7",
                                "ioctl 7 TIOCMBIS " + kRaise}));
    // O_NOCTTY keeps the port from becoming the process's controlling terminal.
    EXPECT_EQ(sys.openFlags, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const termios &t = sys.applied;
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Hardware flow control is off and CLOCAL is set, so the terminal ignores the modem lines for
    // control while TIOCMGET still reports them.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    sys.log.clear();
    ASSERT_TRUE(port.setPortOpen(false));
    EXPECT_FALSE(port.portOpen());
    // Closing issues a single close and no ioctl to lower DTR or RTS.
    EXPECT_EQ(sys.log, (Strings{"close 7"}));
}

struct LineCase {
    int modem;
    bool cd, dsr, cts;
};

class SerialLineTest : public testing::TestWithParam<LineCase> {};

// modem changes after open, so each read must query the fake when it is made.
TEST_P(SerialLineTest, ReadsModemStatus)
{
    const auto c = GetParam();
    FakeSys sys;
    TtySerialControl port(kPorts, sys);
    ASSERT_TRUE(port.setPortOpen(true));
    sys.modem = c.modem;
    EXPECT_EQ(port.CDHolding(), c.cd);
    EXPECT_EQ(port.DSRHolding(), c.dsr);
    EXPECT_EQ(port.CTSHolding(), c.cts);
}

// Each pedal line comes from one bit: CD from TIOCM_CAR, DSR from TIOCM_DSR, CTS from TIOCM_CTS.
INSTANTIATE_TEST_SUITE_P(
    Lines, SerialLineTest,
    testing::Values(LineCase{0, false, false, false},
                    LineCase{TIOCM_CAR, true, false, false},
                    LineCase{TIOCM_DSR, false, true, false},
                    LineCase{TIOCM_CTS, false, false, true},
                    LineCase{TIOCM_CAR | TIOCM_CTS, true, false, true},
                    LineCase{TIOCM_CAR | TIOCM_DSR | TIOCM_CTS, true, true, true},
                    // Outputs and the ring line are no pedals.
                    LineCase{TIOCM_DTR | TIOCM_RTS | TIOCM_RNG, false, false, false}));

TEST(SerialSeamTest, ClosedPortOrFailingIoctlReadsLow)
{
    FakeSys sys;
    sys.modem = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
    TtySerialControl port(kPorts, sys);
    EXPECT_FALSE(port.CDHolding());
    EXPECT_FALSE(port.DSRHolding());
    EXPECT_FALSE(port.CTSHolding());
    EXPECT_TRUE(sys.log.empty()) << "no call on a closed port";
    ASSERT_TRUE(port.setPortOpen(true));
    EXPECT_TRUE(port.CDHolding());
    // Each read issues its own TIOCMGET, so the failure shows on the very next read and turns all
    // three low.
    sys.failing.insert(TIOCMGET);
    EXPECT_FALSE(port.CDHolding());
    EXPECT_FALSE(port.DSRHolding());
    EXPECT_FALSE(port.CTSHolding());
    // After closing, reads stay low even once the failure is cleared.
    port.setPortOpen(false);
    sys.failing.clear();
    EXPECT_FALSE(port.CDHolding());
}

TEST(SerialSeamTest, CommPortRefusals)
{
    FakeSys sys;
    TtySerialControl port(kPorts, sys);
    // Only 1 to 4 are accepted; the int16 extremes are refused too.
    for (std::int16_t bad : {0, 5, -1, 100, INT16_MIN, INT16_MAX})
        EXPECT_FALSE(port.setCommPort(bad)) << bad;
    // Refused numbers leave the default COM1 in place.
    EXPECT_EQ(port.commPort(), 1);
    // The last accepted number wins, here 3.
    for (std::int16_t good : {4, 2, 1, 3})
        EXPECT_TRUE(port.setCommPort(good)) << good;
    ASSERT_TRUE(port.setPortOpen(true));
    EXPECT_FALSE(port.setCommPort(2)) << "the port number is fixed while open";
    EXPECT_EQ(port.commPort(), 3);
    sys.log.clear();
    EXPECT_FALSE(port.setPortOpen(true)) << "port already open";
    EXPECT_TRUE(sys.log.empty());
    EXPECT_TRUE(port.portOpen());
    // The program's reopen: close, set, open.
    EXPECT_TRUE(port.setPortOpen(false));
    EXPECT_TRUE(port.setCommPort(2));
    EXPECT_TRUE(port.setPortOpen(true));
    // The reopen gets descriptor 8 because the fake keeps counting from the first open.
    EXPECT_EQ(sys.log, (Strings{"close 7", "open /dev/p2", "tcgetattr 8", "tcsetattr 8",
                                "ioctl 8 TIOCMBIS " + kRaise}));
    EXPECT_TRUE(port.setPortOpen(false));
    EXPECT_TRUE(port.setPortOpen(false)) << "closing a closed port is no error";
}

struct OpenFailCase {
    const char *name;
    bool failOpen, failGetattr, failSetattr;
    Strings log;
};

class SerialOpenFailTest : public testing::TestWithParam<OpenFailCase> {};

TEST_P(SerialOpenFailTest, RefusesAndClosesWhatItOpened)
{
    const auto &c = GetParam();
    FakeSys sys;
    sys.failOpen = c.failOpen;
    sys.failGetattr = c.failGetattr;
    sys.failSetattr = c.failSetattr;
    sys.modem = TIOCM_CAR;
    TtySerialControl port(kPorts, sys);
    EXPECT_FALSE(port.setPortOpen(true)) << c.name;
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(sys.log, c.log) << c.name;
    // modem has CAR set, so a low CD shows that no status is read from a port that never opened.
    EXPECT_FALSE(port.CDHolding());
    EXPECT_TRUE(port.setCommPort(2)) << "still closed, so the port can change";
}

// A failed open leaves nothing to close; a descriptor whose tcgetattr or tcsetattr fails is closed
// before the refusal returns.
INSTANTIATE_TEST_SUITE_P(
    Failures, SerialOpenFailTest,
    testing::Values(
        OpenFailCase{"open", true, false, false, {"open /dev/p1"}},
        OpenFailCase{"not a tty", false, true, false, {"open /dev/p1", "tcgetattr 7", "close 7"}},
        OpenFailCase{"settings refused", false, false, true,
                     {"open /dev/p1", "tcgetattr 7", "tcsetattr 7", "close 7"}}));

TEST(SerialSeamTest, PortWithoutDtrRtsStillOpens)
{
    FakeSys sys;
    // The TIOCMBIS failure is ignored: the open succeeds and status reads still work.
    sys.failing.insert(TIOCMBIS);
    TtySerialControl port(kPorts, sys);
    EXPECT_TRUE(port.setPortOpen(true));
    sys.modem = TIOCM_DSR;
    EXPECT_TRUE(port.DSRHolding());
}

TEST(SerialSeamTest, EmptyTableEntryIsRefused)
{
    FakeSys sys;
    TtySerialControl port({"/dev/p1", "", "/dev/p3", "/dev/p4"}, sys);
    ASSERT_TRUE(port.setCommPort(2));
    // The empty path is refused before any system call is made.
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_TRUE(sys.log.empty());
}

TEST(SerialSeamTest, DestructorClosesOpenPort)
{
    FakeSys sys;
    {
        TtySerialControl port(kPorts, sys);
        ASSERT_TRUE(port.setPortOpen(true));
        sys.log.clear();
    }
    // Leaving the scope closes the descriptor that is still open.
    EXPECT_EQ(sys.log, (Strings{"close 7"}));
}

// calls() logs every call, line reads included, while steps() keeps only the setters; the read
// before open is logged and reads low despite setLines.
TEST(SerialScriptedTest, RecordsEveryCallInOrder)
{
    ScriptedSerialControl port;
    port.setLines(true, false, true);
    EXPECT_FALSE(port.CDHolding()) << "closed port reads low";
    port.setPortOpen(false);
    port.setCommPort(3);
    port.setPortOpen(true);
    EXPECT_TRUE(port.CDHolding());
    EXPECT_FALSE(port.DSRHolding());
    EXPECT_TRUE(port.CTSHolding());
    EXPECT_EQ(port.calls(), (Strings{"CDHolding", "PortOpen=False", "CommPort=3", "PortOpen=True",
                                     "CDHolding", "DSRHolding", "CTSHolding"}));
    EXPECT_EQ(port.steps(), (Strings{"PortOpen=False", "CommPort=3", "PortOpen=True"}));
    EXPECT_EQ(port.commPort(), 3);
}

// The scripted control refuses the same cases as the tty one: numbers outside 1 to 4, a second
// open, and a port change while open.
TEST(SerialScriptedTest, KeepsTheRealControlsRules)
{
    ScriptedSerialControl port;
    EXPECT_FALSE(port.setCommPort(0));
    EXPECT_FALSE(port.setCommPort(5));
    EXPECT_TRUE(port.setPortOpen(true));
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.setCommPort(2));
    EXPECT_EQ(port.commPort(), 1);
}

// refuseNext(step, n) refuses the next n calls matching the step text, one by default;
// refuseAlways refuses until allow.
TEST(SerialScriptedTest, ScriptedRefusals)
{
    ScriptedSerialControl port;
    port.refuseNext("PortOpen=True");
    port.refuseAlways("CommPort=4");
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    EXPECT_TRUE(port.setPortOpen(true)) << "refused once only";
    EXPECT_TRUE(port.setPortOpen(false));
    EXPECT_FALSE(port.setCommPort(4));
    EXPECT_FALSE(port.setCommPort(4));
    EXPECT_TRUE(port.setCommPort(2));
    port.allow("CommPort=4");
    EXPECT_TRUE(port.setCommPort(4));
    port.refuseNext("PortOpen=False", 2);
    EXPECT_FALSE(port.setPortOpen(false));
    EXPECT_FALSE(port.setPortOpen(false));
    EXPECT_TRUE(port.setPortOpen(false));
}

TEST(SerialScriptedTest, QueuedLinesTakeEffectPerTick)
{
    ScriptedSerialControl port;
    port.setPortOpen(true);
    port.queueLines(true, false, false);
    port.queueLines(false, false, true);
    struct Tick {
        bool cd, dsr, cts;
    };
    // Each tick of three reads sees the next queued set, and once the queue runs out the last set
    // stays.
    for (Tick t : {Tick{true, false, false}, Tick{false, false, true}, Tick{false, false, true}}) {
        EXPECT_EQ(port.CDHolding(), t.cd);
        EXPECT_EQ(port.DSRHolding(), t.dsr);
        EXPECT_EQ(port.CTSHolding(), t.cts);
    }
    // With readLinesWhenClosed set, a closed port answers with its lines instead of low.
    port.readLinesWhenClosed = true;
    port.setPortOpen(false);
    EXPECT_TRUE(port.CTSHolding());
}

} // namespace
