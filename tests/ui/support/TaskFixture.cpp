/*
 * Builds station A1's config.ini and detail.ini, makes send and receive task records and puts them
 * straight into the send or receive day database, and reads the mailbox tree and task list back
 * the way they are shown. TaskFixture starts the frame either with no hub, so the start-up login
 * is refused, or logged on to a UiHub. Tests call Settle before reading Rows or RowTasks, so that
 * pending throttles and removals have ended first. SelectTasks finds each row through the model by
 * FileIndex, so a task can be selected only while the current mailbox lists it.
 */
#include "support/TaskFixture.h"

#include <QCoreApplication>
#include <QItemSelectionModel>

#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "tasks/Throttle.h"

namespace uitest {

namespace {
// One fixed time for every record, so tasks made by different runs carry the same time.
constexpr int32_t kFileTime = 1700000000;
}

void WriteStationFiles(const std::string& cfgDir, const std::string& userId, const std::vector<uint16_t>& hubPorts,
                       const std::vector<ContactSetup>& contacts, const std::string& extraLines) {
    std::string ids, detail;
    for (const ContactSetup& c : contacts) {
        // The ids are comma-joined with no leading comma: two contacts give "B2,C3".
        ids += (ids.empty() ? "" : ",") + c.id;
        detail += "[" + c.id + "]\nUserName=" + c.name + "\nSendPath=" + c.sendPath + "\nRecvPath=" + c.recvPath +
                  "\nSendScanFreq=0\nEndTime=2359\n";
    }
    // The contact list comes ahead of the caller's extra lines in the [CONFIG] section.
    WriteConfigIni(cfgDir, userId, hubPorts, "LinkUsers=" + ids + "\n" + extraLines);
    testing_support::WriteFile(cfgDir + "/detail.ini", detail);
}

FileTaskRecord SendRecord(const std::string& dest, const std::string& path, uint32_t length) {
    FileTaskRecord r;
    r.FileTask.SetSrcId("A1");
    r.FileTask.SetDestId(dest);
    r.FileTask.SetSrcFilePath(path);
    // Length and FileSize are set alike, so the task covers the whole file.
    r.FileTask.Length = r.FileTask.FileSize = length;
    r.FileTask.time = kFileTime;
    r.Direction = TaskDirSend;
    return r;
}

FileTaskRecord RecvRecord(const std::string& src, const std::string& localPath, uint32_t length) {
    FileTaskRecord r;
    r.FileTask.SetSrcId(src);
    r.FileTask.SetDestId("A1");
    // Only the local file's name is kept on the sender's side: a local path ending in
    // "in/b2/r.txt" gives "D:/out/r.txt".
    r.FileTask.SetSrcFilePath("D:/out/" + ExtractFileName(localPath));
    r.FileTask.Length = r.FileTask.FileSize = length;
    r.FileTask.time = kFileTime;
    r.SetLocalPath(localPath);
    r.Direction = TaskDirRecv;
    return r;
}

// The task is born in its state: added as waiting and moved afterwards, a
// logged-on engine could take it up in between and move it on by itself.
int AddTask(FileTaskRecord record, int state) {
    // The record's direction picks the database it goes into and whose FileIndex is returned.
    TaskArray& db = record.Direction == TaskDirSend ? g_sendTasks : g_recvTasks;
    record.State = static_cast<uint8_t>(state);
    if (state == TaskDone) record.Percent = 100;   // as the database's own move to done
    EXPECT_EQ(db.AddTask(record), 0);
    return record.FileIndex;
}

NodeLook Look(const QTreeWidgetItem* item) {
    NodeLook look;
    if (!item) return look;
    look.text = item->text(0);
    look.bold = item->font(0).bold();
    const QBrush brush = item->foreground(0);
    // An item with no foreground brush leaves colour invalid rather than taking a default.
    if (brush.style() != Qt::NoBrush) look.colour = brush.color();
    look.image = CNavBar::ItemImage(item);
    return look;
}

QTreeWidgetItem* ContactNode(CNavBar* bar, int mailbox, const std::string& contactId) {
    QTreeWidgetItem* root = bar->Root(mailbox);
    // Contact node texts start with the id followed by '<'. The '<' keeps "B2" from matching a
    // node for "B20".
    const QString prefix = QString::fromStdString(contactId) + QLatin1Char('<');
    // A mailbox with no root node, or no matching child, gives null.
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0).startsWith(prefix)) return root->child(i);
    return nullptr;
}

void TaskFixture::WriteA1(const std::vector<uint16_t>& hubPorts, const std::string& extraLines) {
    // The contacts are kept in the member, so tests can reach the send and receive folders of B2
    // and C3.
    contacts = {{"B2", "乙站", folder.Root() + "/out/b2", folder.Root() + "/in/b2"},
                {"C3", "丙站", folder.Root() + "/out/c3", folder.Root() + "/in/c3"}};
    WriteStationFiles(folder.CfgDir(), "A1", hubPorts, contacts, extraLines);
}

CMainFrame& TaskFixture::StartQuiet(const std::string& extraLines) {
    WriteA1({}, extraLines);
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();   // refused
    return f;
}

void TaskFixture::Settle() {
    Pump();
    SettleCommands();   // the commands' outcomes, and what their posts posted in turn
    // Fails the test rather than hanging when the window is still busy after kWait.
    EXPECT_TRUE(WaitFor([this] { return WindowSettled(); }, kWait)) << "the window never settled";
}

bool TaskFixture::WindowSettled() {
    // A throttle child with pending work means a folded recount has yet to run.
    for (QObject* child : frame->children())
        if (auto* throttle = dynamic_cast<CThrottle*>(child); throttle && throttle->Pending()) return false;
    // A removed row stays in the view until the removals are handed over together,
    // though its task finds it no more.
    const CTaskListModel* model = Model();
    // A row that its own FileIndex no longer maps back to is a removal not yet handed over.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->RowOf(model->FileIndexAt(row)) != row) return false;
    return true;
}

CMainFrame& TaskFixture::StartLoggedOn(UiHub& hub, const std::string& extraLines) {
    // The CA goes into the program folder before the frame starts, so the station can trust the
    // hub's certificate on its first connect.
    EXPECT_TRUE(hub.WriteCa(folder.ProgramDir()));
    WriteA1({hub.Port()}, extraLines);
    // The answer is set before StartFrame because the login dialog comes up during start-up.
    AnswerLogin();
    CMainFrame& f = StartFrame();
    EXPECT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));
    return f;
}

std::vector<QStringList> TaskFixture::Rows() {
    std::vector<QStringList> rows;
    for (int row = 0; row < Model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < CTaskListModel::kColumnCount; ++column) cells << Model()->CellText(row, column);
        rows.push_back(cells);
    }
    return rows;
}

std::vector<int> TaskFixture::RowTasks() {
    std::vector<int> tasks;
    for (int row = 0; row < Model()->rowCount(); ++row) tasks.push_back(Model()->FileIndexAt(row));
    return tasks;
}

void TaskFixture::SelectTasks(const std::vector<int>& fileIndexes) {
    QItemSelectionModel* selection = List()->selectionModel();
    selection->clearSelection();
    for (int fileIndex : fileIndexes) {
        // A negative row means the task is not listed; that expectation fails, but the other tasks
        // are still selected.
        const int row = Model()->RowOf(fileIndex);
        EXPECT_GE(row, 0) << "no row for task " << fileIndex;
        // Selecting column 0 with the Rows flag selects the whole row.
        if (row >= 0) selection->select(Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace uitest
