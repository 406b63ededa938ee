#pragma once
// What the program's windows share: their outer sizes and places, with the
// window manager's frame counted as the old system counted its borders, the
// focus rule, and the compact menu bar.
#include <QMarginsF>
#include <QPointF>
#include <QRect>
#include <QSize>

class QMenuBar;
class QWidget;

namespace platform {
class WindowFrames;
}

namespace ui {

// Where the frames come from: the desktop's, unless a test sets its own
// (nullptr goes back to the desktop's).
void SetWindowFrames(platform::WindowFrames *frames);
QMarginsF FrameExtents(QWidget *window);

// The primary screen's area in pixels; 1024 x 768 when there is none.
QRect ScreenRect();

// Sizes a window so that it and its frame measure width x height twips; the
// user cannot resize it. The size follows each frame the manager tells later.
void SetOuterSizeTw(QWidget *window, double widthTw, double heightTw);
// The window with its frame, in pixels.
QSize OuterSize(QWidget *window);

// The top-left corner, in twips, that centres width x height on a screen of
// screenWidth x screenHeight twips.
QPointF CentredCornerTw(double screenWidthTw, double screenHeightTw, double widthTw, double heightTw);
// Puts the window's outer top-left corner at corner, in pixels on the desktop
// or in twips on the primary screen; placed while hidden, it is placed again
// once the manager has told its frame.
// Both twips forms return the corner in pixels.
void MoveFrameTo(QWidget *window, QPoint corner);
QPoint MoveToTw(QWidget *window, QPointF corner);
// Centres an outer size of width x height twips on the primary screen.
QPoint CentreOnScreenTw(QWidget *window, double widthTw, double heightTw);
// Centres the window, frame included, on its owner's frame.
void CentreOn(QWidget *window, QWidget *owner);

// Gives w the focus; false, and nothing moves, while its window is hidden or minimized.
bool GiveFocus(QWidget *window, QWidget *w);

// A menu bar in Tahoma 8.25 with narrow entries, as the main window and the
// About window have.
void MakeCompactMenuBar(QMenuBar *bar);

} // namespace ui
