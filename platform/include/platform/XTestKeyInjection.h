#pragma once
#include "platform/KeyInjection.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform {

// Key injection through the XTest extension on an X display.
//
// Virtual-key codes become X keysyms (the punctuation codes as the characters
// they stand for on a US keyboard) and then keycodes of the server's live
// keyboard map. A keysym that no key carries (F13-F16 or Help on a bare
// Xvfb, say) is bound to an unused keycode the first time it is needed and
// stays bound, so clients that read their events late still see the right key.
// VK 255, what a character with no key on the layout turns into, sends nothing
// and counts as delivered, as it has no effect on Windows either.
class XTestKeyInjection : public KeyInjection {
public:
    // Empty name: $DISPLAY. The connection opens on first use.
    explicit XTestKeyInjection(QByteArray displayName = {});
    ~XTestKeyInjection() override;
    XTestKeyInjection(const XTestKeyInjection &) = delete;
    XTestKeyInjection &operator=(const XTestKeyInjection &) = delete;

    bool keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags,
                     std::uintptr_t dwExtraInfo) override;
    std::int16_t VkKeyScanW(char16_t ch) override;

    // The keysym a virtual-key code stands for, 0 for none.
    static unsigned long KeysymForVk(std::uint8_t vk);
    // The keysym of a UTF-16 code unit, 0 for none.
    static unsigned long KeysymForChar(char16_t ch);

    // False when the display cannot be opened or lacks XTest.
    bool isAvailable();

    struct Connection;

private:
    Connection *connection();
    void refreshMapIfChanged();
    void loadMap();
    std::optional<unsigned> keycodeFor(unsigned long keysym, bool bindIfMissing);
    unsigned long symAt(unsigned keycode, int column) const;

    QByteArray displayName_;
    Connection *conn_ = nullptr;
    bool openFailed_ = false;
};

} // namespace platform
