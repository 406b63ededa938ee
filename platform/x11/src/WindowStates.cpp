#include "platform/WindowStates.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <xcb/xproto.h>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

// Whether the window manager offers minimize on a window whose frame asks for
// none: learned from a window it managed, or known from its name up front so
// that the first window already gets the right type.
bool ignoresCloseBoxOnly = false;
bool windowManagerKnown = false;

// The X server Qt talks to; none on other platforms (the window tests' offscreen one).
Display *x11Display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool asksForCloseBoxOnly(const QWidget *w)
{
    return !(w->windowFlags() & Qt::WindowMinimizeButtonHint);
}

// The 32-bit items of a window's property (Xlib hands them over as longs).
std::vector<long> property32(Display *d, Window win, const char *name, Atom type, long most)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(d, win, XInternAtom(d, name, False), 0, most, False, type, &actualType, &format, &count,
                           &after, &data)
            == Success
        && data) {
        if (format == 32)
            items.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
        XFree(data);
    }
    return items;
}

// ICCCM WM_STATE as the window manager keeps it: NormalState, IconicState, or
// WithdrawnState when it is not set.
long wmState(Display *d, Window win)
{
    const std::vector<long> state = property32(d, win, "WM_STATE", XInternAtom(d, "WM_STATE", False), 2);
    return state.empty() ? WithdrawnState : state[0];
}

// The state the window manager gives the window when it is next mapped.
void setInitialState(Display *d, Window win, int state)
{
    XWMHints *stored = XGetWMHints(d, win);
    XWMHints fresh{};
    XWMHints *hints = stored ? stored : &fresh;
    hints->flags |= StateHint;
    hints->initial_state = state;
    XSetWMHints(d, win, hints);
    if (stored)
        XFree(stored);
}

bool offersMinimize(Display *d, Window win)
{
    const long minimize = long(XInternAtom(d, "_NET_WM_ACTION_MINIMIZE", False));
    const std::vector<long> actions = property32(d, win, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 64);
    return std::find(actions.begin(), actions.end(), minimize) != actions.end();
}

// Openbox draws minimize and maximize whatever _MOTIF_WM_HINTS asks.
bool managerIgnoresMotifFunctions(Display *d)
{
    const Window root = DefaultRootWindow(d);
    const std::vector<long> check = property32(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    if (check.empty())
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool openbox = false;
    if (XGetWindowProperty(d, Window(check[0]), XInternAtom(d, "_NET_WM_NAME", False), 0, 16, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data)
            == Success
        && data) {
        openbox = format == 8 && std::string(reinterpret_cast<const char *>(data), count) == "Openbox";
        XFree(data);
    }
    return openbox;
}

// Out of the program's window group too: a grouped toolbar is kept above all
// the program's windows, so the main window shown beside it would lie beneath.
void useToolbarType(Display *d, Window win)
{
    const Atom toolbar = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&toolbar), 1);
    if (XWMHints *hints = XGetWMHints(d, win)) {
        hints->flags &= ~WindowGroupHint;
        XSetWMHints(d, win, hints);
        XFree(hints);
    }
}

// A minimize asked for while the window's mapping is still on its way to the
// window manager: whether the manager read the initial state before or after it
// changed is a race. The manager's first WM_STATE decides, taken as it comes
// in: a window managed normal is iconified. Polling for it instead took a
// restore that came within the poll's period for the manager's own state, and
// minimized the window the user had just brought back. Given up after two
// seconds (no manager); a later ShowWindow ends it, so a window still awaited
// is one whose last wanted state is minimized.
class FirstManagedState : public QAbstractNativeEventFilter
{
public:
    void await(QWidget *w, Display *d)
    {
        if (!installed_) {
            installed_ = true;
            wmState_ = XInternAtom(d, "WM_STATE", False);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
        pending_[Window(w->winId())] = {w, QDeadlineTimer(2000)};
    }
    void forget(const QWidget *w)
    {
        if (!pending_.empty())
            pending_.erase(Window(w->internalWinId()));
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (pending_.empty() || type != "xcb_generic_event_t")
            return false;
        const auto *ev = static_cast<const xcb_generic_event_t *>(message);
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *pe = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
        if (pe->atom != wmState_ || pe->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto it = pending_.find(Window(pe->window));
        Display *d = x11Display();
        if (it == pending_.end() || !d)
            return false;
        if (it->second.until.hasExpired()) {
            pending_.erase(it);
            return false;
        }
        const long state = wmState(d, it->first);
        if (state != NormalState && state != IconicState)
            return false; // not managed yet
        QWidget *w = it->second.w.data();
        const Window win = it->first;
        pending_.erase(it);
        if (state == NormalState && w && w->isVisible()) {
            XIconifyWindow(d, win, DefaultScreen(d));
            XFlush(d);
        }
        return false;
    }

private:
    bool installed_ = false;
    Atom wmState_ = None;
    struct Pending {
        QPointer<QWidget> w;
        QDeadlineTimer until;
    };
    std::map<Window, Pending> pending_;
};

FirstManagedState &firstManagedState()
{
    static FirstManagedState filter;
    return filter;
}

} // namespace

void ShowWindow(QWidget *w, WindowShow state)
{
    if (!w)
        return;
    firstManagedState().forget(w);
    const bool minimized = state == WindowShow::Minimized;
    const bool wasVisible = w->isVisible();
    Qt::WindowStates states = w->windowState() & ~Qt::WindowActive;
    // Qt changes nothing on the server when it believes the window is so already.
    const bool qtSkips = states.testFlag(Qt::WindowMinimized) == minimized;
    states.setFlag(Qt::WindowMinimized, minimized);
    w->setWindowState(states);

    Display *d = x11Display();
    const Window win = d ? Window(w->winId()) : 0;
    if (d) {
        if (!windowManagerKnown) {
            windowManagerKnown = true;
            ignoresCloseBoxOnly = ignoresCloseBoxOnly || managerIgnoresMotifFunctions(d);
        }
        if (!wasVisible && ignoresCloseBoxOnly && asksForCloseBoxOnly(w))
            useToolbarType(d, win);
        setInitialState(d, win, minimized ? IconicState : NormalState);
    }
    if (!wasVisible) {
        w->show();
    } else if (d) {
        // Mapping an iconic window restores it (ICCCM); minimizing is asked of the window manager.
        const long current = wmState(d, win);
        if (minimized && current == NormalState)
            XIconifyWindow(d, win, DefaultScreen(d));
        else if (minimized && current != IconicState)
            firstManagedState().await(w, d);
        else if (!minimized && qtSkips && current != NormalState)
            XMapWindow(d, win);
    }
    if (d)
        XFlush(d);
    if (!minimized) {
        w->raise();
        // A window just mapped is focused by the window manager; asking for its
        // activation as well would reach the manager after a minimize that
        // follows at once, and restore the window.
        if (wasVisible)
            w->activateWindow();
    }
}

void HideWindow(QWidget *w)
{
    if (!w)
        return;
    Display *d = x11Display();
    if (d && w->isVisible() && asksForCloseBoxOnly(w) && offersMinimize(d, Window(w->winId())))
        ignoresCloseBoxOnly = true;
    w->hide();
}

} // namespace platform
