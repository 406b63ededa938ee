#include "platform/WindowFrames.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {

namespace {

// A window manager answers at once; this only bounds a wait for one that does not.
constexpr int kAnswerWaitMs = 300;

template <typename Reply>
struct Freed {
    Reply *r;
    explicit Freed(Reply *reply) : r(reply) {}
    ~Freed() { std::free(r); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Freed reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply.r ? reply.r->atom : XCB_ATOM_NONE;
}

// The 32-bit values of a property, or none when it is missing or of another type.
std::optional<std::vector<std::uint32_t>> property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name,
                                                   xcb_atom_t type, std::uint32_t count)
{
    Freed reply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, count), nullptr));
    if (!reply.r || reply.r->type != type || reply.r->format != 32)
        return std::nullopt;
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.r));
    const int n = xcb_get_property_value_length(reply.r) / 4;
    return std::vector<std::uint32_t>(v, v + n);
}

// A running window manager that says it tells a window's frame before mapping
// it: its check window names itself, and _NET_SUPPORTED lists the request.
bool managerAnswers(xcb_connection_t *c, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto onRoot = property(c, root, check, XCB_ATOM_WINDOW, 1);
    if (!onRoot || onRoot->empty())
        return false;
    const auto onCheck = property(c, (*onRoot)[0], check, XCB_ATOM_WINDOW, 1);
    if (!onCheck || onCheck->empty() || (*onCheck)[0] != (*onRoot)[0])
        return false; // left behind by a window manager that has ended
    const auto supported = property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);
    return supported && std::find(supported->begin(), supported->end(), request) != supported->end();
}

std::optional<QMargins> frameExtents(xcb_connection_t *c, xcb_window_t w, xcb_atom_t extents)
{
    const auto v = property(c, w, extents, XCB_ATOM_CARDINAL, 4);
    if (!v || v->size() != 4)
        return std::nullopt;
    // left, right, top, bottom
    return QMargins(int((*v)[0]), int((*v)[2]), int((*v)[1]), int((*v)[3]));
}

// The window manager's answer for a window not yet mapped, or none.
std::optional<QMargins> askManager(xcb_connection_t *c, xcb_window_t w)
{
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    const xcb_window_t root = screens.data ? screens.data->root : XCB_WINDOW_NONE;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !managerAnswers(c, root, request))
        return std::nullopt;

    xcb_client_message_event_t ask;
    std::memset(&ask, 0, sizeof ask);
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);

    QElapsedTimer waited;
    waited.start();
    do {
        if (const auto answer = frameExtents(c, w, extents))
            return answer;
        QThread::msleep(2);
    } while (waited.elapsed() < kAnswerWaitMs);
    return std::nullopt;
}

QMargins scaled(const QMargins &device, qreal ratio)
{
    if (ratio <= 0 || ratio == 1.0)
        return device;
    auto s = [ratio](int v) { return int(std::lround(v / ratio)); };
    return QMargins(s(device.left()), s(device.top()), s(device.right()), s(device.bottom()));
}

// What the window manager last said of a window's frame, kept on the window:
// it clears the window's own record while the window is hidden.
const char *const kKnownFrame = "korvalinthFrameExtents";

} // namespace

QMargins DesktopWindowFrames::extents(QWidget *window)
{
    if (!window)
        return {};
    window = window->window();
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    auto *native = x11 ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = native ? native->connection() : nullptr;
    if (x11 && !c)
        return {};

    // A window shown once knows its frame.
    if (window->testAttribute(Qt::WA_WState_Created)) {
        if (c) {
            const auto known = frameExtents(c, static_cast<xcb_window_t>(window->winId()),
                                            atom(c, "_NET_FRAME_EXTENTS"));
            if (known && !known->isNull()) {
                window->setProperty(kKnownFrame, QVariant::fromValue(*known));
                return scaled(*known, window->devicePixelRatioF());
            }
        } else if (window->windowHandle()) {
            const QMargins known = window->windowHandle()->frameMargins();
            if (!known.isNull())
                return known;
        }
    }
    const QVariant kept = window->property(kKnownFrame);
    if (kept.isValid())
        return kept.value<QMargins>();

    // Until then, a stand-in of the same kind and fixed size is asked for: the
    // window itself is created only as it is first shown, so that Qt shows it
    // minimized when told to and places it by its frame's corner.
    QWidget standIn(nullptr, window->windowFlags());
    standIn.setFixedSize(window->size());
    standIn.winId();
    QMargins frame;
    if (c) {
        frame = scaled(askManager(c, static_cast<xcb_window_t>(standIn.winId())).value_or(QMargins()),
                       window->devicePixelRatioF());
    } else if (standIn.windowHandle()) {
        frame = standIn.windowHandle()->frameMargins();
    }
    window->setProperty(kKnownFrame, QVariant::fromValue(frame));
    return frame;
}

} // namespace platform
