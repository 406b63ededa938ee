#include "toolbox/Windows.h"

#include "platform/WindowFrames.h"
#include "toolbox/Twips.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

namespace ui {

namespace {

platform::WindowFrames *g_frames = nullptr;

platform::WindowFrames &frames()
{
    static platform::DesktopWindowFrames desktop;
    return g_frames ? *g_frames : desktop;
}

} // namespace

void SetWindowFrames(platform::WindowFrames *f) { g_frames = f; }

QMargins FrameExtents(QWidget *window) { return frames().extents(window); }

QRect ScreenRect()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}

void SetOuterSizeTw(QWidget *window, double widthTw, double heightTw)
{
    const QSize outer(Tw(widthTw), Tw(heightTw));
    // Fixed before the frame is asked for: a window manager frames a window
    // that cannot be resized without resize handles.
    window->setFixedSize(outer);
    window->setFixedSize(outer.shrunkBy(FrameExtents(window)));
}

QSize OuterSize(QWidget *window)
{
    return window->size().grownBy(FrameExtents(window));
}

QPointF CentredCornerTw(double screenWidthTw, double screenHeightTw, double widthTw, double heightTw)
{
    const double top = (screenHeightTw - heightTw) / 2.0;
    const double left = (screenWidthTw - widthTw) / 2.0;
    return {left, top};
}

void MoveFrameTo(QWidget *window, QPoint corner)
{
    // A window's position is that of its frame, except while Qt does not
    // know the frame of a window already created: then it is that of its inside.
    if (window->testAttribute(Qt::WA_WState_Created) && window->frameGeometry() == window->geometry()) {
        const QMargins frame = FrameExtents(window);
        corner += QPoint(frame.left(), frame.top());
    }
    window->move(corner);
}

void MoveToTw(QWidget *window, QPointF corner)
{
    const QRect screen = ScreenRect();
    MoveFrameTo(window, QPoint(screen.x() + Tw(corner.x()), screen.y() + Tw(corner.y())));
}

void CentreOnScreenTw(QWidget *window, double widthTw, double heightTw)
{
    const QRect screen = ScreenRect();
    MoveToTw(window, CentredCornerTw(PxToTw(screen.width()), PxToTw(screen.height()), widthTw, heightTw));
}

void CentreOn(QWidget *window, QWidget *owner)
{
    const QSize outer = OuterSize(window);
    const QMargins f = FrameExtents(owner);
    const QRect o(owner->geometry().topLeft() - QPoint(f.left(), f.top()), owner->size().grownBy(f));
    MoveFrameTo(window, QPoint(o.x() + (o.width() - outer.width()) / 2, o.y() + (o.height() - outer.height()) / 2));
}

bool GiveFocus(QWidget *window, QWidget *w)
{
    if (!w || !window->isVisible() || window->isMinimized())
        return false;
    w->setFocus(Qt::OtherFocusReason);
    return true;
}

void MakeCompactMenuBar(QMenuBar *bar)
{
    bar->setNativeMenuBar(false);
    bar->setFont(Tahoma(8.25));
    bar->setStyleSheet(QStringLiteral("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 1px 2px; margin: 0; }"));
}

} // namespace ui
