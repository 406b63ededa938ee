#pragma once
#include "platform/KeyInjection.h"

#include <QByteArray>

#include <cstdint>

namespace platform {

// Key injection through the XTest extension on an X display.
//
// Virtual-key codes name keys of the server's live keyboard map, as
// KeyboardMap derives them; the map is read again whenever the server says it
// changed (a new layout, another group, a key rebound). A named key that no
// key carries (F13-F16 or Help on a bare Xvfb, say) is bound to an unused
// keycode the first time it is needed and stays bound while the program runs,
// so clients that read their events late still see the right key.
// VK 255, what a character with no key on the layout turns into, sends nothing
// and counts as delivered, as it has no effect on Windows either.
//
// The server keeps a key down for ever when the client that pressed it goes
// away, and keeps keycodes bound. letGo() releases every key this object
// holds down and unbinds what it bound; the destructor does the same.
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

    // Releases the keys this object holds down and unbinds the keycodes it
    // bound, unless a new map took them over meanwhile. Safe to call more than
    // once; the object stays usable.
    void letGo();

    struct Connection;

private:
    Connection *connection();
    void catchUp();
    void loadMap();
    unsigned bindSpare(std::uint8_t vk);
    bool send(unsigned keycode, bool press, std::uint8_t vk);

    QByteArray displayName_;
    Connection *conn_ = nullptr;
    bool openFailed_ = false;
};

} // namespace platform
