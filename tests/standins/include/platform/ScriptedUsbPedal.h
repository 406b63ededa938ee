#pragma once
#include "platform/UsbPedalLibrary.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace platform {

// Test stand-in for the companion library. StartWatch answers first from a
// queue of answers, then from answers per device number, else fails.
// GetData answers from a queue of reads; an empty queue reads nothing
// (result 1, count 0) unless emptyRead says otherwise.
class ScriptedUsbPedal final : public UsbPedalLibrary {
public:
    struct Answer {
        std::uint8_t result = 0;
        std::int32_t handle = 0; // stored into *handle when result is 1
    };
    struct Read {
        std::uint8_t result = 1;
        std::vector<std::uint8_t> bytes;
        // Stored into *count; -1 means bytes.size(). A count that does not
        // match the bytes is passed on as scripted, to test the caller.
        std::int32_t count = -1;
    };
    struct StartWatchCall {
        std::int32_t device, a, b;
        bool operator==(const StartWatchCall &) const = default;
    };
    struct GetDataCall {
        std::int32_t handle; // the value behind the handle pointer, or 0 when null
        std::int32_t size;
        bool operator==(const GetDataCall &) const = default;
    };

    // The pedal answering at one device number.
    void answerDevice(std::int32_t device, std::uint8_t result, std::int32_t handle);
    void queueAnswer(std::uint8_t result, std::int32_t handle = 0);
    void queueRead(std::vector<std::uint8_t> bytes, std::uint8_t result = 1,
                   std::int32_t count = -1);
    Read emptyRead{1, {}, 0};

    std::uint8_t StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                            std::int32_t *handle) override;
    // Copies at most size bytes, never more.
    std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size,
                         std::int32_t *count) override;

    const std::vector<StartWatchCall> &startWatchCalls() const { return startWatchCalls_; }
    const std::vector<GetDataCall> &getDataCalls() const { return getDataCalls_; }
    std::size_t pendingReads() const { return reads_.size(); }

private:
    std::deque<Answer> answers_;
    std::map<std::int32_t, Answer> byDevice_;
    std::deque<Read> reads_;
    std::vector<StartWatchCall> startWatchCalls_;
    std::vector<GetDataCall> getDataCalls_;
};

} // namespace platform
