#pragma once
// The main window's place, kept from one run to the next: its frame's rectangle
// (title bar and borders included) as it stands un-maximised, and its client
// area's within it. Put back, the frame lies inside the free area of the screen
// it was on, when a screen is still there, else of the primary screen; the client
// area keeps the place the frame had round it (the window manager is most likely
// the same), until the window is shown and its own frame is known (ScreenFit.h).
#include <vector>

class QRect;
class QSettings;
class QWidget;

void SavePlacement(QSettings& settings, const QWidget* window);
// False when none was kept (or it is not a placement): the window is untouched.
bool RestorePlacement(const QSettings& settings, QWidget* window);

// The screen a frame stood on, of the screens' rectangles: the one holding the
// most of it (the first of equals); -1 when none holds any of it.
int ScreenHolding(const QRect& frame, const std::vector<QRect>& screens);
