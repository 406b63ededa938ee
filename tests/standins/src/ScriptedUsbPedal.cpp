#include "platform/ScriptedUsbPedal.h"

#include <algorithm>

namespace platform {

void ScriptedUsbPedal::answerDevice(std::int32_t device, std::uint8_t result, std::int32_t handle)
{
    byDevice_[device] = Answer{result, handle};
}

void ScriptedUsbPedal::queueAnswer(std::uint8_t result, std::int32_t handle)
{
    answers_.push_back(Answer{result, handle});
}

void ScriptedUsbPedal::queueRead(std::vector<std::uint8_t> bytes, std::uint8_t result,
                                 std::int32_t count)
{
    reads_.push_back(Read{result, std::move(bytes), count});
}

std::uint8_t ScriptedUsbPedal::StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                                          std::int32_t *handle)
{
    startWatchCalls_.push_back({device, a, b});
    Answer answer;
    // Queued answers win over the per-device table, so a queue can script a sequence of answers
    // that overrides a standing one.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else if (auto it = byDevice_.find(device); it != byDevice_.end()) {
        answer = it->second;
    }
    // The handle is only written on result 1, so a caller's handle stays untouched on any other
    // result.
    if (answer.result == 1 && handle)
        *handle = answer.handle;
    return answer.result;
}

std::uint8_t ScriptedUsbPedal::GetData(std::int32_t *handle, std::uint8_t *buffer,
                                       std::int32_t size, std::int32_t *count)
{
    getDataCalls_.push_back({handle ? *handle : 0, size});
    Read read = emptyRead;
    if (!reads_.empty()) {
        read = std::move(reads_.front());
        reads_.pop_front();
    }
    if (buffer && size > 0) {
        // The copy stops at the caller's buffer size: 10 queued bytes into a size 4 buffer copy 4.
        const auto n = std::min(read.bytes.size(), static_cast<std::size_t>(size));
        std::copy_n(read.bytes.begin(), n, buffer);
    }
    if (count)
        *count = read.count != -1 ? read.count : static_cast<std::int32_t>(read.bytes.size());
    return read.result;
}

} // namespace platform
