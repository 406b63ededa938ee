#pragma once
#include "platform/SerialControl.h"

#include <array>
#include <string>

struct termios;

namespace platform {

// The system calls the serial control makes, so that tests can drive its
// logic with fake line states and failures.
class TtySys {
public:
    virtual ~TtySys() = default;
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    // TIOCMGET, TIOCMBIS and TIOCMBIC all take an int.
    virtual int ioctl(int fd, unsigned long request, int *arg) = 0;
    virtual int tcgetattr(int fd, termios *t) = 0;
    virtual int tcsetattr(int fd, int when, const termios *t) = 0;

    // The real calls.
    static TtySys &system();
};

// MSComm-like control over a tty. The pedal's switches loop DTR and RTS back
// to CD, DSR and CTS, so opening raises DTR and RTS.
//
// Choices where MSComm gives the rule: the port number can only be changed
// while the port is closed, and opening an open port is refused ("Port already
// open"). A node that takes no termios settings is not a serial port and is
// refused. Raising DTR/RTS may fail (some adapters lack them); the port then
// stays open and the lines read as the device reports them.
class TtySerialControl final : public SerialControl {
public:
    using PortTable = std::array<std::string, 4>; // COM1..COM4
    static PortTable defaultPorts();

    explicit TtySerialControl(PortTable ports = defaultPorts(), TtySys &sys = TtySys::system());
    ~TtySerialControl() override;
    TtySerialControl(const TtySerialControl &) = delete;
    TtySerialControl &operator=(const TtySerialControl &) = delete;

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return fd_ >= 0; }
    bool CDHolding() override;
    bool DSRHolding() override;
    bool CTSHolding() override;

private:
    bool line(int bit);

    PortTable ports_;
    TtySys &sys_;
    std::int16_t port_ = 1;
    int fd_ = -1;
};

} // namespace platform
