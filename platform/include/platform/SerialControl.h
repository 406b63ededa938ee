#pragma once
#include <cstdint>

namespace platform {

// The serial-port control of the main window. Setters return false when the
// control refuses the step (the caller ignores that and goes on).
class SerialControl {
public:
    virtual ~SerialControl() = default;
    virtual bool setCommPort(std::int16_t port) = 0;
    virtual std::int16_t commPort() const = 0;
    // False closes the port, true opens the port named by commPort().
    virtual bool setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    // Input lines; a port that is not open reads all low.
    virtual bool CDHolding() = 0;
    virtual bool DSRHolding() = 0;
    virtual bool CTSHolding() = 0;
};

} // namespace platform
