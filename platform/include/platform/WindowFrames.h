#pragma once
#include <QMargins>

class QWidget;

namespace platform {

// The frame the window manager draws around a top-level window: its left,
// top, right and bottom edges in the window's pixels.
class WindowFrames {
public:
    virtual ~WindowFrames() = default;
    // Asked before the window is first shown, so that its outer size can be
    // set; empty margins when nobody can tell.
    virtual QMargins extents(QWidget *window) = 0;
};

// On X11 the window manager's own answer (_NET_REQUEST_FRAME_EXTENTS); on
// other platforms what Qt knows of the window's frame.
class DesktopWindowFrames final : public WindowFrames {
public:
    QMargins extents(QWidget *window) override;
};

} // namespace platform
