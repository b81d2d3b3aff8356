// The mailbox tree and the task list over real day databases: contact nodes,
// counts, bold and red marks, the lists each node selects, online pictures, the
// column widths and the context menu.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <cstring>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/CommandIds.h"
#include "frame/StateNames.h"
#include "support/TaskFixture.h"

using namespace uitest;

namespace {

class MailboxTreeTest : public TaskFixture {
protected:
    // Clicks a node as a person would.
    void Click(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        frame->NavBar()->Tree()->setCurrentItem(item);
        Pump(20);
    }
    // Resizes the window and waits for it to have the new size: the platform hands
    // it over as an event, and the list lays out its columns within that event.
    void ResizeFrame(int width) {
        frame->resize(width, 700);
        EXPECT_TRUE(WaitFor([&] { return frame->width() == width; }, kWait)) << width;
        Pump();
    }
    QTreeWidgetItem* Root(int mailbox) { return frame->NavBar()->Root(mailbox); }
    QTreeWidgetItem* Node(int mailbox, const char* id) { return ContactNode(frame->NavBar(), mailbox, id); }
};

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

}  // namespace

TEST_F(MailboxTreeTest, CountsListsAndMarksForTasksInEveryStateAndTwoContacts) {
    CMainFrame& f = StartQuiet();
    QTreeWidget* tree = f.NavBar()->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("收件箱"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("发件箱"));
    EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("已发件箱"));
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        ASSERT_EQ(root->childCount(), 2);
        EXPECT_EQ(root->child(0)->text(0), QStringLiteral("B2<乙站>"));
        EXPECT_EQ(root->child(1)->text(0), QStringLiteral("C3<丙站>"));
        EXPECT_EQ(CNavBar::ItemData(root->child(0)), 5);
        EXPECT_EQ(CNavBar::ItemImage(root->child(1)), CNavBar::kImageOffline);
    }

    // B2 has tasks in every state both ways, C3 none; X9 is no contact and the hub's
    // own task is hidden.
    const std::string out = folder.Root() + "/out/b2/";
    std::vector<int> sends, receives;
    for (int state = TaskWaiting; state <= TaskDeleted; ++state) {
        sends.push_back(AddTask(SendRecord("B2", out + "s" + std::to_string(state) + ".txt"), state));
        receives.push_back(AddTask(RecvRecord("B2", folder.Root() + "/in/b2/r" + std::to_string(state)), state));
    }
    const int secondDone = AddTask(SendRecord("B2", out + "again.txt"), TaskDone);
    const int strangerSend = AddTask(SendRecord("X9", "/o/x9.txt"), TaskWaiting);
    const int strangerDone = AddTask(SendRecord("X9", "/o/x9done.txt"), TaskDone);
    const int strangerRecv = AddTask(RecvRecord("X9", folder.Root() + "/in/x9"), TaskDone);
    FileTaskRecord hubTask = RecvRecord("#HUB#", folder.Root() + "/notice.txt");
    hubTask.Hidden = 1;
    const int hidden = AddTask(hubTask, TaskDone);
    const int transferring = sends[TaskTransferring - 1];
    g_sendTasks.SetPercent(transferring, 41);
    g_sendTasks.SetTransSpeed(transferring, 1500);
    Settle();

    // Outbox: 1, 2, 3, 5, 6 to B2; bold while one transfers; no colour.
    EXPECT_EQ(Look(Root(CNavBar::kOutbox)).text, QStringLiteral("发件箱(5)"));
    EXPECT_TRUE(Look(Root(CNavBar::kOutbox)).bold);
    EXPECT_EQ(Look(Node(CNavBar::kOutbox, "B2")).text, QStringLiteral("B2<乙站>(5)"));
    EXPECT_TRUE(Look(Node(CNavBar::kOutbox, "B2")).bold);
    EXPECT_EQ(Look(Node(CNavBar::kOutbox, "C3")).text, QStringLiteral("C3<丙站>(0)"));
    EXPECT_FALSE(Look(Node(CNavBar::kOutbox, "C3")).colour.isValid());
    // Sent box: the two done; never bold; red at 0.
    EXPECT_EQ(Look(Root(CNavBar::kSentBox)).text, QStringLiteral("已发件箱(2)"));
    EXPECT_FALSE(Look(Root(CNavBar::kSentBox)).bold);
    EXPECT_EQ(Look(Node(CNavBar::kSentBox, "B2")).text, QStringLiteral("B2<乙站>(2)"));
    EXPECT_FALSE(Look(Node(CNavBar::kSentBox, "B2")).bold);
    EXPECT_EQ(Look(Node(CNavBar::kSentBox, "B2")).colour, kBlack);
    EXPECT_EQ(Look(Node(CNavBar::kSentBox, "C3")).colour, kRed);
    // Inbox: all but the deleted; bold while one transfers; red at 0.
    EXPECT_EQ(Look(Root(CNavBar::kInbox)).text, QStringLiteral("收件箱(6)"));
    EXPECT_TRUE(Look(Root(CNavBar::kInbox)).bold);
    EXPECT_EQ(Look(Node(CNavBar::kInbox, "B2")).text, QStringLiteral("B2<乙站>(6)"));
    EXPECT_EQ(Look(Node(CNavBar::kInbox, "B2")).colour, kBlack);
    EXPECT_EQ(Look(Node(CNavBar::kInbox, "C3")).text, QStringLiteral("C3<丙站>(0)"));
    EXPECT_EQ(Look(Node(CNavBar::kInbox, "C3")).colour, kRed);
    EXPECT_FALSE(Look(Node(CNavBar::kInbox, "C3")).bold);

    // Each node selects its mailbox, for all contacts or for one, newest first.
    Click(Root(CNavBar::kOutbox));
    EXPECT_EQ(f.CurView(), CNavBar::kOutbox);
    EXPECT_LT(f.CurContact(), 0);
    EXPECT_EQ(RowTasks(), std::vector<int>({strangerSend, sends[5], sends[4], sends[2], sends[1], sends[0]}));
    const QStringList moving = Rows()[Model()->RowOf(transferring)];
    EXPECT_EQ(moving, QStringList({" s2.txt", "1000", "41%", "1.50 KB/s", moving[4],
                                   QString::fromStdString(folder.Root() + "/out/b2"), "", "传输中"}));
    SavePicture(&f, TestName() + QStringLiteral("-outbox"));
    Click(Node(CNavBar::kOutbox, "B2"));
    EXPECT_EQ(f.CurContact(), 0);
    EXPECT_EQ(RowTasks(), std::vector<int>({sends[5], sends[4], sends[2], sends[1], sends[0]}));
    Click(Node(CNavBar::kOutbox, "C3"));
    EXPECT_EQ(Model()->rowCount(), 0);
    Click(Root(CNavBar::kSentBox));
    EXPECT_EQ(RowTasks(), std::vector<int>({strangerDone, secondDone, sends[TaskDone - 1]}));
    Click(Node(CNavBar::kSentBox, "B2"));
    EXPECT_EQ(RowTasks(), std::vector<int>({secondDone, sends[TaskDone - 1]}));
    Click(Root(CNavBar::kInbox));
    EXPECT_EQ(f.CurView(), CNavBar::kInbox);
    EXPECT_EQ(RowTasks(), std::vector<int>({strangerRecv, receives[5], receives[4], receives[3], receives[2],
                                            receives[1], receives[0]}));
    EXPECT_EQ(Model()->RowOf(hidden), -1);
    Click(Node(CNavBar::kInbox, "C3"));
    EXPECT_EQ(Model()->rowCount(), 0);
    Click(Node(CNavBar::kInbox, "B2"));
    EXPECT_EQ(Model()->rowCount(), 6);
    SavePicture(&f, TestName() + QStringLiteral("-inbox-B2"));
}

// The contacts stand in alphabetical order whatever their case, each node still
// pointing at its own place in the contact list.
TEST_F(MailboxTreeTest, ContactsAreSortedAlphabeticallyWithoutRegardToCase) {
    contacts.clear();
    for (const char* id : {"b9", "Z1", "a2", "C3"})
        contacts.push_back({id, "站", folder.Root() + "/out/" + id, folder.Root() + "/in/" + id});
    WriteStationFiles(folder.CfgDir(), "A1", {}, contacts);
    CMainFrame& f = StartFrame();
    Pump();
    for (int mailbox : {CNavBar::kInbox, CNavBar::kOutbox, CNavBar::kSentBox}) {
        QTreeWidgetItem* root = Root(mailbox);
        QStringList texts;
        std::vector<int> data;
        for (int i = 0; i < root->childCount(); ++i) {
            texts << root->child(i)->text(0);
            data.push_back(CNavBar::ItemData(root->child(i)));
        }
        EXPECT_EQ(texts, QStringList({QStringLiteral("a2<站>"), QStringLiteral("b9<站>"), QStringLiteral("C3<站>"),
                                      QStringLiteral("Z1<站>")}));
        EXPECT_EQ(data, std::vector<int>({7, 5, 8, 6}));
    }
    SavePicture(f.NavBar(), TestName());
}

TEST_F(MailboxTreeTest, PeerStatesSetTheContactsPictures) {
    CMainFrame& f = StartQuiet();
    auto entry = [](const char* id, uint8_t state) {
        StationEntry e {};
        std::strncpy(e.UserID, id, sizeof e.UserID - 1);
        e.State = state;
        return e;
    };
    auto images = [&](const char* id) {
        std::vector<int> seen;
        for (int mailbox : {CNavBar::kInbox, CNavBar::kOutbox, CNavBar::kSentBox})
            seen.push_back(CNavBar::ItemImage(ContactNode(f.NavBar(), mailbox, id)));
        return seen;
    };
    const std::vector<int> online(3, CNavBar::kImageOnline), offline(3, CNavBar::kImageOffline);
    auto post = [&](std::vector<StationEntry> entries) {
        const intptr_t count = static_cast<intptr_t>(entries.size());
        platform::PostMessageTo(nullptr, UM_PEER_STATES, 0, count, std::move(entries));
        Settle();
    };

    post({entry("X9", 1), entry("B2", 1), entry("C3", 0)});
    EXPECT_EQ(images("B2"), online);
    EXPECT_EQ(images("C3"), offline);
    SavePicture(f.NavBar(), TestName());
    // Only the first entry of an id counts; a contact the list leaves out is offline.
    post({entry("C3", 1), entry("C3", 0)});
    EXPECT_EQ(images("B2"), offline);
    EXPECT_EQ(images("C3"), online);
    // The link's state for every contact: 1 online, anything else offline.
    f.SetContactIcons(1);
    EXPECT_EQ(images("B2"), online);
    f.SetContactIcons(2);
    EXPECT_EQ(images("B2"), offline);
    EXPECT_EQ(images("C3"), offline);
}

TEST_F(MailboxTreeTest, ColumnsShareTheWidthAndTheMenuOffersTheTaskCommands) {
    CMainFrame& f = StartQuiet();
    ResizeFrame(1200);
    CFileListWnd* list = List();
    const double parts[] = {0.2, 0.1, 0.1, 0.1, 0.1, 0.27, 0.1};
    auto sum = [&] {
        int used = 0;
        for (int column = 0; column < 8; ++column) used += list->columnWidth(column);
        return used;
    };
    // Wide enough: every column has its part and the state column the rest.
    ResizeFrame(6000);
    int w = list->ClientWidth();
    for (int column = 0; column < 7; ++column) EXPECT_EQ(list->columnWidth(column), static_cast<int>(parts[column] * w));
    EXPECT_EQ(sum(), w);
    // Narrower: file times and every state name still show whole; the path column
    // gives up what they need, and the columns still fill the width while it can.
    for (int width : {1200, 900}) {
        SCOPED_TRACE(width);
        ResizeFrame(width);
        w = list->ClientWidth();
        for (int column : {0, 1, 2, 3, 6})
            EXPECT_EQ(list->columnWidth(column), static_cast<int>(parts[column] * w));
        const QFontMetrics metrics = list->fontMetrics();
        EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("2026-12-14 23:59")), list->columnWidth(4));
        for (const char* name : g_taskStateNames)
            EXPECT_LT(metrics.horizontalAdvance(QString::fromUtf8(name)), list->columnWidth(7)) << name;
        for (const char* name : g_taskCompressingNames)
            EXPECT_LT(metrics.horizontalAdvance(QString::fromUtf8(name)), list->columnWidth(7)) << name;
        EXPECT_LT(list->columnWidth(5), static_cast<int>(0.27 * w));
        if (width == 1200) {
            EXPECT_EQ(sum(), w);
        } else {
            // Too narrow for that: the path column keeps its title and the list
            // scrolls sideways.
            EXPECT_EQ(list->columnWidth(5), list->horizontalHeader()->sectionSizeHint(5));
            EXPECT_GT(sum(), w);
        }
    }

    const int task = AddTask(SendRecord("B2", folder.Root() + "/out/b2/menu.txt"), TaskError);
    auto menuShown = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), list->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(list->viewport(), &event);
        QMenu* menu = list->findChild<QMenu*>(QStringLiteral("TaskContextMenu"));
        const bool shown = menu && menu->isVisible();
        if (menu) menu->hide();
        return shown;
    };
    EXPECT_FALSE(menuShown());   // no mailbox selected
    f.SelectMailbox(CNavBar::kOutbox, 1);
    EXPECT_FALSE(menuShown());   // C3's outbox has no rows
    f.SelectMailbox(CNavBar::kOutbox, -4);
    SelectTasks({task});
    EXPECT_TRUE(menuShown());
    QMenu* menu = list->findChild<QMenu*>(QStringLiteral("TaskContextMenu"));
    QStringList items;
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(items, QStringList({"重新开始(&R)", "停止(&S)", "|", "删除(&D)"}));
    for (QAction* action : menu->actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    menu->popup(list->mapToGlobal(QPoint(20, 20)));
    SavePicture(menu, TestName() + QStringLiteral("-menu"));
    menu->hide();
    // In the sent box only restart is offered.
    g_sendTasks.SetTaskState(task, TaskDone);
    f.SelectMailbox(CNavBar::kSentBox, -2);
    SelectTasks({task});
    EXPECT_TRUE(menuShown());
    EXPECT_TRUE(f.Action(ui::ID_TASK_RESTART)->isEnabled());
    EXPECT_FALSE(f.Action(ui::ID_TASK_STOP)->isEnabled());
    EXPECT_FALSE(f.Action(ui::ID_TASK_DELETE)->isEnabled());
}
