#include "ui/Windows.h"

#include "platform/WindowFrames.h"
#include "ui/Twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {

platform::WindowFrames *g_frames = nullptr;

platform::WindowFrames &frames()
{
    static platform::DesktopWindowFrames desktop;
    return g_frames ? *g_frames : desktop;
}

// Kept on the window, so that a frame the manager tells later puts it right:
// its outer size in twips, and the outer corner it was last placed at.
const char *const kOuterTw = "korvalinthOuterTw";
const char *const kPlacedAt = "korvalinthPlacedAt";

QSize Inside(QWidget *window, QSizeF outer)
{
    const QMarginsF f = FrameExtents(window);
    return QSize(int(std::lround(outer.width() - f.left() - f.right())),
                 int(std::lround(outer.height() - f.top() - f.bottom())));
}

void ApplyOuterSize(QWidget *window)
{
    const QVariant tw = window->property(kOuterTw);
    if (!tw.isValid())
        return;
    const QSizeF outerTw = tw.toSizeF();
    const QSize outer(Tw(outerTw.width()), Tw(outerTw.height()));
    // Fixed before the frame is asked for: a window manager frames a window
    // that cannot be resized without resize handles.
    if (window->minimumSize() != window->maximumSize())
        window->setFixedSize(outer);
    window->setFixedSize(Inside(window, outer));
}

void FrameTold(QWidget *window);

// Holds a frame told while the window is minimized: Qt maps a minimized
// window that is resized or moved, which restores it. Applied once the
// window is back.
class WhenRestored : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && event->type() == QEvent::WindowStateChange && !w->isMinimized()) {
            w->removeEventFilter(this);
            QMetaObject::invokeMethod(w, [w] { FrameTold(w); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// The manager has told the window's frame: the size follows, and a place set
// before then is set again now that the frame is known.
void FrameTold(QWidget *window)
{
    static WhenRestored whenRestored;
    if (window->isMinimized()) {
        window->installEventFilter(&whenRestored);
        return;
    }
    ApplyOuterSize(window);
    const QVariant at = window->property(kPlacedAt);
    if (at.isValid()) {
        window->setProperty(kPlacedAt, QVariant());
        MoveFrameTo(window, at.toPoint());
    }
}

} // namespace

void SetWindowFrames(platform::WindowFrames *f) { g_frames = f; }

QMarginsF FrameExtents(QWidget *window) { return frames().extents(window); }

QRect ScreenRect()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}

void SetOuterSizeTw(QWidget *window, double widthTw, double heightTw)
{
    static const bool listening = [] {
        platform::SetFrameListener(FrameTold);
        return true;
    }();
    (void)listening;
    window->setProperty(kOuterTw, QSizeF(widthTw, heightTw));
    ApplyOuterSize(window);
}

QSize OuterSize(QWidget *window)
{
    const QMarginsF f = FrameExtents(window);
    return QSize(int(std::lround(window->width() + f.left() + f.right())),
                 int(std::lround(window->height() + f.top() + f.bottom())));
}

QPointF CentredCornerTw(double screenWidthTw, double screenHeightTw, double widthTw, double heightTw)
{
    const double top = (screenHeightTw - heightTw) / 2.0;
    const double left = (screenWidthTw - widthTw) / 2.0;
    return {left, top};
}

void MoveFrameTo(QWidget *window, QPoint corner)
{
    if (!window->isVisible())
        window->setProperty(kPlacedAt, corner);
    // A window's position is that of its frame, except while Qt does not
    // know the frame of a window already created: then it is that of its inside.
    QPoint at = corner;
    if (window->testAttribute(Qt::WA_WState_Created) && window->frameGeometry() == window->geometry()) {
        const QMarginsF frame = FrameExtents(window);
        at += QPoint(int(std::lround(frame.left())), int(std::lround(frame.top())));
    }
    window->move(at);
}

QPoint MoveToTw(QWidget *window, QPointF corner)
{
    const QRect screen = ScreenRect();
    const QPoint at(screen.x() + Tw(corner.x()), screen.y() + Tw(corner.y()));
    MoveFrameTo(window, at);
    return at;
}

QPoint CentreOnScreenTw(QWidget *window, double widthTw, double heightTw)
{
    const QRect screen = ScreenRect();
    return MoveToTw(window, CentredCornerTw(PxToTw(screen.width()), PxToTw(screen.height()), widthTw, heightTw));
}

void CentreOn(QWidget *window, QWidget *owner)
{
    const QSize outer = OuterSize(window);
    const QMarginsF f = FrameExtents(owner);
    const QRect o(owner->geometry().topLeft() - QPoint(int(std::lround(f.left())), int(std::lround(f.top()))),
                  OuterSize(owner));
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
