/*
 * Each setter records its step and checks scripted refusals before the control's own rules; line
 * reads record themselves and read low unless readable.
 */
#include "platform/ScriptedSerialControl.h"

namespace platform {

bool ScriptedSerialControl::refused(const std::string &step)
{
    calls_.push_back(step);
    // One-time refusals are used up first, one per call: refuseNext("PortOpen=True", 2) refuses
    // two calls, then always_ decides again.
    if (auto it = once_.find(step); it != once_.end() && it->second > 0) {
        if (--it->second == 0)
            once_.erase(it);
        return true;
    }
    return always_.count(step) != 0;
}

bool ScriptedSerialControl::setCommPort(std::int16_t port)
{
    // The step is recorded even for an out-of-range port: "CommPort=5" shows in calls, then fails
    // the range check.
    if (refused("CommPort=" + std::to_string(port)))
        return false;
    if (port < 1 || port > 4 || open_)
        return false;
    port_ = port;
    return true;
}

bool ScriptedSerialControl::setPortOpen(bool open)
{
    if (refused(open ? "PortOpen=True" : "PortOpen=False"))
        return false;
    // Closing is never refused here; only a second open is.
    if (open && open_)
        return false;
    open_ = open;
    return true;
}

bool ScriptedSerialControl::CDHolding()
{
    calls_.push_back("CDHolding");
    // A queued state stays in force after its read, so the last one queued holds once the queue is
    // empty.
    if (!queued_.empty()) {
        lines_ = queued_.front();
        queued_.pop_front();
    }
    return readable() && lines_.cd;
}

bool ScriptedSerialControl::DSRHolding()
{
    calls_.push_back("DSRHolding");
    return readable() && lines_.dsr;
}

bool ScriptedSerialControl::CTSHolding()
{
    calls_.push_back("CTSHolding");
    return readable() && lines_.cts;
}

std::vector<std::string> ScriptedSerialControl::steps() const
{
    std::vector<std::string> out;
    for (const auto &c : calls_)
        if (c != "CDHolding" && c != "DSRHolding" && c != "CTSHolding")
            out.push_back(c);
    return out;
}

} // namespace platform
