/*
 * Records key events in delivery order, refuses delivery attempts as a test scripts, and maps
 * characters to key codes from a fixed US layout. keysDown replays the record to find which keys
 * are still held.
 */
#include "platform/RecordingKeyInjection.h"

#include <algorithm>

namespace platform {

bool RecordingKeyInjection::keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags,
                                        std::uintptr_t dwExtraInfo)
{
    // Counted before the refusal check, so refused attempts still advance the count: with
    // failOnlyEvent(1), attempts 0 and 2 are recorded and attempt 1 is not.
    const std::size_t attempt = attempts_++;
    if ((failFrom_ != npos && attempt >= failFrom_) || attempt == failOnly_)
        return false;
    events_.push_back({bVk, bScan, dwFlags, dwExtraInfo});
    return true;
}

std::int16_t RecordingKeyInjection::VkKeyScanW(char16_t ch)
{
    return UsLayoutScan(ch);
}

std::int16_t RecordingKeyInjection::UsLayoutScan(char16_t ch)
{
    // The shift flag sits above the key code's low byte: 'A' (0x41) gives 0x141.
    constexpr std::int16_t shift = 0x100;
    // Lowercase letters give the uppercase code with no shift: 'a' gives 0x41.
    if (ch >= u'a' && ch <= u'z')
        return static_cast<std::int16_t>(ch - u'a' + 'A');
    if (ch >= u'A' && ch <= u'Z')
        return static_cast<std::int16_t>(ch | shift);
    if (ch >= u'0' && ch <= u'9')
        return static_cast<std::int16_t>(ch);

    struct Punct {
        char16_t plain;
        char16_t shifted;
        std::int16_t vk;
    };
    static constexpr Punct punct[] = {
        {u';', u':', 186}, {u'=', u'+', 187}, {u',', u'<', 188}, {u'-', u'_', 189},
        {u'.', u'>', 190}, {u'/', u'?', 191}, {u'`', u'~', 192}, {u'[', u'{', 219},
        {u'\\', u'|', 220}, {u']', u'}', 221}, {u'\'', u'"', 222},
    };
    for (const Punct &p : punct) {
        if (ch == p.plain)
            return p.vk;
        if (ch == p.shifted)
            return static_cast<std::int16_t>(p.vk | shift);
    }
    // Index d holds the character shifted on digit d: '!' is at 1 and gives '1' | shift, 0x131.
    static constexpr char16_t shiftedDigits[] = u")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (ch == shiftedDigits[d])
            return static_cast<std::int16_t>(('0' + d) | shift);

    switch (ch) {
    case u' ': return 0x20;
    case u'\t': return 0x09;
    case u'\r': return 0x0D;
    case u'\b': return 0x08;
    case 0x1B: return 0x1B;
    // Characters the layout cannot type give -1.
    default: return -1;
    }
}

void RecordingKeyInjection::clear()
{
    events_.clear();
    // Resets the attempt count, so failFrom and failOnly, which are kept, count from zero again.
    attempts_ = 0;
}

std::vector<std::uint8_t> RecordingKeyInjection::keysDown() const
{
    std::vector<std::uint8_t> down;
    for (const Event &e : events_) {
        // A repeated down keeps the key's first place; an up removes it wherever it stands.
        auto it = std::find(down.begin(), down.end(), e.vk);
        if (e.isUp()) {
            if (it != down.end())
                down.erase(it);
        } else if (it == down.end()) {
            down.push_back(e.vk);
        }
    }
    return down;
}

} // namespace platform
