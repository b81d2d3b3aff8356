// mirvo: the station client's window.
#include <QApplication>

#include "app/ClientApp.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv) {
    // The PIN and the system password stay in memory for reconnects: never in a core file.
    platform::DisableCoreDumps();
    QApplication app(argc, argv);
    CClientApp::NameApplication();
    CClientApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments())) return 0;
    return theApp.ExitInstance(QApplication::exec());
}
