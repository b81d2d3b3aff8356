#pragma once
// Windows stand inside the free area of their screen, the window system's frame
// (title bar and borders) included.
//
// A window system's frame is known only once the window is shown, and a window
// manager adds it after the window is mapped: the place is set as the window is
// shown (with the owner's frame as the guess of its own, as windows of one
// program get alike frames) and set again whenever the frame turns out other
// than it was: when the window manager has put its frame round it. A window the
// user moves is left where it is put. A window shown maximised is seen to once
// it is on the screen: maximised by a window manager or the platform it fills
// the free area and is left so; with no window manager nothing maximises it,
// and it is moved inside as it stands.
#include <QMargins>

class QRect;
class QWidget;

// A dialog or box: centred on its owner (on the screen when it has none), and
// made no larger than the screen's free area.
void FitIntoScreen(QWidget* dialog);

// The main window: kept where it stands, moved inside the screen's free area,
// and made no larger than it.
void KeepOnScreen(QWidget* window);

// rect moved inside area, and first made no larger than it. The left and top
// edges win over the right and bottom ones, so a window still too large keeps
// its title bar in view.
QRect RectInside(const QRect& rect, const QRect& area);

// What lies between outer and the inner rectangle it holds.
QMargins MarginsBetween(const QRect& outer, const QRect& inner);
// The window system's frame round a window as it stands: none until it is shown,
// none without a window manager.
QMargins FrameMargins(const QWidget* window);
