// mirvo: the station client's window.
#include <QApplication>

#include "app/ClientApp.h"
#include "frame/MainFrame.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv) {
    // The PIN and the system password stay in memory for reconnects: never in a core file.
    platform::DisableCoreDumps();
    QApplication app(argc, argv);
    CClientApp::NameApplication();
    CClientApp theApp;
    // Once the user has asked to exit, the process is gone within five seconds.
    CMainFrame::BoundExit(5000);
    if (!theApp.InitInstance(QCoreApplication::arguments())) return 0;
    return theApp.ExitInstance(QApplication::exec());
}
