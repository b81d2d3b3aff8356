// The configuration sheet, opened by the command or, forced, at a start without
// configuration.
#include <QCoreApplication>
#include <QTimer>

#include "frame/MainFrame.h"

int CMainFrame::ConfigureAndRestart(int forced) {
    if (forced) {
        // A quit asked for before the event loop runs would be lost: queue it.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return 0;
}
