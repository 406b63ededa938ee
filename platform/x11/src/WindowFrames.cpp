#include "platform/WindowFrames.h"

#include "X11WindowManager.h"

#include <QWidget>
#include <QWindow>

namespace platform {

QMarginsF DesktopWindowFrames::extents(QWidget *window)
{
    if (!window)
        return {};
    window = window->window();
    if (auto *wm = x11::WindowManager::get()) {
        const std::optional<QMargins> device = wm->frame(window) ? wm->frame(window) : wm->lastFrame();
        if (!device)
            return {};
        const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
        return QMarginsF(*device) / ratio;
    }
    if (window->testAttribute(Qt::WA_WState_Created) && window->windowHandle())
        return window->windowHandle()->frameMargins();
    // Not created yet: a stand-in of the same kind tells, so that the window
    // itself is created only as it is first shown.
    QWidget standIn(nullptr, window->windowFlags());
    standIn.setFixedSize(window->size());
    standIn.winId();
    return standIn.windowHandle() ? QMarginsF(standIn.windowHandle()->frameMargins()) : QMarginsF();
}

} // namespace platform
