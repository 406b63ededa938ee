#pragma once
#include "platform/KeyInjection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Test backend: keeps every key event in order and answers VkKeyScanW from a
// fixed US layout, so tests do not depend on the machine's keyboard.
class RecordingKeyInjection : public KeyInjection {
public:
    struct Event {
        std::uint8_t vk = 0;
        std::uint8_t scan = 0;
        std::uint32_t flags = 0;
        std::uintptr_t extra = 0;
        bool operator==(const Event &) const = default;
        bool isUp() const { return (flags & KEYEVENTF_KEYUP) != 0; }
    };

    bool keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags,
                     std::uintptr_t dwExtraInfo) override;
    std::int16_t VkKeyScanW(char16_t ch) override;

    // The US-layout answer on its own, for callers that want it without an object.
    static std::int16_t UsLayoutScan(char16_t ch);

    // Delivery attempt number k (0-based, counting refused ones too) and every
    // one after it are refused; npos delivers everything.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    void failFromEvent(std::size_t k) { failFrom_ = k; }
    // Refuses only attempt k; later ones are delivered again.
    void failOnlyEvent(std::size_t k) { failOnly_ = k; }

    const std::vector<Event> &events() const { return events_; }
    std::size_t attempts() const { return attempts_; }
    void clear();

    // Keys whose last delivered event was a down, in the order they went down.
    std::vector<std::uint8_t> keysDown() const;

private:
    std::vector<Event> events_;
    std::size_t attempts_ = 0;
    std::size_t failFrom_ = npos;
    std::size_t failOnly_ = npos;
};

} // namespace platform
