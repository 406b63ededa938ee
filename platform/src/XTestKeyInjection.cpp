#include "platform/XTestKeyInjection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>

namespace platform {

namespace {

struct VkSym {
    std::uint8_t vk;
    unsigned long sym;
};

// Searched in this order by VkKeyScanW, so a character reachable from a
// letter, digit or punctuation key is reported with that key.
constexpr VkSym vkSyms[] = {
    {'A', XK_a}, {'B', XK_b}, {'C', XK_c}, {'D', XK_d}, {'E', XK_e}, {'F', XK_f}, {'G', XK_g},
    {'H', XK_h}, {'I', XK_i}, {'J', XK_j}, {'K', XK_k}, {'L', XK_l}, {'M', XK_m}, {'N', XK_n},
    {'O', XK_o}, {'P', XK_p}, {'Q', XK_q}, {'R', XK_r}, {'S', XK_s}, {'T', XK_t}, {'U', XK_u},
    {'V', XK_v}, {'W', XK_w}, {'X', XK_x}, {'Y', XK_y}, {'Z', XK_z},
    {'0', XK_0}, {'1', XK_1}, {'2', XK_2}, {'3', XK_3}, {'4', XK_4},
    {'5', XK_5}, {'6', XK_6}, {'7', XK_7}, {'8', XK_8}, {'9', XK_9},
    {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus},
    {190, XK_period}, {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft},
    {220, XK_backslash}, {221, XK_bracketright}, {222, XK_apostrophe}, {226, XK_less},
    {32, XK_space}, {8, XK_BackSpace}, {9, XK_Tab}, {12, XK_Clear}, {13, XK_Return},
    {16, XK_Shift_L}, {17, XK_Control_L}, {18, XK_Alt_L}, {19, XK_Pause}, {20, XK_Caps_Lock},
    {27, XK_Escape}, {33, XK_Prior}, {34, XK_Next}, {35, XK_End}, {36, XK_Home},
    {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {40, XK_Down}, {41, XK_Select},
    {42, XK_Print}, {43, XK_Execute}, {44, XK_Print}, {45, XK_Insert}, {46, XK_Delete},
    {47, XK_Help}, {91, XK_Super_L}, {92, XK_Super_R}, {93, XK_Menu},
    {96, XK_KP_0}, {97, XK_KP_1}, {98, XK_KP_2}, {99, XK_KP_3}, {100, XK_KP_4},
    {101, XK_KP_5}, {102, XK_KP_6}, {103, XK_KP_7}, {104, XK_KP_8}, {105, XK_KP_9},
    {106, XK_KP_Multiply}, {107, XK_KP_Add}, {108, XK_KP_Separator}, {109, XK_KP_Subtract},
    {110, XK_KP_Decimal}, {111, XK_KP_Divide},
    {112, XK_F1}, {113, XK_F2}, {114, XK_F3}, {115, XK_F4}, {116, XK_F5}, {117, XK_F6},
    {118, XK_F7}, {119, XK_F8}, {120, XK_F9}, {121, XK_F10}, {122, XK_F11}, {123, XK_F12},
    {124, XK_F13}, {125, XK_F14}, {126, XK_F15}, {127, XK_F16}, {128, XK_F17}, {129, XK_F18},
    {130, XK_F19}, {131, XK_F20}, {132, XK_F21}, {133, XK_F22}, {134, XK_F23}, {135, XK_F24},
    {144, XK_Num_Lock}, {145, XK_Scroll_Lock},
    {160, XK_Shift_L}, {161, XK_Shift_R}, {162, XK_Control_L}, {163, XK_Control_R},
    {164, XK_Alt_L}, {165, XK_Alt_R},
};

constexpr std::uint8_t NoKeyVk = 255;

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
    int minKeycode = 0;
    int maxKeycode = 0;
    int symsPerCode = 0;
    std::vector<KeySym> map; // (maxKeycode - minKeycode + 1) * symsPerCode
    std::map<unsigned long, unsigned> bound; // keysyms we put on spare keycodes
    int vkKeycode[256] = {}; // 0: no key on the current map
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
        // A broken connection is closed too: that frees it, and with our
        // handlers in place the failed farewell does not end the process.
        if (conn_->display)
            XCloseDisplay(conn_->display);
        unwatchDisplay(conn_->display);
        delete conn_;
    }
}

bool XTestKeyInjection::isAvailable()
{
    return connection() != nullptr;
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
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(d);
        openFailed_ = true;
        return nullptr;
    }
    conn_ = new Connection;
    conn_->display = d;
    watchDisplay(d, conn_);
    XDisplayKeycodes(d, &conn_->minKeycode, &conn_->maxKeycode);
    loadMap();
    return conn_;
}

void XTestKeyInjection::loadMap()
{
    Connection &c = *conn_;
    const int count = c.maxKeycode - c.minKeycode + 1;
    int perCode = 0;
    KeySym *syms = XGetKeyboardMapping(c.display, static_cast<KeyCode>(c.minKeycode), count, &perCode);
    c.map.clear();
    c.symsPerCode = 0;
    if (!syms)
        return;
    c.map.assign(syms, syms + static_cast<std::size_t>(count) * perCode);
    c.symsPerCode = perCode;
    XFree(syms);
    for (int &kc : c.vkKeycode)
        kc = 0;
    for (const VkSym &e : vkSyms)
        if (c.vkKeycode[e.vk] == 0)
            if (const std::optional<unsigned> kc = keycodeFor(e.sym, false))
                c.vkKeycode[e.vk] = static_cast<int>(*kc);
}

void XTestKeyInjection::refreshMapIfChanged()
{
    // Every client gets MappingNotify, asked for or not; nothing else is selected.
    bool changed = false;
    while (XPending(conn_->display) > 0) {
        XEvent ev;
        XNextEvent(conn_->display, &ev);
        if (ev.type == MappingNotify)
            changed = true;
    }
    if (changed && !conn_->broken)
        loadMap();
}

unsigned long XTestKeyInjection::symAt(unsigned keycode, int column) const
{
    const Connection &c = *conn_;
    if (column >= c.symsPerCode || static_cast<int>(keycode) < c.minKeycode || static_cast<int>(keycode) > c.maxKeycode)
        return NoSymbol;
    return c.map[static_cast<std::size_t>(keycode - c.minKeycode) * c.symsPerCode + column];
}

std::optional<unsigned> XTestKeyInjection::keycodeFor(unsigned long keysym, bool bindIfMissing)
{
    Connection &c = *conn_;
    for (int column = 0; column < c.symsPerCode; ++column)
        for (int kc = c.minKeycode; kc <= c.maxKeycode; ++kc)
            if (symAt(static_cast<unsigned>(kc), column) == keysym)
                return static_cast<unsigned>(kc);
    if (auto it = c.bound.find(keysym); it != c.bound.end())
        return it->second;
    if (!bindIfMissing || c.symsPerCode == 0)
        return std::nullopt;

    // Highest keycodes first: the low ones are where real keyboards live.
    for (int kc = c.maxKeycode; kc >= c.minKeycode; --kc) {
        bool empty = true;
        for (int column = 0; column < c.symsPerCode && empty; ++column)
            empty = symAt(static_cast<unsigned>(kc), column) == NoSymbol;
        if (!empty)
            continue;
        bool taken = false;
        for (const auto &[sym, code] : c.bound)
            taken = taken || code == static_cast<unsigned>(kc);
        if (taken)
            continue;
        std::vector<KeySym> row(static_cast<std::size_t>(c.symsPerCode), NoSymbol);
        row[0] = keysym;
        if (c.symsPerCode > 1)
            row[1] = keysym;
        ErrorTrap trap;
        XChangeKeyboardMapping(c.display, kc, c.symsPerCode, row.data(), 1);
        XSync(c.display, False);
        if (trap.failed() || c.broken)
            return std::nullopt;
        c.bound[keysym] = static_cast<unsigned>(kc);
        loadMap();
        return static_cast<unsigned>(kc);
    }
    return std::nullopt;
}

unsigned long XTestKeyInjection::KeysymForVk(std::uint8_t vk)
{
    for (const VkSym &e : vkSyms)
        if (e.vk == vk)
            return e.sym;
    return 0;
}

unsigned long XTestKeyInjection::KeysymForChar(char16_t ch)
{
    switch (ch) {
    case u'\b': return XK_BackSpace;
    case u'\t': return XK_Tab;
    case u'\r': return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x20AC: return XK_EuroSign;
    default: break;
    }
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF))
        return 0;
    return 0x01000000ul | ch;
}

bool XTestKeyInjection::keybd_event(std::uint8_t bVk, std::uint8_t, std::uint32_t dwFlags, std::uintptr_t)
{
    if (bVk == NoKeyVk)
        return true;
    const unsigned long sym = KeysymForVk(bVk);
    if (!sym)
        return false;
    Connection *c = connection();
    if (!c)
        return false;
    refreshMapIfChanged();
    const bool press = (dwFlags & KEYEVENTF_KEYUP) == 0;
    // Releases never bind a new keycode: a key that could not go down needs none.
    std::optional<unsigned> keycode;
    if (c->vkKeycode[bVk] != 0)
        keycode = static_cast<unsigned>(c->vkKeycode[bVk]);
    else
        keycode = keycodeFor(sym, press);
    if (!keycode || c->broken)
        return false;
    ErrorTrap trap;
    const bool sent = XTestFakeKeyEvent(c->display, *keycode, press ? True : False, CurrentTime) != 0;
    XSync(c->display, False);
    return sent && !trap.failed() && !c->broken;
}

std::int16_t XTestKeyInjection::VkKeyScanW(char16_t ch)
{
    const unsigned long wanted = KeysymForChar(ch);
    if (!wanted)
        return -1;
    Connection *c = connection();
    if (!c)
        return -1;
    refreshMapIfChanged();
    if (c->broken)
        return -1;
    // Letters carry lower case in the first column and upper case in the
    // second; the core map may leave the second empty for them.
    for (const VkSym &e : vkSyms) {
        const int kc = c->vkKeycode[e.vk];
        if (kc == 0)
            continue;
        KeySym lower = symAt(static_cast<unsigned>(kc), 0);
        KeySym upper = symAt(static_cast<unsigned>(kc), 1);
        if (upper == NoSymbol && lower != NoSymbol)
            XConvertCase(lower, &lower, &upper);
        if (lower == wanted)
            return e.vk;
        if (upper == wanted)
            return static_cast<std::int16_t>(e.vk | 0x100);
    }
    return -1;
}

} // namespace platform
