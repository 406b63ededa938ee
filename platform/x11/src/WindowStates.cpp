#include "platform/WindowStates.h"
#include "platform/WindowFrames.h"

#include "X11WindowManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace platform {

namespace {

const char *const kAsks = "korvalinthWindowAsks";

// ICCCM
constexpr long kWithdrawnState = 0, kNormalState = 1, kIconicState = 3;
constexpr std::uint32_t kStateHint = 1u << 1;

// Motif
constexpr std::uint32_t kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr std::uint32_t kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncClose = 32;
constexpr std::uint32_t kMwmDecorBorder = 2, kMwmDecorTitle = 8, kMwmDecorMenu = 16, kMwmDecorMinimize = 32;

std::function<void(QWidget *)> &frameListener()
{
    static std::function<void(QWidget *)> listener;
    return listener;
}

template <typename Reply>
struct Freed {
    Reply *r;
    explicit Freed(Reply *reply) : r(reply) {}
    ~Freed() { std::free(r); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
};

} // namespace

void AskWindowManager(QWidget *w, WindowAsks asks)
{
    w->setProperty(kAsks, QVariant::fromValue(int(asks.move) | int(asks.minimize) << 1 | int(asks.taskBar) << 2));
}

WindowAsks AskedOfWindowManager(const QWidget *w)
{
    const QVariant v = w->property(kAsks);
    if (!v.isValid())
        return {};
    const int bits = v.toInt();
    return {bool(bits & 1), bool(bits & 2), bool(bits & 4)};
}

void SetFrameListener(std::function<void(QWidget *)> listener) { frameListener() = std::move(listener); }

namespace x11 {

WindowManager *WindowManager::get()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = native ? native->connection() : nullptr;
    if (!c)
        return nullptr;
    // One for the process, as Qt's X connection is.
    static WindowManager *made = nullptr;
    if (!made) {
        made = new WindowManager(c);
        QCoreApplication::instance()->installNativeEventFilter(made);
    }
    return made;
}

WindowManager::WindowManager(xcb_connection_t *c) : c_(c)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    root_ = screens.data ? screens.data->root : XCB_WINDOW_NONE;
    static const char *const names[AtomCount] = {
        "WM_STATE", "WM_CHANGE_STATE", "WM_HINTS", "_MOTIF_WM_HINTS", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
        "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR",
    };
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c_, 0, std::strlen(names[i]), names[i]);
    for (int i = 0; i < AtomCount; ++i) {
        Freed reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        atoms_[i] = reply.r ? reply.r->atom : XCB_ATOM_NONE;
    }
}

std::vector<std::uint32_t> WindowManager::property32(xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                                     std::uint32_t most) const
{
    Freed reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, most), nullptr));
    if (!reply.r || reply.r->type != type || reply.r->format != 32)
        return {};
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.r));
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(reply.r) / 4);
}

// The check window names itself while its manager runs; one left behind by a
// manager that has ended does not.
void WindowManager::readIdentity()
{
    identity_ = {};
    const auto onRoot = property32(root_, atoms_[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    if (onRoot.empty())
        return;
    const auto onCheck = property32(onRoot[0], atoms_[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    if (onCheck.empty() || onCheck[0] != onRoot[0])
        return;
    identity_.running = true;
    const auto supported = property32(root_, atoms_[_NET_SUPPORTED], XCB_ATOM_ATOM, 4096);
    auto supports = [&](xcb_atom_t a) { return std::find(supported.begin(), supported.end(), a) != supported.end(); };
    identity_.framesTold = supports(atoms_[_NET_FRAME_EXTENTS]);
    identity_.framesAskable = supports(atoms_[_NET_REQUEST_FRAME_EXTENTS]);
}

long WindowManager::wmState(xcb_window_t w) const
{
    const auto state = property32(w, atoms_[WM_STATE], atoms_[WM_STATE], 2);
    return state.empty() ? kWithdrawnState : long(state[0]);
}

bool WindowManager::viewable(xcb_window_t w) const
{
    Freed reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    return reply.r && reply.r->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The state the manager gives the window at its next mapping; the group and
// the other hints stay as Qt set them.
void WindowManager::setInitialState(xcb_window_t w, bool iconic)
{
    std::vector<std::uint32_t> hints = property32(w, atoms_[WM_HINTS], atoms_[WM_HINTS], 9);
    hints.resize(9, 0);
    hints[0] |= kStateHint;
    hints[2] = std::uint32_t(iconic ? kIconicState : kNormalState);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_[WM_HINTS], atoms_[WM_HINTS], 32, 9, hints.data());
}

void WindowManager::askManager(xcb_window_t w, xcb_atom_t type, std::uint32_t d0)
{
    xcb_client_message_event_t ask;
    std::memset(&ask, 0, sizeof ask);
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = type;
    ask.data.data32[0] = d0;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ask));
}

// Written before each mapping: Qt writes Motif hints with move and resize in
// them whatever the window asks, and the manager drops _NET_WM_STATE when a
// window is withdrawn.
void WindowManager::writeAsks(QWidget *w, xcb_window_t win)
{
    const WindowAsks asks = AskedOfWindowManager(w);
    std::uint32_t functions = kMwmFuncClose, decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
    if (asks.move)
        functions |= kMwmFuncMove;
    if (asks.minimize) {
        functions |= kMwmFuncMinimize;
        decorations |= kMwmDecorMinimize;
    }
    const std::uint32_t motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atoms_[_MOTIF_WM_HINTS], atoms_[_MOTIF_WM_HINTS], 32, 5,
                        motif);

    std::vector<std::uint32_t> states = property32(win, atoms_[_NET_WM_STATE], XCB_ATOM_ATOM, 64);
    const xcb_atom_t skip = atoms_[_NET_WM_STATE_SKIP_TASKBAR];
    states.erase(std::remove(states.begin(), states.end(), skip), states.end());
    if (!asks.taskBar)
        states.push_back(skip);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atoms_[_NET_WM_STATE], XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
}

void WindowManager::show(QWidget *w, WindowShow state)
{
    const bool minimized = state == WindowShow::Minimized;
    const bool wasVisible = w->isVisible();
    const auto win = static_cast<xcb_window_t>(w->winId());
    Qt::WindowStates states = w->windowState() & ~Qt::WindowActive;
    states.setFlag(Qt::WindowMinimized, minimized);

    if (!wasVisible) {
        readIdentity();
        windows_[win].w = w;
        writeAsks(w, win);
        // The answer comes as a property change, taken by the event filter.
        if (identity_.framesAskable && !windows_[win].frame)
            askManager(win, atoms_[_NET_REQUEST_FRAME_EXTENTS]);
        w->setWindowState(states);
        setInitialState(win, minimized);
        w->show();
        if (!minimized)
            w->raise(); // a window just mapped is focused by the manager
        xcb_flush(c_);
        return;
    }

    const long current = wmState(win);
    if (minimized) {
        // Both, also while the mapping is on its way: a manager that has not
        // yet taken it reads the initial state and ignores the request (the
        // window is not its yet); one that has takes the request. A mapping
        // already on its way as iconic needs no request.
        const bool mappedIconic = current == kWithdrawnState && w->isMinimized();
        w->setWindowState(states);
        setInitialState(win, true);
        if (current != kIconicState && !mappedIconic)
            askManager(win, atoms_[WM_CHANGE_STATE], std::uint32_t(kIconicState));
        xcb_flush(c_);
        return;
    }

    setInitialState(win, false);
    if (current == kIconicState) {
        xcb_map_window(c_, win); // restores it (ICCCM)
    } else if (current == kNormalState && !viewable(win)) {
        // Normal but unmapped by the manager, as openbox's "show desktop"
        // leaves it: a manager ignores a mapping request for such a window, so
        // it is withdrawn and mapped afresh, which every manager shows.
        w->hide();
        writeAsks(w, win);
        w->setWindowState(states);
        w->show();
    }
    w->setWindowState(states);
    xcb_flush(c_);
    w->raise();
    w->activateWindow();
}

void WindowManager::hide(QWidget *w) { w->hide(); }


std::optional<QMargins> WindowManager::frame(const QWidget *w) const
{
    if (!w->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const auto it = windows_.find(static_cast<xcb_window_t>(w->internalWinId()));
    return it == windows_.end() ? std::nullopt : it->second.frame;
}

// A manager that sets no _NET_FRAME_EXTENTS (twm): the frame is the top-level
// window that holds ours, border included.
std::optional<QMargins> WindowManager::frameByGeometry(xcb_window_t w) const
{
    xcb_window_t top = w;
    for (int depth = 0; depth < 16; ++depth) {
        Freed tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr));
        if (!tree.r)
            return std::nullopt;
        if (tree.r->parent == tree.r->root || tree.r->parent == XCB_WINDOW_NONE)
            break;
        top = tree.r->parent;
    }
    if (top == w)
        return QMargins(); // not reparented: no frame
    Freed outer(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, top), nullptr));
    Freed inner(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    Freed at(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
    if (!outer.r || !inner.r || !at.r)
        return std::nullopt;
    const int left = at.r->dst_x - outer.r->x;
    const int top_ = at.r->dst_y - outer.r->y;
    const int right = outer.r->x + outer.r->width + 2 * outer.r->border_width - (at.r->dst_x + inner.r->width);
    const int bottom = outer.r->y + outer.r->height + 2 * outer.r->border_width - (at.r->dst_y + inner.r->height);
    if (left < 0 || top_ < 0 || right < 0 || bottom < 0)
        return std::nullopt;
    return QMargins(left, top_, right, bottom);
}

void WindowManager::frameTold(xcb_window_t win, std::optional<QMargins> frame)
{
    const auto it = windows_.find(win);
    // A manager clears the frame of a window it lets go: what counts is the
    // frame while the window is shown.
    if (it == windows_.end() || !frame || it->second.frame == frame || !it->second.w || !it->second.w->isVisible())
        return;
    it->second.frame = frame;
    lastFrame_ = frame;
    // After the event has been handled: the listener resizes and moves the window.
    if (QWidget *w = it->second.w.data()) {
        QMetaObject::invokeMethod(
            w, [p = QPointer<QWidget>(w)] {
                if (p && frameListener())
                    frameListener()(p.data());
            },
            Qt::QueuedConnection);
    }
}

bool WindowManager::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (windows_.empty() || type != "xcb_generic_event_t")
        return false;
    const auto *ev = static_cast<const xcb_generic_event_t *>(message);
    switch (ev->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *pe = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
        if (pe->atom == atoms_[_NET_FRAME_EXTENTS] && pe->state == XCB_PROPERTY_NEW_VALUE
            && windows_.count(pe->window)) {
            const auto v = property32(pe->window, atoms_[_NET_FRAME_EXTENTS], XCB_ATOM_CARDINAL, 4);
            if (v.size() == 4) // left, right, top, bottom
                frameTold(pe->window, QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])));
        }
        break;
    }
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY: {
        // The window member stands at the same place in all three.
        const auto *se = reinterpret_cast<const xcb_map_notify_event_t *>(ev);
        if (identity_.running && identity_.framesTold)
            break;
        if (windows_.count(se->window))
            frameTold(se->window, frameByGeometry(se->window));
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace x11

void ShowWindow(QWidget *w, WindowShow state)
{
    if (!w)
        return;
    if (auto *wm = x11::WindowManager::get()) {
        wm->show(w, state);
        return;
    }
    // Without a window manager to ask (the window tests' offscreen platform).
    Qt::WindowStates states = w->windowState() & ~Qt::WindowActive;
    states.setFlag(Qt::WindowMinimized, state == WindowShow::Minimized);
    const bool wasVisible = w->isVisible();
    w->setWindowState(states);
    w->show();
    if (state == WindowShow::Normal) {
        w->raise();
        if (wasVisible)
            w->activateWindow();
    }
}

void HideWindow(QWidget *w)
{
    if (!w)
        return;
    if (auto *wm = x11::WindowManager::get())
        wm->hide(w);
    else
        w->hide();
}

} // namespace platform
