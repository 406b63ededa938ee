#pragma once
#include <QMarginsF>

#include <functional>

class QWidget;

namespace platform {

// The frame the window manager draws around a top-level window: its left,
// top, right and bottom edges in the window's logical pixels (a frame of odd
// device pixels under scaling is told in halves).
class WindowFrames {
public:
    virtual ~WindowFrames() = default;
    // The frame as the manager told it for this window; before it has, the
    // one it told last for another window; empty margins when nobody can tell.
    virtual QMarginsF extents(QWidget *window) = 0;
};

// On X11 what the window manager tells (_NET_FRAME_EXTENTS, or the geometry
// of the frame window where it sets none); elsewhere what Qt knows.
class DesktopWindowFrames final : public WindowFrames {
public:
    QMarginsF extents(QWidget *window) override;
};

// Called on the user-interface thread, after the event, each time the window
// manager tells a new frame for one of the program's windows shown by
// ShowWindow; the window's outer size and place are corrected there.
void SetFrameListener(std::function<void(QWidget *)> listener);

} // namespace platform
