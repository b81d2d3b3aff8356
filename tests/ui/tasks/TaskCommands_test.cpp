// Restart, stop and delete on the selected rows of real day databases: every
// refusal and state change of each mailbox, the boxes and log lines, the status
// packets the test hub receives, and a task the engine moves on between the
// command's check and its change.
#include <QAction>
#include <algorithm>
#include <cstring>

#include "bars/LogBar.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/CommandSeams.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "tasks/MailboxRules.h"

using namespace uitest;
using namespace ui;

namespace {

class TaskCommandsTest : public TaskFixture {
protected:
    // The command as the menu runs it: enabled by the selection, then chosen.
    void Run(int id) {
        frame->UpdateCommands();
        ASSERT_TRUE(frame->Action(id)->isEnabled());
        frame->Action(id)->trigger();
        Settle();
    }
    FileTaskRecord Task(TaskArray& db, int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ(db.GetTask(fileIndex, r), 0);
        return r;
    }
    int State(TaskArray& db, int fileIndex) { return Task(db, fileIndex).State; }

    // A send task of a file that exists, as the scanner made it.
    FileTaskRecord SendOf(const std::string& path, const std::string& content) {
        platform::CreateDirectories(ExtractFileDir(path));
        testing_support::WriteFile(path, content);
        FileTaskRecord r = SendRecord("B2", path, static_cast<uint32_t>(content.size()));
        r.FileTask.time = static_cast<int32_t>(GetFileMTime(path));
        r.FileTask.Crc32 = WholeFileCrc(path).value_or(0);
        return r;
    }
    std::string Out(const std::string& name) { return folder.Root() + "/out/b2/" + name; }
    std::string In(const std::string& name) { return folder.Root() + "/in/b2/" + name; }
    // The send tasks of that source other than the one given.
    std::vector<FileTaskRecord> TasksOf(const std::string& path, int except) {
        std::vector<FileTaskRecord> found;
        ForEachTask(g_sendTasks, [&](const FileTaskRecord& t) {
            if (t.FileIndex != except && t.FileTask.GetSrcFilePath() == path) found.push_back(t);
        });
        return found;
    }
    QString Box(size_t fromEnd = 0) {
        return prompter.boxes.size() > fromEnd ? prompter.boxes[prompter.boxes.size() - 1 - fromEnd].text : QString();
    }
};

// The status codes the hub received for a task, in order.
std::vector<int> StatusesSeen(UiHub& hub, const FileTask& task) {
    std::vector<int> codes;
    for (const auto& packet : hub.Server().Received()) {
        if (packet.header.type != 33 || packet.payload.size() != sizeof task + 1) continue;
        EXPECT_EQ(packet.header.flags & 0x84, 0x84);
        if (std::memcmp(packet.payload.data(), &task, sizeof task) == 0) codes.push_back(packet.payload.back());
    }
    return codes;
}

// The words the hub heard about a task, in order, over a test that logged on
// logOns times. A word is said again after each new log-on until the hub is known
// to have read it: when a loaded machine made the station log on once more (its
// log-on's wait ran out), a word repeated right after itself is the same word.
std::vector<int> WordsHeard(UiHub& hub, const FileTask& task, size_t logOns) {
    std::vector<int> codes = StatusesSeen(hub, task);
    if (hub.Control().Connects().size() > logOns) codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Log-ons beyond the ones the test made.
size_t ExtraLogOns(UiHub& hub, size_t logOns) {
    const size_t made = hub.Control().Connects().size();
    return made > logOns ? made - logOns : 0;
}

// The engine moves each task on right after the command has read it.
SeamedCommands RacingCommands(CMainFrame& frame, int movedTo) {
    return SeamedCommands(frame, [movedTo](TaskArray& db, int fileIndex) { db.SetTaskState(fileIndex, movedTo); });
}

}  // namespace

TEST_F(TaskCommandsTest, RestartingSentFilesFromTheirSourcesAsTheyNowAre) {
    CMainFrame& f = StartQuiet();
    const FileTaskRecord same = SendOf(Out("same.txt"), "unchanged");
    const int unchanged = AddTask(same, TaskDone);
    const int grown = AddTask(SendOf(Out("grown.txt"), "before"), TaskDone);
    testing_support::WriteFile(Out("grown.txt"), "before and after");
    // Sent compressed: the task names the ".bz2" since its compression finished.
    FileTaskRecord zipped = SendOf(Out("zipped.txt"), std::string(5000, 'z'));
    zipped.FileTask.Options = kOptionCompressed;
    const int compressed = AddTask(zipped, TaskWaiting);
    FileTask bz2 = Task(g_sendTasks, compressed).FileTask;
    bz2.SetSrcFilePath(Out("zipped.txt.bz2"));
    bz2.Length = 120;
    ASSERT_EQ(g_sendTasks.UpdateCompressedTask(zipped.FileTask, 0, bz2, 4), 0);
    g_sendTasks.SetTaskState(compressed, TaskDone);
    const int gone = AddTask(SendRecord("B2", Out("gone.txt")), TaskDone);
    platform::CreateDirectories(Out("folder.txt"));
    const int folderTask = AddTask(SendRecord("B2", Out("folder.txt")), TaskDone);

    f.SelectMailbox(CNavBar::kSentBox, -2);
    ASSERT_EQ(Model()->rowCount(), 5);
    SelectTasks({unchanged, grown, compressed, gone, folderTask});
    Run(ID_TASK_RESTART);

    EXPECT_EQ(folder.CountLog("选择重新开始文件任务个数[5]"), 1u);
    // Unchanged: the same task waits again and leaves the sent box.
    FileTaskRecord r = Task(g_sendTasks, unchanged);
    EXPECT_EQ(r.State, TaskWaiting);
    EXPECT_EQ(r.SentFlag, 0);
    EXPECT_EQ(folder.CountLog("重置发送任务为初始状态[" + Out("same.txt") + "]"), 1u);
    // Grown: a second task of the file as it is now; the first keeps its state.
    EXPECT_EQ(State(g_sendTasks, grown), TaskDone);
    EXPECT_EQ(folder.CountLog("完全新添发送任务[" + Out("grown.txt") + "]"), 1u);
    std::vector<FileTaskRecord> copies = TasksOf(Out("grown.txt"), grown);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].State, TaskWaiting);
    EXPECT_EQ(static_cast<uint32_t>(copies[0].FileTask.Length), 16u);
    // Compressed, its source unchanged but its ".bz2" gone: the same task, under
    // its source's name and size, to be compressed again; no task added.
    const FileTaskRecord unzipped = Task(g_sendTasks, compressed);
    EXPECT_EQ(unzipped.FileTask.GetSrcFilePath(), Out("zipped.txt"));
    EXPECT_EQ(unzipped.State, TaskWaiting);
    EXPECT_EQ(unzipped.CompressState, 1);
    EXPECT_EQ(static_cast<uint32_t>(unzipped.FileTask.Length), 5000u);
    EXPECT_EQ(static_cast<uint32_t>(unzipped.FileTask.Options), kOptionCompressed);
    EXPECT_TRUE(TasksOf(Out("zipped.txt"), compressed).empty());
    EXPECT_EQ(folder.CountLog("重新开始文件任务,文件名[" + Out("zipped.txt") + "]"), 1u);
    // Missing and folder: a box each, nothing changed.
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("文件") + QString::fromStdString(Out("gone.txt")) + QStringLiteral("不存在")));
    EXPECT_TRUE(prompter.SawBox(QString::fromStdString(Out("folder.txt")) + QStringLiteral("是一个目录")));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, BoxIcon::Warning);
    EXPECT_EQ(State(g_sendTasks, gone), TaskDone);
    EXPECT_EQ(folder.CountLog("文件[" + Out("gone.txt") + "]不存在"), 1u);

    // The list was refilled: the tasks still done stay in the sent box.
    std::vector<int> rows = RowTasks();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, std::vector<int>({grown, gone, folderTask}));
    f.SelectMailbox(CNavBar::kOutbox, -4);
    EXPECT_EQ(Model()->rowCount(), 3);   // the two restarted and the one added
    SavePicture(&f, TestName());

    // Restarted again, the grown file finds the task it made and sends that again.
    g_sendTasks.SetTaskState(copies[0].FileIndex, TaskError);
    f.SelectMailbox(CNavBar::kSentBox, -2);
    SelectTasks({grown});
    Run(ID_TASK_RESTART);
    EXPECT_EQ(State(g_sendTasks, copies[0].FileIndex), TaskWaiting);
    EXPECT_EQ(TasksOf(Out("grown.txt"), grown).size(), 1u);
    EXPECT_EQ(folder.CountLog("重置发送任务为初始状态[" + Out("grown.txt") + "]"), 1u);
}

TEST_F(TaskCommandsTest, RestartInTheOutboxRefusesTasksInProgressAndGoesOnWithTheNext) {
    CMainFrame& f = StartQuiet();
    const int stopped = AddTask(SendOf(Out("stopped.txt"), "s"), TaskStopped);
    const int busy = AddTask(SendRecord("B2", Out("busy.txt")), TaskTransferring);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({busy, stopped});
    Run(ID_TASK_RESTART);
    EXPECT_EQ(Box(), QStringLiteral("发送任务[%1]正在进行中,无法重新发送").arg(QString::fromStdString(Out("busy.txt"))));
    EXPECT_EQ(State(g_sendTasks, busy), TaskTransferring);
    EXPECT_EQ(State(g_sendTasks, stopped), TaskWaiting);

    // Nothing selected: a box (the menu is disabled then).
    List()->clearSelection();
    f.OnTaskRestart();
    EXPECT_EQ(Box(), QStringLiteral("请先选择发送文件"));
    const size_t boxes = prompter.boxes.size();
    f.OnTaskStop();
    EXPECT_EQ(prompter.boxes.size(), boxes);
    f.OnTaskDelete();
    EXPECT_EQ(Box(), QStringLiteral("请先选择删除文件"));
}

TEST_F(TaskCommandsTest, DeleteTakesOnlyTasksInErrorOrStoppedAndStopsAtTheFirstRefusal) {
    CMainFrame& f = StartQuiet();
    const int error = AddTask(SendRecord("B2", Out("error.txt")), TaskError);
    const int stopped = AddTask(SendRecord("B2", Out("stopped.txt")), TaskStopped);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({error, stopped});
    Run(ID_TASK_DELETE);
    EXPECT_EQ(State(g_sendTasks, error), TaskDeleted);
    EXPECT_EQ(State(g_sendTasks, stopped), TaskDeleted);
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(folder.CountLog("选择删除文件任务个数[2]"), 1u);
    EXPECT_EQ(Look(ContactNode(f.NavBar(), CNavBar::kOutbox, "B2")).text, QStringLiteral("B2<乙站>(0)"));

    // A waiting task above an error task: the box, and the later one stays.
    const int later = AddTask(SendRecord("B2", Out("later.txt")), TaskError);
    const int waiting = AddTask(SendRecord("B2", Out("waiting.txt")), TaskWaiting);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({later, waiting});
    Run(ID_TASK_DELETE);
    EXPECT_EQ(Box(), QStringLiteral("发送任务正在进行中,无法删除，请先暂停发送"));
    EXPECT_EQ(State(g_sendTasks, waiting), TaskWaiting);
    EXPECT_EQ(State(g_sendTasks, later), TaskError);

    // The inbox, by the same rules and its own texts.
    const int received = AddTask(RecvRecord("B2", In("received.txt")), TaskStopped);
    const int coming = AddTask(RecvRecord("B2", In("coming.txt")), TaskTransferring);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({received});
    Run(ID_TASK_DELETE);
    EXPECT_EQ(State(g_recvTasks, received), TaskDeleted);
    EXPECT_EQ(RowTasks(), std::vector<int>({coming}));
    SelectTasks({coming});
    Run(ID_TASK_DELETE);
    EXPECT_EQ(Box(), QStringLiteral("接收的任务正在进行中,无法删除，请先暂停发送"));
    EXPECT_EQ(State(g_recvTasks, coming), TaskTransferring);

    // The sent box deletes nothing.
    const int done = AddTask(SendRecord("B2", Out("done.txt")), TaskDone);
    f.SelectMailbox(CNavBar::kSentBox, 0);
    SelectTasks({done});
    f.OnTaskDelete();
    Settle();
    EXPECT_EQ(folder.CountLog("已发件箱中的文件任务不能删除"), 1u);
    EXPECT_EQ(State(g_sendTasks, done), TaskDone);
    EXPECT_EQ(Model()->rowCount(), 1);
}

TEST_F(TaskCommandsTest, AStopGivenWithoutALinkStaysAndItsStatusIsOwed) {
    CMainFrame& f = StartQuiet();
    g_context.SetPacketSink(nullptr);   // no link takes packets
    const int waiting = AddTask(SendRecord("B2", Out("waiting.txt")), TaskWaiting);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({waiting});
    Run(ID_TASK_STOP);
    EXPECT_EQ(State(g_sendTasks, waiting), TaskStopped);
    EXPECT_EQ(folder.CountLog("手工停止发送文件任务,用户停止文件任务,文件名[" + Out("waiting.txt") + "]"), 1u);
    EXPECT_EQ(folder.CountLog("未登录主站,文件任务[" + Out("waiting.txt") + "]的状态[18]将在登录后发送"), 1u);
    EXPECT_EQ(Rows()[0][7], QStringLiteral("停止"));

    const int coming = AddTask(RecvRecord("B2", In("coming.txt")), TaskError);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({coming});
    Run(ID_TASK_STOP);
    EXPECT_EQ(State(g_recvTasks, coming), TaskStopped);
    EXPECT_EQ(folder.CountLog("未登录主站,文件任务[" + In("coming.txt") + "]的状态[18]将在登录后发送"), 1u);
    // Owed in the tasks' own records, written with the stop.
    EXPECT_EQ(Task(g_sendTasks, waiting).OwedWord, StatusTerminated);
    EXPECT_EQ(Task(g_recvTasks, coming).OwedWord, StatusTerminated);
}

// B2's user disconnects, stops a file on its way and asks for it and for a file
// received before again, then connects: nothing is lost. Until the log-on the
// received file stays and its row says the restart waits for the link; after it
// the hub hears each task's last word (the restart's 1 took the place of the stop's
// 18), the hub's answer to the station's query settles both, and the old copy is
// still there: only the file received again replaces it.
TEST_F(TaskCommandsTest, CommandsGivenOfflineReachTheHubAfterTheNextLogOnAndKeepTheOldCopy) {
    UiHub hub;
    CMainFrame& f = StartLoggedOn(hub);
    Run(ID_DISCONNECT);
    ASSERT_TRUE(WaitFor([] { return g_context.m_registered == 0 && g_sslSocket.GetLinkState() != LINK_NORMAL; }, kWait));

    platform::CreateDirectories(In(""));
    testing_support::WriteFile(In("received.txt"), "old copy");
    const int received = AddTask(RecvRecord("B2", In("received.txt")), TaskDone);
    const int coming = AddTask(RecvRecord("B2", In("coming.txt")), TaskWaiting);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({coming});
    Run(ID_TASK_STOP);
    EXPECT_EQ(Task(g_recvTasks, coming).OwedWord, StatusTerminated);
    SelectTasks({coming, received});
    Run(ID_TASK_RESTART);
    for (int task : {coming, received}) {
        EXPECT_EQ(State(g_recvTasks, task), TaskAtHub) << task;
        EXPECT_EQ(Task(g_recvTasks, task).OwedWord, StatusAtHub) << task;
    }
    ASSERT_TRUE(WaitFor([&] {
        for (const QStringList& row : Rows())
            if (row[0].trimmed() == QStringLiteral("received.txt")) return row[7] == QStringLiteral("重新接收,待连接");
        return false;
    }, kWait));
    EXPECT_EQ(folder.CountLog("未登录主站,文件任务[" + In("received.txt") + "]的状态[1]将在登录后发送"), 1u);
    SavePicture(&f, TestName() + QStringLiteral("-offline"));

    Run(ID_CONNECT);
    ASSERT_TRUE(WaitFor([&] {
        return Task(g_recvTasks, coming).OwedWord == 0 && Task(g_recvTasks, received).OwedWord == 0;
    }, kWait)) << "the hub's answer to the query after the words settles them";
    EXPECT_EQ(WordsHeard(hub, Task(g_recvTasks, coming).FileTask, 2), std::vector<int>({1}));
    EXPECT_EQ(WordsHeard(hub, Task(g_recvTasks, received).FileTask, 2), std::vector<int>({1}));
    EXPECT_EQ(folder.CountLog("向主站补发文件任务[" + In("received.txt") + "]的状态[1]"), 1u + ExtraLogOns(hub, 2));
    EXPECT_EQ(folder.CountLog("主站已收到文件任务[" + In("received.txt") + "]的状态[1]"), 1u);
    EXPECT_EQ(testing_support::ReadFile(In("received.txt")), "old copy");
    // The new connection set the restarts waiting: they are asked for again.
    ASSERT_TRUE(WaitFor([&] {
        for (const QStringList& row : Rows())
            if (row[0].trimmed() == QStringLiteral("received.txt")) return row[7] != QStringLiteral("重新接收,待连接");
        return false;
    }, kWait));
    SavePicture(&f, TestName() + QStringLiteral("-logged-on"));
}

TEST_F(TaskCommandsTest, StopAndRestartTellTheHubWithStatusPackets) {
    UiHub hub;
    CMainFrame& f = StartLoggedOn(hub);
    // Outbox: tasks transferring, at the hub and in error stop; done and stopped ones
    // are left alone.
    std::vector<int> stoppable;
    for (int state : {TaskTransferring, TaskAtHub, TaskError})
        stoppable.push_back(AddTask(SendRecord("B2", Out("s" + std::to_string(state))), state));
    const int alreadyStopped = AddTask(SendRecord("B2", Out("s6")), TaskStopped);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({stoppable[0], stoppable[1], stoppable[2], alreadyStopped});
    Run(ID_TASK_STOP);
    ASSERT_TRUE(WaitFor([&] { return hub.Count(33) >= 3; }, kWait));
    for (int task : stoppable) {
        EXPECT_EQ(State(g_sendTasks, task), TaskStopped);
        EXPECT_EQ(WordsHeard(hub, Task(g_sendTasks, task).FileTask, 1), std::vector<int>({18}));
    }
    EXPECT_TRUE(StatusesSeen(hub, Task(g_sendTasks, alreadyStopped).FileTask).empty());
    SavePicture(&f, TestName() + QStringLiteral("-outbox"));

    // Inbox: stop a transfer and an error; a done task only gets its log line.
    const int moving = AddTask(RecvRecord("B2", In("moving.txt")), TaskTransferring);
    const int failed = AddTask(RecvRecord("B2", In("failed.txt")), TaskError);
    const int received = AddTask(RecvRecord("B2", In("received.txt")), TaskDone);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({moving, failed, received});
    Run(ID_TASK_STOP);
    ASSERT_TRUE(WaitFor([&] { return hub.Count(33) >= 5; }, kWait));
    EXPECT_EQ(State(g_recvTasks, moving), TaskStopped);
    EXPECT_EQ(State(g_recvTasks, failed), TaskStopped);
    EXPECT_EQ(State(g_recvTasks, received), TaskDone);
    EXPECT_EQ(WordsHeard(hub, Task(g_recvTasks, moving).FileTask, 1), std::vector<int>({18}));
    EXPECT_EQ(folder.CountLog("文件任务[" + In("received.txt") + "]已经完成，不能暂停接收"), 1u);

    // Restart in the inbox asks the hub to offer the file again (status 1); the
    // task waits at the hub for that offer, and a file received before stays until
    // the new one replaces it (one the user moved away is not needed).
    platform::CreateDirectories(In(""));
    testing_support::WriteFile(In("received.txt"), "old copy");
    const int movedAway = AddTask(RecvRecord("B2", In("moved-away.txt")), TaskDone);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({received, movedAway, failed});
    Run(ID_TASK_RESTART);
    ASSERT_TRUE(WaitFor([&] { return hub.Count(33) >= 8; }, kWait));
    for (int task : {received, movedAway}) {
        EXPECT_EQ(WordsHeard(hub, Task(g_recvTasks, task).FileTask, 1), std::vector<int>({1})) << task;
        EXPECT_EQ(State(g_recvTasks, task), TaskAtHub);
    }
    EXPECT_EQ(WordsHeard(hub, Task(g_recvTasks, failed).FileTask, 1), std::vector<int>({18, 1}));
    EXPECT_EQ(State(g_recvTasks, failed), TaskAtHub);
    EXPECT_EQ(testing_support::ReadFile(In("received.txt")), "old copy");
    EXPECT_EQ(folder.CountLog("重新接收文件任务[" + In("received.txt") + "],等待主站重新发送"), 1u);
    ASSERT_TRUE(WaitFor([&] {
        for (const QStringList& row : Rows())
            if (row[0].trimmed() == QStringLiteral("received.txt")) return row[7] == QStringLiteral("重新接收,等待主站");
        return false;
    }, kWait));

    // A transfer is refused with its path and the next task follows; a state the
    // inbox does not restart ends the command. Off the link, so that the engine's
    // receive check does not take the waiting task up before the command reads it.
    Run(ID_DISCONNECT);
    ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() == 0 && g_context.m_registered == 0 && g_sslSocket.GetLinkState() != LINK_NORMAL; }, kWait));
    const int last = AddTask(RecvRecord("B2", In("last.txt")), TaskError);
    const int waiting = AddTask(RecvRecord("B2", In("odd.txt")), TaskWaiting);
    const int busy = AddTask(RecvRecord("B2", In("busy.txt")), TaskTransferring);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({busy, waiting, last});   // top down: busy, waiting, last
    Run(ID_TASK_RESTART);
    EXPECT_EQ(Box(1), QStringLiteral("先暂停接收,然后再重新接收[%1]").arg(QString::fromStdString(In("busy.txt"))));
    EXPECT_EQ(Box(), QStringLiteral("任务状态未知,无法重新接收"));
    for (int task : {last, waiting}) {
        EXPECT_EQ(Task(g_recvTasks, task).OwedWord, 0) << "nothing is owed for a task the command did not reach";
        EXPECT_TRUE(StatusesSeen(hub, Task(g_recvTasks, task).FileTask).empty());
    }
    EXPECT_EQ(State(g_recvTasks, last), TaskError);
    EXPECT_EQ(State(g_recvTasks, waiting), TaskWaiting);
    SavePicture(&f, TestName() + QStringLiteral("-inbox"));
}

// The engine finished a task (or took it up again) after the command read it: the
// command does not overwrite the engine's state, sends nothing for the task, and
// says so in the log; the row shows the state the engine set.
TEST_F(TaskCommandsTest, ATaskTheEngineMovedOnKeepsItsNewState) {
    CMainFrame& f = StartQuiet();
    const int atHub = AddTask(SendRecord("B2", Out("athub.txt")), TaskAtHub);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({atHub});
    const int queued = g_sslSocket.GetPendingSendBytes();   // the link is idle: what is sent waits there
    RacingCommands(f, TaskDone).Stop();
    Settle();
    EXPECT_EQ(State(g_sendTasks, atHub), TaskDone);
    EXPECT_EQ(folder.CountLog("文件任务[" + Out("athub.txt") + "]的状态已经变为[完成]，本次操作未修改此任务"), 1u);
    EXPECT_EQ(g_sslSocket.GetPendingSendBytes(), queued);
    EXPECT_EQ(Model()->RowOf(atHub), -1);   // done: gone from the outbox

    const int failed = AddTask(RecvRecord("B2", In("failed.txt")), TaskError);
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({failed});
    RacingCommands(f, TaskWaiting).Delete();
    Settle();
    EXPECT_EQ(State(g_recvTasks, failed), TaskWaiting);
    ASSERT_GE(Model()->RowOf(failed), 0);
    EXPECT_EQ(Rows()[Model()->RowOf(failed)][7], QStringLiteral("等待"));
    EXPECT_EQ(folder.CountLog("的状态已经变为[等待]"), 1u);
    SavePicture(f.LogBar(), TestName());
}
