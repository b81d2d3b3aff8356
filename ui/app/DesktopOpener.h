#pragma once
// Opens a file in the program the desktop associates with it, through the
// desktop's opener (xdg-open, looked for on PATH at each call) as Qt's own
// desktop services do on Linux, but watched: the opener that is missing, cannot
// start or gives up (no program for that kind of file) is reported, where Qt's
// would only say so on stderr.
#include <QString>
#include <functional>

namespace ui {

// failed runs on the window's thread: at once when there is no opener, else
// once the opener has ended without success. The window never waits for it
// (an opener may stay until the program it started ends).
void OpenWithDesktopOpener(const QString& path, std::function<void()> failed);

}  // namespace ui
