#pragma once
#include <Qt>

class QWidget;

namespace platform {

// The frame of a window that offers only its close box: no minimize, no
// maximize. Add Qt::Window and keep the size fixed.
constexpr Qt::WindowFlags CloseBoxOnly = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// What a window asks of the window manager, through the standard hints only:
// the Motif functions (close always, move and minimize as asked, never resize
// or maximize) and, for a window kept off the task bar, _NET_WM_STATE_SKIP_TASKBAR.
// A manager may offer more than asked; every window copes with being minimized.
struct WindowAsks {
    bool move = true;
    bool minimize = false;
    bool taskBar = true;
};
void AskWindowManager(QWidget *w, WindowAsks asks);
WindowAsks AskedOfWindowManager(const QWidget *w);

enum class WindowShow { Normal, Minimized };

// The one way the program puts a top-level window on screen. Normal: mapped,
// in front and focused, whatever the window manager did with it meanwhile
// (minimized it, or hid it for "show desktop"). Minimized: on the task bar,
// also when the window's mapping is still on its way to the manager.
void ShowWindow(QWidget *w, WindowShow state);

// Hides a top-level window; it stays loaded.
void HideWindow(QWidget *w);

} // namespace platform
