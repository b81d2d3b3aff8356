// The list and the tree following the engine's task changes: a new send task
// shows in the outbox at once, a send task done leaves the outbox for the sent
// box, a new receive task shows at the top of the inbox, a hidden task never
// shows, and the finished-task actions run first.
#include <QTreeWidget>

#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "support/InterfaceRecorder.h"
#include "support/TaskFixture.h"

using namespace uitest;

namespace {

class TaskChangesTest : public TaskFixture {
protected:
    QString NodeText(int mailbox, const char* id) { return Look(ContactNode(frame->NavBar(), mailbox, id)).text; }
};

}  // namespace

TEST_F(TaskChangesTest, ASendTaskDoneLeavesTheOutboxForTheSentBoxAfterTheInterfaceProgramRan) {
    const InterfaceRecorder interface(folder.Root());
    CMainFrame& f = StartQuiet("IsCallInterface=1\nCallInterfacePath=" + interface.Program() + "\n");
    const std::string sent = folder.Root() + "/out/b2/日报.txt";
    const int task = AddTask(SendRecord("B2", sent, 2048), TaskAtHub);
    const int other = AddTask(SendRecord("B2", folder.Root() + "/out/b2/other.txt"), TaskError);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    Settle();
    ASSERT_EQ(RowTasks(), std::vector<int>({other, task}));
    EXPECT_EQ(NodeText(CNavBar::kOutbox, "B2"), QStringLiteral("B2<乙站>(2)"));
    SavePicture(&f, TestName() + QStringLiteral("-before"));

    // A send task added now shows at the top of the outbox at once; one for
    // another contact stays out of B2's.
    const int added = AddTask(SendRecord("B2", folder.Root() + "/out/b2/new.txt"), TaskWaiting);
    AddTask(SendRecord("C3", folder.Root() + "/out/c3/other.txt"), TaskWaiting);
    Settle();
    EXPECT_EQ(RowTasks(), std::vector<int>({added, other, task}));
    EXPECT_EQ(Rows()[0][0], QStringLiteral(" new.txt"));
    EXPECT_EQ(Rows()[0][7], QStringLiteral("等待"));
    EXPECT_EQ(NodeText(CNavBar::kOutbox, "B2"), QStringLiteral("B2<乙站>(3)"));

    // The hub reports it delivered: the engine sets the end time and the state.
    g_sendTasks.SetFinishTime(task, 1700000000);
    g_sendTasks.SetTaskState(task, TaskDone);
    ASSERT_TRUE(WaitFor([&] { return !interface.Runs().empty(); }));
    const auto runs = interface.Runs();
    ASSERT_EQ(runs[0].size(), 1u);
    const std::string& record = runs[0][0];
    EXPECT_EQ(record.substr(0, 8), "1|A1|B2|");
    EXPECT_EQ(record.substr(record.size() - sent.size() - 6), "|2048|" + sent);
    Settle();
    EXPECT_EQ(RowTasks(), std::vector<int>({added, other}));
    EXPECT_EQ(NodeText(CNavBar::kOutbox, "B2"), QStringLiteral("B2<乙站>(2)"));
    EXPECT_EQ(NodeText(CNavBar::kSentBox, "B2"), QStringLiteral("B2<乙站>(1)"));
    EXPECT_EQ(Look(ContactNode(f.NavBar(), CNavBar::kSentBox, "B2")).colour, QColor(0, 0, 0));

    // The outbox's remaining row follows its task.
    g_sendTasks.SetTaskState(other, TaskStopped);
    Settle();
    EXPECT_EQ(Rows()[1][7], QStringLiteral("停止"));

    f.SelectMailbox(CNavBar::kSentBox, -2);
    ASSERT_EQ(RowTasks(), std::vector<int>({task}));
    EXPECT_EQ(Rows()[0][7], QStringLiteral("完成"));
    EXPECT_EQ(Rows()[0][2], QStringLiteral("100%"));
    SavePicture(&f, TestName() + QStringLiteral("-sent"));
}

TEST_F(TaskChangesTest, TheInboxTakesNewTasksAtTheTopAndNeverAHiddenOne) {
    CMainFrame& f = StartQuiet();
    const int first = AddTask(RecvRecord("B2", folder.Root() + "/in/b2/first.txt"), TaskDone);
    f.SelectMailbox(CNavBar::kInbox, -3);
    ASSERT_EQ(RowTasks(), std::vector<int>({first}));

    const int second = AddTask(RecvRecord("B2", folder.Root() + "/in/b2/second.txt"), TaskWaiting);
    FileTaskRecord notice = RecvRecord("#HUB#", folder.Root() + "/notice.txt");
    notice.Hidden = 1;
    const int hidden = AddTask(notice, TaskWaiting);
    Settle();
    EXPECT_EQ(RowTasks(), std::vector<int>({second, first}));

    // A receive row keeps its name and shows the progress, speed and state.
    g_recvTasks.SetTaskState(second, TaskTransferring);
    g_recvTasks.SetPercent(second, 30);
    g_recvTasks.SetTransSpeed(second, 800);
    g_recvTasks.SetTaskState(hidden, TaskDone);
    Settle();
    EXPECT_EQ(RowTasks(), std::vector<int>({second, first}));
    const QStringList row = Rows()[0];
    EXPECT_EQ(row[0], QStringLiteral(" second.txt"));
    EXPECT_EQ(row[2], QStringLiteral("30%"));
    EXPECT_EQ(row[3], QStringLiteral("800 B/s"));
    EXPECT_EQ(row[7], QStringLiteral("传输中"));

    // Another contact's task stays out of B2's inbox.
    f.SelectMailbox(CNavBar::kInbox, 0);
    AddTask(RecvRecord("C3", folder.Root() + "/in/c3/third.txt"), TaskWaiting);
    Settle();
    EXPECT_EQ(RowTasks(), std::vector<int>({second, first}));
    SavePicture(&f, TestName());
}
