#pragma once
// The picture shown while the main window is being built: at least 750 ms, and
// as long as the start-up keeps the window's thread busy; owned by the frame and
// above every window of the program until its time ends.
class QWidget;

void EnableStartupSplash(bool enable);
void ShowStartupSplash(QWidget* parent);
// The splash while it is up, else null.
class QSplashScreen;
QSplashScreen* CurrentStartupSplash();
