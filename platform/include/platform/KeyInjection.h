#pragma once
#include <cstdint>

namespace platform {

// Flags of keybd_event, with the values the sender was written against.
constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

// What the key-sequence sender needs from the window system's input stream.
// Virtual-key codes are the Windows ones (VK_SHIFT 16, VK_F1 112, 'A' 65, ...).
class KeyInjection {
public:
    virtual ~KeyInjection() = default;

    // One key event into the input stream of the focused application.
    // Returns false when it could not be delivered (no display, no keycode).
    virtual bool keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags,
                             std::uintptr_t dwExtraInfo) = 0;

    // The key that produces the UTF-16 code unit on the current layout: the
    // virtual-key code in the low byte, the shift state in the high byte, -1 for none.
    virtual std::int16_t VkKeyScanW(char16_t ch) = 0;

    // Top bit clear: not a 9x system, so callers take the VkKeyScanW path.
    virtual std::uint32_t GetVersion() const { return 0x0A000000u | 0x0A; }
};

} // namespace platform
