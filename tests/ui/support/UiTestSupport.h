#pragma once
// What the window tests share: a prompter that answers boxes and dialogs the
// way a test says and takes a picture of each, pictures of any widget, waits that
// keep the event loop running, and a station folder for the window to start in.
#include <QDialog>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Prompter.h"
#include "support/TestSupport.h"

class QWidget;
class CMainFrame;

namespace uitest {

// Saves what the widget shows as <build>/screenshots/<name>.png; the path, or
// empty when it could not be written. A widget that the events run meanwhile
// delete is pictured as it was when asked.
QString SavePicture(QWidget* widget, const QString& name);

// Runs the event loop until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = testing_support::kResultWaitMs);
// Runs the event loop for a while.
void Pump(int ms = 50);

// Runs the application's event loop until the program ends it and gives the code
// it ended with; nothing when it did not end within the time. The time is only
// there so that a program that never ends fails the test instead of hanging it:
// it is generous, never a guess at how long the program takes.
std::optional<int> ProgramExitCode(int timeoutMs = testing_support::kResultWaitMs);
// Runs the application's event loop for ms; true when the program did not end
// it meanwhile (a quit it queued runs within that time).
bool KeepsRunningFor(int ms = 300);

// Clicks the dialog's button of that object name ("OkButton", "CancelButton").
bool Press(QWidget* dialog, const char* buttonName);

class TestPrompter : public ui::Prompter {
public:
    // Installs itself for its lifetime.
    TestPrompter();
    ~TestPrompter() override;

    // The answer to a box; by default OK (or Yes).
    std::function<int(const ui::Box&)> onBox;
    // Called with each modal dialog, shown (offscreen) but not run: the test
    // fills it and presses its buttons. Returns the dialog's result. By default the
    // dialog is rejected.
    std::function<int(QDialog*)> onDialog;

    std::vector<ui::Box> boxes;           // every box asked, in order
    std::vector<QRect> boxFrames;         // where each box stood on the screen, its frame included
    std::vector<QString> dialogs;         // the object name of every dialog run
    std::vector<QRect> dialogFrames;      // where each dialog stood on the screen, its frame included
    std::vector<QString> opened;          // files handed to the desktop
    bool desktopOpens = true;             // whether the desktop has a program for them
    bool realDesktop = false;             // handed on to the desktop's opener (on PATH) instead

    // The boxes whose text holds part.
    int CountBoxes(const QString& part) const;
    bool SawBox(const QString& part) const { return CountBoxes(part) > 0; }

    int ShowBox(QWidget* parent, const ui::Box& box) override;
    int RunDialog(QDialog* dialog) override;
    void OpenWithDesktop(const QString& path, std::function<void()> failed) override;

    // Picture names get this prefix (the test's name by default).
    QString picturePrefix;
};

// A station's folders for the window: <root>/prog is the program folder
// (MIRVO_HOME), "log", "cfg" and "HUB" beside it; the layout store is private.
class StationFolder : public testing_support::ProgramHome {
public:
    StationFolder();
    std::string CfgDir() const { return Root() + "/cfg"; }
    // config.ini with the station id and the hub addresses (host 127.0.0.1),
    // plus extra lines for its [CONFIG] section.
    void WriteConfig(const std::string& userId, const std::vector<uint16_t>& hubPorts,
                     const std::string& extraLines = "");
    // Today's system log, line by line.
    std::vector<std::string> LogLines() const;
    size_t CountLog(const std::string& part) const;

private:
    testing_support::ScopedEnv m_settings;
};

// <cfgDir>/config.ini with the station id and the hub addresses (host
// 127.0.0.1), plus extra lines for its [CONFIG] section; cfgDir is made.
void WriteConfigIni(const std::string& cfgDir, const std::string& userId, const std::vector<uint16_t>& hubPorts,
                    const std::string& extraLines = "");

// The current test's name, for picture names.
QString TestName();

}  // namespace uitest
