#pragma once
// The picture shown while the main window is being built: at least 750 ms, and
// as long as the start-up keeps the window's thread busy; owned by the frame and
// above every window of the program until its time ends, or until a message box
// is to be shown: a box waits for the user, who must see it.
class QWidget;

void EnableStartupSplash(bool enable);
void ShowStartupSplash(QWidget* parent);
// Ends the splash now, if it is up.
void CloseStartupSplash();
// The splash while it is up, else null.
class QSplashScreen;
QSplashScreen* CurrentStartupSplash();
