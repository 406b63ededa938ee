#pragma once
// The window manager as the program meets it on the X server Qt talks to: the
// atoms, who the manager is and what it supports, the frame it draws around
// each of the program's windows, and the requests that show, minimize and
// restore them. One object on Qt's xcb connection; none on other platforms.
#include "platform/WindowStates.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPointer>

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QWidget;

namespace platform::x11 {

class WindowManager final : public QAbstractNativeEventFilter {
public:
    // The one for Qt's X connection, made on first use; nullptr off X11.
    static WindowManager *get();

    void show(QWidget *w, WindowShow state);
    void hide(QWidget *w);

    // The frame around w in device pixels as the manager told it, or none yet.
    std::optional<QMargins> frame(const QWidget *w) const;
    // The frame the manager last told for any of the program's windows: the
    // best guess for a window not yet framed.
    std::optional<QMargins> lastFrame() const { return lastFrame_; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    enum Atom {
        WM_STATE, WM_CHANGE_STATE, WM_HINTS,
        _MOTIF_WM_HINTS,
        _NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED,
        _NET_FRAME_EXTENTS, _NET_REQUEST_FRAME_EXTENTS,
        _NET_WM_STATE, _NET_WM_STATE_SKIP_TASKBAR,
        AtomCount
    };
    // Who manages the windows now and what it says it supports.
    struct Identity {
        bool running = false;
        bool framesTold = false;     // sets _NET_FRAME_EXTENTS
        bool framesAskable = false;  // answers _NET_REQUEST_FRAME_EXTENTS before a mapping
    };
    struct Tracked {
        QPointer<QWidget> w;
        std::optional<QMargins> frame; // device pixels
    };

    explicit WindowManager(xcb_connection_t *c);
    void readIdentity();
    std::vector<std::uint32_t> property32(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, std::uint32_t most) const;
    long wmState(xcb_window_t w) const;
    bool viewable(xcb_window_t w) const;
    void setInitialState(xcb_window_t w, bool iconic);
    void askManager(xcb_window_t w, xcb_atom_t type, std::uint32_t d0 = 0);
    void writeAsks(QWidget *w, xcb_window_t win);
    std::optional<QMargins> frameByGeometry(xcb_window_t w) const;
    void frameTold(xcb_window_t win, std::optional<QMargins> frame);

    xcb_connection_t *c_;
    xcb_window_t root_;
    xcb_atom_t atoms_[AtomCount] = {};
    Identity identity_;
    std::map<xcb_window_t, Tracked> windows_;
    std::optional<QMargins> lastFrame_;
};

} // namespace platform::x11
