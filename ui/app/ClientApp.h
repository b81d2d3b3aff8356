#pragma once
// The application object: reads the command line, creates the main frame (whose
// creation runs the whole start-up) and shows it maximised.
#include <QStringList>
#include <memory>

class CMainFrame;

class CClientApp {
public:
    // The organisation "orka" and the program file's own name, under which the
    // window's layout is kept: a renamed copy of the program keeps its own.
    static void NameApplication();

    CClientApp();
    ~CClientApp();
    // False when the program must end without a window.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance(int code);
    CMainFrame* MainFrame() const { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
};
