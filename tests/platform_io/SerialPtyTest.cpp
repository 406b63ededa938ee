// The tty serial control's real system calls on a pseudo-terminal. A pty has
// no modem lines, so the modem shim (LD_PRELOAD) stands in for the pedal's
// switches; the Plain tests run without it.
#include "platform/TtySerialControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::TtySerialControl;

namespace {

using OutputsFn = int (*)();

// Looks the shim's exported counter up across the whole process; it resolves only when the shim is
// preloaded, so a null result marks a plain run and a non-null one reads the DTR/RTS bits the port
// raised.
OutputsFn shimOutputs() { return reinterpret_cast<OutputsFn>(dlsym(RTLD_DEFAULT, "modem_shim_outputs")); }

// Each test gets a fresh pseudo-terminal whose slave serves as COM2, plus a per-process lines file
// whose words the shim turns into input lines on every TIOCMGET.
class PtyTest : public testing::Test {
protected:
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
        linesFile = fs::temp_directory_path() / ("serial_pty_" + std::to_string(::getpid()));
        // An empty file makes every input line read low until a test writes words.
        setLines("");
        setenv("MODEM_SHIM_FILE", linesFile.c_str(), 1);
    }
    void TearDown() override
    {
        ::close(master);
        fs::remove(linesFile);
    }
    void setLines(const std::string &words) { std::ofstream(linesFile) << words; }
    // COM1 names a file expected to be absent, COM2 the slave, and COM3 and COM4 are empty.
    TtySerialControl::PortTable table() const
    {
        return {(fs::temp_directory_path() / "serial_pty_absent").string(), slave, "", ""};
    }
    int master = -1;
    std::string slave;
    fs::path linesFile;
};

using SerialPtyTest = PtyTest;
using SerialPlainPtyTest = PtyTest;

TEST_F(SerialPtyTest, OpensRawRaisesOutputsAndReadsLines)
{
    ASSERT_NE(shimOutputs(), nullptr) << "run with the modem shim preloaded";
    TtySerialControl port(table());
    // The default port is COM1, so this open fails before COM2 is chosen.
    EXPECT_FALSE(port.setPortOpen(true)) << "COM1 names a missing node";
    ASSERT_TRUE(port.setCommPort(2));
    ASSERT_TRUE(port.setPortOpen(true));
    EXPECT_EQ(shimOutputs()() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);

    // The settings reached the real terminal.
    const int check = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A second descriptor on the same slave reads the settings, which belong to the terminal
    // rather than to the port's descriptor.
    ASSERT_GE(check, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(check, &t), 0);
    ::close(check);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    struct Case {
        const char *lines;
        bool cd, dsr, cts;
    };
    // Each case rewrites the file, and the shim rereads it on every call; FAIL makes TIOCMGET
    // fail, which reads as all low even with CD listed, and RI alone raises no pedal line.
    for (Case c : {Case{"", false, false, false}, Case{"CD", true, false, false},
                   Case{"DSR", false, true, false}, Case{"CTS", false, false, true},
                   Case{"CD CTS", true, false, true}, Case{"CD DSR CTS RI", true, true, true},
                   Case{"FAIL CD", false, false, false}, Case{"RI", false, false, false}}) {
        setLines(c.lines);
        EXPECT_EQ(port.CDHolding(), c.cd) << c.lines;
        EXPECT_EQ(port.DSRHolding(), c.dsr) << c.lines;
        EXPECT_EQ(port.CTSHolding(), c.cts) << c.lines;
    }
    // All three lines are high in the file, so the low reads after closing show that a closed port
    // answers without asking the system.
    setLines("CD DSR CTS");
    ASSERT_TRUE(port.setPortOpen(false));
    EXPECT_FALSE(port.CDHolding());
    EXPECT_FALSE(port.DSRHolding());
    EXPECT_FALSE(port.CTSHolding());
}

TEST_F(SerialPlainPtyTest, PortWithoutModemLinesOpensAndReadsLow)
{
    ASSERT_EQ(shimOutputs(), nullptr) << "runs without the modem shim";
    TtySerialControl port(table());
    ASSERT_TRUE(port.setCommPort(2));
    // Raising DTR/RTS fails on a pty; the port still opens.
    ASSERT_TRUE(port.setPortOpen(true));
    EXPECT_FALSE(port.CDHolding());
    EXPECT_FALSE(port.DSRHolding());
    EXPECT_FALSE(port.CTSHolding());
    // A second open of a port that is already open is refused.
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_TRUE(port.setPortOpen(false));
}

TEST_F(SerialPlainPtyTest, NonTtyIsRefused)
{
    const auto file = fs::temp_directory_path() / ("serial_plain_" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    // A regular file as COM1: opening it succeeds, but it is no terminal, so the port refuses and
    // stays closed.
    TtySerialControl port({file.string(), "", "", ""});
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    fs::remove(file);
}

} // namespace
