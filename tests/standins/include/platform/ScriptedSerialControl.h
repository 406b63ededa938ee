#pragma once
#include "platform/SerialControl.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Test stand-in for the serial control. It keeps the real control's rules
// (port 1..4, port changed only while closed, no second open, a closed port
// reads all lines low), lets a test refuse any step, and records every call
// in order: "CommPort=3", "PortOpen=False", "PortOpen=True", and the line
// reads "CDHolding", "DSRHolding", "CTSHolding".
class ScriptedSerialControl final : public SerialControl {
public:
    struct Lines {
        bool cd = false, dsr = false, cts = false;
    };

    // The step text is as recorded, e.g. "PortOpen=True" or "CommPort=5".
    void refuseAlways(const std::string &step) { always_[step] = true; }
    void allow(const std::string &step) { always_.erase(step); once_.erase(step); }
    void refuseNext(const std::string &step, int times = 1) { once_[step] += times; }

    // Line state read from now on.
    void setLines(bool cd, bool dsr, bool cts) { lines_ = {cd, dsr, cts}; }
    // A state that takes effect at the next CDHolding read, one per read
    // (the poll reads CD first each tick).
    void queueLines(bool cd, bool dsr, bool cts) { queued_.push_back({cd, dsr, cts}); }
    // Lines readable with the port closed (a control that does not check).
    bool readLinesWhenClosed = false;

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return open_; }
    bool CDHolding() override;
    bool DSRHolding() override;
    bool CTSHolding() override;

    const std::vector<std::string> &calls() const { return calls_; }
    // calls() without the line reads.
    std::vector<std::string> steps() const;
    void clearCalls() { calls_.clear(); }

private:
    bool refused(const std::string &step);
    bool readable() const { return open_ || readLinesWhenClosed; }

    std::int16_t port_ = 1;
    bool open_ = false;
    Lines lines_;
    std::deque<Lines> queued_;
    std::map<std::string, bool> always_;
    std::map<std::string, int> once_;
    std::vector<std::string> calls_;
};

} // namespace platform
