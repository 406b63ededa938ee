#pragma once
#include <Qt>

class QWidget;

namespace platform {

// The frame of a window that offers only its close box: no minimize, no
// maximize. Add the window type (Qt::Window, Qt::Tool) and keep the size fixed.
constexpr Qt::WindowFlags CloseBoxOnly = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

enum class WindowShow { Normal, Minimized };

// The one way the program puts a top-level window on screen: mapped when it
// was hidden, restored or minimized when it was shown. A normal window comes
// to the front and takes the focus.
//
// Qt skips a state it believes the window is in already, and on X11 the last
// minimize stays behind as the initial state that the next mapping obeys, so
// after a restore from the task bar a window came back iconic. Here the state
// is made to hold on the X server whatever Qt's cache says.
void ShowWindow(QWidget *w, WindowShow state);

// Hides a top-level window; it stays loaded. It also notes whether the window
// manager offered a minimize that the window's frame does not ask for: such a
// window manager gets the toolbar window type for those windows from their next
// mapping on, the one type it draws and treats without minimize and maximize.
void HideWindow(QWidget *w);

} // namespace platform
