#pragma once
// The main window's place, kept from one run to the next: its frame's rectangle
// (title bar and borders included) as it stands un-maximised, and its client
// area's within it. Put back, the frame lies inside the screen's free area
// whatever it was on before; the client area keeps the place the frame had round
// it (the window manager is most likely the same), until the window is shown
// and its own frame is known (ScreenFit.h).
class QSettings;
class QWidget;

void SavePlacement(QSettings& settings, const QWidget* window);
// False when none was kept (or it is not a placement): the window is untouched.
bool RestorePlacement(const QSettings& settings, QWidget* window);
