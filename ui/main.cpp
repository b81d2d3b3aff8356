// mirvo: the station client's window.
#include <QApplication>

#include "app/ClientApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QStringLiteral("mirvo"));
    CClientApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments())) return 0;
    return theApp.ExitInstance(QApplication::exec());
}
