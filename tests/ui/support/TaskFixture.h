#pragma once
// A window whose station has contacts, with tasks put into its real day databases
// and ways to read the mailbox tree and the task list as a person sees them.
#include <QColor>
#include <QStringList>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "engine/daytasks/FileTask.h"
#include "support/FrameFixture.h"
#include "tasks/TaskListModel.h"

namespace uitest {

struct ContactSetup {
    std::string id;
    std::string name;
    std::string sendPath;
    std::string recvPath;
};

// config.ini (station id, hub addresses on 127.0.0.1, the contacts) and
// detail.ini (each contact's folders, scanned on every pass) in cfgDir.
void WriteStationFiles(const std::string& cfgDir, const std::string& userId, const std::vector<uint16_t>& hubPorts,
                       const std::vector<ContactSetup>& contacts, const std::string& extraLines = "");

// A task as the engine would hold it: sent by A1 to dest, or received from src.
FileTaskRecord SendRecord(const std::string& dest, const std::string& path, uint32_t length = 1000);
FileTaskRecord RecvRecord(const std::string& src, const std::string& localPath, uint32_t length = 1000);

// Adds the record to its day database and moves it to state; its FileIndex.
int AddTask(FileTaskRecord record, int state);

// A node's text, bold and colour as the tree shows them.
struct NodeLook {
    QString text;
    bool bold = false;
    QColor colour;   // invalid: the tree's own colour
    int image = -1;
};
NodeLook Look(const QTreeWidgetItem* item);
// The node of that contact under a mailbox, or null.
QTreeWidgetItem* ContactNode(CNavBar* bar, int mailbox, const std::string& contactId);

class TaskFixture : public FrameFixture {
protected:
    // Station A1 with the contacts B2 ("乙站") and C3 ("丙站"), started without a hub:
    // the start-up's login is cancelled and nothing moves the tasks.
    CMainFrame& StartQuiet(const std::string& extraLines = "");
    // The same, logged on to the hub given.
    CMainFrame& StartLoggedOn(UiHub& hub, const std::string& extraLines = "");

    CFileListWnd* List() { return frame->View(); }
    CTaskListModel* Model() { return frame->View()->Model(); }
    // Every row's texts, top first.
    std::vector<QStringList> Rows();
    // The FileIndex of every row, top first.
    std::vector<int> RowTasks();
    // Selects the rows of these tasks.
    void SelectTasks(const std::vector<int>& fileIndexes);
    // Lets the queued posts of the engine reach the window, waits for the
    // commands given so far to be carried out and their outcomes shown, and for
    // the refreshes they started to end.
    void Settle();
    // Nothing the window does later changes what it shows now: the folded recount
    // of the mailboxes has run and no removed row is still leaving the list.
    bool WindowSettled();

    std::vector<ContactSetup> contacts;

private:
    void WriteA1(const std::vector<uint16_t>& hubPorts, const std::string& extraLines);
};

}  // namespace uitest
