#include "platform/XTestKeyInjection.h"

#include "platform/KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::uint8_t NoKeyVk = 255;

// How long what the socket held at its last read counts as the server's
// present: the keys of one send come microseconds apart.
constexpr std::chrono::milliseconds FreshFor{1};

// Protocol errors (a keycode gone from the map meanwhile) must not reach
// Xlib's default handler, which ends the process.
int protocolErrors = 0;
int countError(Display *, XErrorEvent *)
{
    ++protocolErrors;
    return 0;
}

class ErrorTrap {
public:
    ErrorTrap() : previous_(XSetErrorHandler(countError)), before_(protocolErrors) {}
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    bool failed() const { return protocolErrors != before_; }

private:
    int (*previous_)(Display *, XErrorEvent *);
    int before_;
};

} // namespace

struct XTestKeyInjection::Connection {
    Display *display = nullptr;
    bool broken = false;
    int xkbEvent = 0; // first event number of XKB
    KeyboardMap map;
    struct Bound {
        unsigned keycode;
        unsigned long keysym;
    };
    std::vector<Bound> bound; // spare keycodes this object bound
    struct Held {
        std::uint8_t vk;
        unsigned keycode;
    };
    std::vector<Held> held; // keys this object pressed and has not released
    std::chrono::steady_clock::time_point lastRead; // of the socket, by a reply or a poll
};

namespace {
void connectionLost(Display *, void *data)
{
    // Returning here instead of exiting leaves the connection unusable; every
    // later call then reports failure.
    static_cast<XTestKeyInjection::Connection *>(data)->broken = true;
}

// Xlib's default handler for a lost connection ends the process. For our own
// displays the handler returns, which hands over to connectionLost; other
// displays in the process keep whatever handler they had.
std::vector<Display *> ownDisplays;
XIOErrorHandler previousIoHandler = nullptr;
bool ioHandlerInstalled = false;

int ioError(Display *d)
{
    for (Display *own : ownDisplays)
        if (own == d)
            return 0;
    return previousIoHandler ? previousIoHandler(d) : 0;
}

void watchDisplay(Display *d, XTestKeyInjection::Connection *c)
{
    if (!ioHandlerInstalled) {
        previousIoHandler = XSetIOErrorHandler(ioError);
        ioHandlerInstalled = true;
    }
    ownDisplays.push_back(d);
    XSetIOErrorExitHandler(d, connectionLost, c);
}

void unwatchDisplay(Display *d)
{
    for (auto it = ownDisplays.begin(); it != ownDisplays.end(); ++it) {
        if (*it == d) {
            ownDisplays.erase(it);
            break;
        }
    }
}
} // namespace

XTestKeyInjection::XTestKeyInjection(QByteArray displayName)
    : displayName_(std::move(displayName))
{
}

XTestKeyInjection::~XTestKeyInjection()
{
    if (conn_) {
        letGo();
        // A broken connection is closed too: that frees it, and with our
        // handlers in place the failed farewell does not end the process.
        if (conn_->display)
            XCloseDisplay(conn_->display);
        unwatchDisplay(conn_->display);
        delete conn_;
    }
}

XTestKeyInjection::Connection *XTestKeyInjection::connection()
{
    if (conn_)
        return conn_->broken ? nullptr : conn_;
    if (openFailed_)
        return nullptr;
    Display *d = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!d) {
        openFailed_ = true;
        return nullptr;
    }
    int eventBase, errorBase, major, minor;
    int xkbOpcode, xkbEvent, xkbError, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)
        || !XkbQueryExtension(d, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
        XCloseDisplay(d);
        openFailed_ = true;
        return nullptr;
    }
    conn_ = new Connection;
    conn_->display = d;
    conn_->xkbEvent = xkbEvent;
    watchDisplay(d, conn_);
    // A new layout, a rebound key and a group switch are all the server tells.
    XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    loadMap();
    return conn_;
}

namespace {

// VkKeyScanW's shift state for one level of a key type.
std::uint8_t shiftStateOf(const XkbKeyTypeRec *type, int level)
{
    if (level == 0 || !type)
        return 0;
    for (int e = 0; e < type->map_count; ++e) {
        const XkbKTMapEntryRec &entry = type->map[e];
        if (!entry.active || entry.level != level)
            continue;
        const unsigned mods = entry.mods.mask;
        std::uint8_t state = 0;
        if (mods & (ShiftMask | LockMask))
            state |= KeyboardMap::ShiftState;
        if (mods & ControlMask)
            state |= KeyboardMap::CtrlState;
        if (mods & Mod1Mask)
            state |= KeyboardMap::AltState;
        if (mods & (Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask)) // AltGr and the other level shifts
            state |= KeyboardMap::CtrlState | KeyboardMap::AltState;
        return state;
    }
    return 0;
}

} // namespace

void XTestKeyInjection::loadMap()
{
    Connection &c = *conn_;
    XkbDescPtr xkb = XkbGetMap(c.display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    XkbStateRec state{};
    if (!xkb || c.broken || XkbGetState(c.display, XkbUseCoreKbd, &state) != Success) {
        if (xkb)
            XkbFreeKeyboard(xkb, 0, True);
        c.map.build({}, 0);
        return;
    }
    XkbGetNames(c.display, XkbKeyNamesMask, xkb);
    std::vector<KeyboardMap::Key> keys;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        KeyboardMap::Key key;
        key.keycode = static_cast<unsigned>(kc);
        if (xkb->names && xkb->names->keys)
            key.name.assign(xkb->names->keys[kc].name, strnlen(xkb->names->keys[kc].name, XkbKeyNameLength));
        key.groupInfo = XkbKeyGroupInfo(xkb, kc);
        for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) {
            const XkbKeyTypeRec *type = XkbKeyKeyType(xkb, kc, g);
            std::vector<KeyboardMap::Level> levels;
            for (int l = 0; l < XkbKeyGroupWidth(xkb, kc, g); ++l)
                levels.push_back({XkbKeySymEntry(xkb, kc, l, g), shiftStateOf(type, l)});
            key.groups.push_back(std::move(levels));
        }
        keys.push_back(std::move(key));
    }
    XkbFreeKeyboard(xkb, 0, True);
    c.map.build(std::move(keys), state.group);
    // A new layout may have taken back keycodes we bound; they are no longer ours.
    std::erase_if(c.bound, [&](const Connection::Bound &b) { return !c.map.types(b.keycode, b.keysym); });
}

void XTestKeyInjection::catchUp()
{
    // Every reply read brought the events before it into the queue. The socket
    // needs a look only when the last read is older than a change that could
    // still land either side of this key anyway, and a poll that finds nothing
    // costs no read.
    Display *d = conn_->display;
    if (XEventsQueued(d, QueuedAlready) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - conn_->lastRead < FreshFor)
            return;
        conn_->lastRead = now;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        XEventsQueued(d, QueuedAfterReading);
    }
    bool reload = false;
    int group = -1;
    while (!conn_->broken && XEventsQueued(d, QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MappingNotify) {
            reload = true;
        } else if (ev.type == conn_->xkbEvent) {
            const auto &xkb = reinterpret_cast<const XkbEvent &>(ev);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify)
                reload = true;
            else if (xkb.any.xkb_type == XkbStateNotify)
                group = xkb.state.group;
        }
    }
    if (conn_->broken)
        return;
    if (reload)
        loadMap();
    else if (group >= 0)
        conn_->map.setGroup(group);
}

unsigned XTestKeyInjection::bindSpare(std::uint8_t vk)
{
    Connection &c = *conn_;
    const unsigned long keysym = KeyboardMap::NamedKeysym(vk);
    const unsigned keycode = keysym ? c.map.spareKeycode() : 0;
    if (!keycode)
        return 0;
    KeySym row[2] = {keysym, keysym};
    ErrorTrap trap;
    XChangeKeyboardMapping(c.display, static_cast<int>(keycode), 2, row, 1);
    XSync(c.display, False);
    if (trap.failed() || c.broken)
        return 0;
    c.bound.push_back({keycode, keysym});
    loadMap();
    return c.map.keycodeFor(vk);
}

bool XTestKeyInjection::send(unsigned keycode, bool press, std::uint8_t vk)
{
    Connection &c = *conn_;
    ErrorTrap trap;
    const bool sent = XTestFakeKeyEvent(c.display, keycode, press ? True : False, CurrentTime) != 0;
    XSync(c.display, False);
    c.lastRead = std::chrono::steady_clock::now();
    if (!sent || trap.failed() || c.broken)
        return false;
    auto &held = c.held;
    if (!press)
        std::erase_if(held, [&](const Connection::Held &h) { return h.keycode == keycode; });
    else if (std::none_of(held.begin(), held.end(), [&](const Connection::Held &h) { return h.vk == vk && h.keycode == keycode; }))
        held.push_back({vk, keycode});
    return true;
}

bool XTestKeyInjection::keybd_event(std::uint8_t bVk, std::uint8_t, std::uint32_t dwFlags, std::uintptr_t)
{
    if (bVk == NoKeyVk)
        return true;
    if (!KeyboardMap::IsLayoutCode(bVk) && !KeyboardMap::NamedKeysym(bVk))
        return false;
    Connection *c = connection();
    if (!c)
        return false;
    const bool press = (dwFlags & KEYEVENTF_KEYUP) == 0;
    if (!press) {
        // A key goes up where it went down, whatever the map says meanwhile.
        std::vector<unsigned> down;
        for (const Connection::Held &h : c->held)
            if (h.vk == bVk && std::find(down.begin(), down.end(), h.keycode) == down.end())
                down.push_back(h.keycode);
        if (!down.empty()) {
            bool ok = true;
            for (unsigned keycode : down)
                ok = send(keycode, false, bVk) && ok;
            return ok;
        }
    }
    catchUp();
    if (c->broken)
        return false;
    unsigned keycode = c->map.keycodeFor(bVk);
    // Releases never bind a new keycode: a key that could not go down needs none.
    if (!keycode && press)
        keycode = bindSpare(bVk);
    return keycode != 0 && send(keycode, press, bVk);
}

std::int16_t XTestKeyInjection::VkKeyScanW(char16_t ch)
{
    Connection *c = connection();
    if (!c)
        return -1;
    catchUp();
    if (c->broken)
        return -1;
    return c->map.scan(ch);
}

void XTestKeyInjection::letGo()
{
    if (!conn_)
        return;
    Connection &c = *conn_;
    if (!c.broken) {
        ErrorTrap trap;
        for (const Connection::Held &h : c.held)
            XTestFakeKeyEvent(c.display, h.keycode, False, CurrentTime);
        XSync(c.display, False);
    }
    c.held.clear();
    if (!c.broken) {
        catchUp();
        ErrorTrap trap;
        for (const Connection::Bound &b : c.bound) {
            if (!c.map.types(b.keycode, b.keysym))
                continue;
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(c.display, static_cast<int>(b.keycode), 2, none, 1);
        }
        XSync(c.display, False);
    }
    c.bound.clear();
}

} // namespace platform
