#include "platform/TtySerialControl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

class RealTtySys final : public TtySys {
public:
    int open(const char *path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, int *arg) override { return ::ioctl(fd, request, arg); }
    int tcgetattr(int fd, termios *t) override { return ::tcgetattr(fd, t); }
    int tcsetattr(int fd, int when, const termios *t) override { return ::tcsetattr(fd, when, t); }
};

} // namespace

TtySys &TtySys::system()
{
    static RealTtySys sys;
    return sys;
}

TtySerialControl::PortTable TtySerialControl::defaultPorts()
{
    return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1"};
}

TtySerialControl::TtySerialControl(PortTable ports, TtySys &sys)
    : ports_(std::move(ports)), sys_(sys)
{
}

TtySerialControl::~TtySerialControl() { setPortOpen(false); }

bool TtySerialControl::setCommPort(std::int16_t port)
{
    if (port < 1 || port > static_cast<std::int16_t>(ports_.size()) || portOpen())
        return false;
    port_ = port;
    return true;
}

bool TtySerialControl::setPortOpen(bool open)
{
    if (!open) {
        if (fd_ >= 0)
            sys_.close(fd_);
        fd_ = -1;
        return true;
    }
    if (portOpen())
        return false;
    const std::string &node = ports_[static_cast<std::size_t>(port_ - 1)];
    if (node.empty())
        return false;
    const int fd = sys_.open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios t{};
    if (sys_.tcgetattr(fd, &t) != 0) {
        sys_.close(fd);
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: a pedal's CD going low is a released pedal, not a hang-up.
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (sys_.tcsetattr(fd, TCSANOW, &t) != 0) {
        sys_.close(fd);
        return false;
    }
    int raise = TIOCM_DTR | TIOCM_RTS;
    sys_.ioctl(fd, TIOCMBIS, &raise);
    fd_ = fd;
    return true;
}

bool TtySerialControl::line(int bit)
{
    if (fd_ < 0)
        return false;
    int status = 0;
    if (sys_.ioctl(fd_, TIOCMGET, &status) != 0)
        return false;
    return (status & bit) != 0;
}

bool TtySerialControl::CDHolding() { return line(TIOCM_CAR); }
bool TtySerialControl::DSRHolding() { return line(TIOCM_DSR); }
bool TtySerialControl::CTSHolding() { return line(TIOCM_CTS); }

} // namespace platform
