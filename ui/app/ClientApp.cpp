/*
 * Names the application for its settings, then starts the program: command-line switches decide
 * the splash, and the main frame is created and shown maximised, or the start fails.
 */
#include "app/ClientApp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/StartupSplash.h"
#include "frame/MainFrame.h"

void CClientApp::NameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

CClientApp::CClientApp() = default;
CClientApp::~CClientApp() = default;

bool CClientApp::InitInstance(const QStringList& arguments) {
    // The standard switches of an embedded or automated start keep the splash off.
    bool splash = true;
    for (const QString& argument : arguments.mid(1)) {
        // mid(1) drops the leading sign and toLower ignores case, so "/Embedding" and
        // "-AUTOMATION" match, while "--embedding" does not.
        const QString name = argument.mid(1).toLower();
        if ((argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))) &&
            (name == QLatin1String("embedding") || name == QLatin1String("automation")))
            splash = false;
    }
    // This is set before the frame is created, because the frame's creation runs the start-up that
    // shows the splash.
    EnableStartupSplash(splash);
    m_frame = std::make_unique<CMainFrame>();
    if (!m_frame->Create()) return false;
    m_frame->showMaximized();
    return true;
}

int CClientApp::ExitInstance(int code) {
    // The frame is destroyed here, before the exit code goes back to the caller.
    m_frame.reset();
    return code;
}
