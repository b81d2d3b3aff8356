// The frame's own commands and messages: the day's log, setting the day's task
// databases aside, the limit of three notice windows, the bar list and the
// "视窗" submenu, the lamp's sizing refusals and the program-update box.
#include <QAction>
#include <QMenu>
#include <algorithm>

#include "bars/LinkStateBar.h"
#include "bars/NavBar.h"
#include "dialogs/NoticeDlg.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "support/FrameFixture.h"

using namespace uitest;
using namespace ui;

namespace {

// Adds to FrameFixture a start-up helper. It writes a config for station A1 with an empty list and
// waits out the start-up login, so each test gets a running frame whose first login was refused.
class CommandsTest : public FrameFixture {
protected:
    CMainFrame& StartConfigured() {
        folder.WriteConfig("A1", {});
        CMainFrame& f = StartFrame();
        // Waiting here lets the refused login finish before a test counts boxes or changes the
        // prompter's answers.
        WaitForStartupLogin();   // refused
        return f;
    }
};

// Gives the engine context's date as a decimal string, the form the file names use:
// mirvo<date>.log and send<date>.bak….
std::string Today() { return std::to_string(g_context.TodayDate()); }

// The commands whose enabled state the frame decides, and which of them it offers.
const std::vector<int> kDecidedCommands = {
    ID_CONNECT,        ID_DISCONNECT,      ID_MANUAL_SEND,      ID_CONFIGURE,     ID_OPEN_TODAY_LOG,
    ID_HISTORY,        ID_UPDATE_HUB_RES,  ID_VIEW_HUB_RES,     ID_MANUAL_COMPRESS, ID_MANUAL_DECOMPRESS,
    ID_HUB_KEEP_FILE,  ID_REDOWNLOAD,      ID_DELETE_TODAY_DBS, ID_APP_ABOUT,     ID_TASK_RESTART,
    ID_TASK_STOP,      ID_TASK_DELETE};
// Collects the ids whose action is enabled at the moment of the call, in kDecidedCommands' order.
// Callers sort both sides before comparing because the order means nothing to them.
std::vector<int> Offered(const CMainFrame& f) {
    std::vector<int> ids;
    for (int id : kDecidedCommands)
        if (f.Action(id)->isEnabled()) ids.push_back(id);
    return ids;
}

}  // namespace

TEST_F(CommandsTest, TodaysLogOpensWhenItExistsElseABoxSaysWhere) {
    CMainFrame& f = StartConfigured();
    const std::string log = folder.LogDir() + "/mirvo" + Today() + ".log";
    // Boxes are counted from here because start-up may already have left some, and a successful
    // open adds none.
    const size_t boxesBefore = prompter.boxes.size();
    f.Action(ID_OPEN_TODAY_LOG)->trigger();
    ASSERT_EQ(prompter.opened.size(), 1u);
    EXPECT_EQ(prompter.opened[0].toStdString(), log);
    EXPECT_EQ(prompter.boxes.size(), boxesBefore);

    // A desktop with no program for text files: the box names the file.
    prompter.desktopOpens = false;
    f.Action(ID_OPEN_TODAY_LOG)->trigger();
    ASSERT_EQ(prompter.opened.size(), 2u);
    ASSERT_EQ(prompter.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(prompter.boxes.back().text,
              QStringLiteral("无法打开此日志文件[%1],请检查是否有打开文本文件的程序").arg(QString::fromStdString(log)));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, BoxIcon::Warning);

    // Once the file is gone the frame warns without trying to open it, so opened stays at 2.
    ASSERT_TRUE(platform::DeleteFileAt(log));
    f.Action(ID_OPEN_TODAY_LOG)->trigger();
    EXPECT_EQ(prompter.opened.size(), 2u);
    ASSERT_FALSE(prompter.boxes.empty());
    EXPECT_EQ(prompter.boxes.back().text,
              QStringLiteral("无法找到此日志文件[%1],检查是否存在").arg(QString::fromStdString(log)));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, BoxIcon::Warning);
}

TEST_F(CommandsTest, DeletingTheDaysDatabasesStopsTheThreadsAndSetsBothAside) {
    CMainFrame& f = StartConfigured();
    FileTaskRecord record;
    record.FileTask.SetSrcId("A1");
    record.FileTask.SetDestId("B2");
    record.FileTask.SetSrcFilePath(folder.Root() + "/a.txt");
    record.SetLocalPath(folder.Root() + "/a.txt");
    record.Direction = 1;
    // A result of 0 means the task was added, and the send database now exists on disk for the
    // deletion to set aside.
    ASSERT_EQ(g_sendTasks.AddTask(record), 0);
    const std::string sendDb = g_sendTasks.GetFileName();
    ASSERT_TRUE(platform::PathExists(sendDb));

    // Cancel at the question: nothing changes.
    prompter.onBox = [](const Box&) { return kAnswerCancel; };
    f.Action(ID_DELETE_TODAY_DBS)->trigger();
    EXPECT_TRUE(platform::PathExists(sendDb));
    EXPECT_TRUE(f.Timer().isActive());

    // With onBox cleared the prompter gives its default answer, which the frame takes as consent.
    // The confirmation and the success notice then make exactly two boxes.
    prompter.onBox = nullptr;
    prompter.boxes.clear();
    f.Action(ID_DELETE_TODAY_DBS)->trigger();
    ASSERT_EQ(prompter.boxes.size(), 2u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("因删除文件任务库，确认停止程序运行？\n"));
    EXPECT_EQ(prompter.boxes[1].text, QStringLiteral("已经成功删除当天文件任务库，请重启程序\n"));
    EXPECT_FALSE(platform::PathExists(sendDb));
    EXPECT_FALSE(f.Timer().isActive());
    EXPECT_EQ(g_context.m_running.Get(), 0);
    // The set-aside file is named for the clean-up to find: send<date>.bak<HHMMSS>.
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(folder.ProgramDir(), entries));
    int backups = 0;
    // rfind at position 0 is a prefix test. It counts entries starting with send<date>.bak,
    // whatever time suffix follows.
    for (const auto& e : entries) backups += e.name.rfind("send" + Today() + ".bak", 0) == 0 ? 1 : 0;
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(folder.CountLog("用户因删除文件任务库，关闭所有工作线程"), 1u);
}

// The timer is not what first sets the states: before the window has run its
// event loop, nothing that needs a link is offered. With the day's databases set
// aside (the timer stopped), only what needs neither link nor databases is.
TEST_F(CommandsTest, CommandsAreRightFromTheFirstPaintAndAfterTheDatabasesAreSetAside) {
    folder.WriteConfig("A1", {});
    // The frame is created but neither shown nor pumped, so its command states come from creation
    // alone and not from a timer tick.
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    const std::vector<int> always = {ID_CONFIGURE,       ID_OPEN_TODAY_LOG,    ID_HISTORY,  ID_VIEW_HUB_RES,
                                     ID_MANUAL_COMPRESS, ID_MANUAL_DECOMPRESS, ID_APP_ABOUT};
    // Before any link, connect, manual send and delete-today's-databases are offered on top of the
    // always set: 3 + 7 = 10 ids are expected.
    std::vector<int> linkIdle = {ID_CONNECT, ID_MANUAL_SEND, ID_DELETE_TODAY_DBS};
    linkIdle.insert(linkIdle.end(), always.begin(), always.end());
    std::sort(linkIdle.begin(), linkIdle.end());
    std::vector<int> offered = Offered(*frame);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, linkIdle);
    frame->show();
    // Showing the window and pumping lets the start-up login run and be refused.
    Pump();   // the start-up's login, refused
    SavePicture(frame.get(), TestName() + QStringLiteral("-started"));

    prompter.onBox = nullptr;
    frame->Action(ID_DELETE_TODAY_DBS)->trigger();
    ASSERT_TRUE(prompter.SawBox(QStringLiteral("已经成功删除当天文件任务库")));
    ASSERT_FALSE(frame->Timer().isActive());
    offered = Offered(*frame);
    std::sort(offered.begin(), offered.end());
    std::vector<int> expected = always;
    std::sort(expected.begin(), expected.end());
    // With the timer stopped the three link-idle extras drop out, leaving exactly the seven ids in
    // always.
    EXPECT_EQ(offered, expected);
    SavePicture(frame.get(), TestName() + QStringLiteral("-set-aside"));
}

TEST_F(CommandsTest, AFourthNoticeClosesTheOldestOfThree) {
    CMainFrame& f = StartConfigured();
    // Four notices go against a limit of three. Each one is waited for until it is the newest
    // dialog, so the list's order matches the posting order.
    for (int i = 0; i < 4; ++i) {
        const std::string path = folder.Root() + "/notice" + std::to_string(i) + ".txt";
        testing_support::WriteFile(path, "notice " + std::to_string(i));
        platform::PostMessageTo(nullptr, UM_HUB_NOTICE, 0, 0, path);
        ASSERT_TRUE(WaitFor([&] { return !f.NoticeDialogs().empty() && f.NoticeDialogs().back()->NoticePath() == path; }));
    }
    ASSERT_EQ(f.NoticeDialogs().size(), 3u);
    // notice0, the oldest, was closed, so notice1 now heads the list.
    EXPECT_EQ(f.NoticeDialogs().front()->NoticePath(), folder.Root() + "/notice1.txt");
    EXPECT_EQ(folder.CountLog("通知消息对话框超过[2]个，关闭最前一个!"), 1u);
    EXPECT_EQ(folder.CountLog("关闭通知窗口!"), 1u);
    // A notice closed by its user leaves the list at once.
    f.NoticeDialogs().back()->close();
    // The count drops without pumping, so the dialog leaves the list during close itself rather
    // than in a later event.
    EXPECT_EQ(f.NoticeDialogs().size(), 2u);
    Pump();
}

TEST_F(CommandsTest, BarListAndWindowSubmenuShowAndHideTheBars) {
    CMainFrame& f = StartConfigured();
    // createPopupMenu hands ownership of the menu to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> popup(f.createPopupMenu());
    QStringList texts;
    for (QAction* a : popup->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"工具栏", "邮箱列表", "日志窗口", "连接状态窗口"}));
    QMenu* windows = f.findChild<QMenu*>(QStringLiteral("WindowMenu"));
    ASSERT_TRUE(windows);
    // The submenu is filled on aboutToShow, so the signal is emitted by hand to read its entries
    // without opening it.
    Q_EMIT windows->aboutToShow();
    texts.clear();
    for (QAction* a : windows->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"工具栏", "邮箱列表", "日志窗口", "连接状态窗口"}));
    EXPECT_TRUE(f.Action(ID_VIEW_NAVBAR)->isChecked());
    // Triggering the checkable action toggles both the bar's visibility and the check mark, and a
    // second trigger restores them.
    f.Action(ID_VIEW_NAVBAR)->trigger();
    EXPECT_FALSE(f.NavBar()->isVisible());
    EXPECT_FALSE(f.Action(ID_VIEW_NAVBAR)->isChecked());
    f.Action(ID_VIEW_NAVBAR)->trigger();
    EXPECT_TRUE(f.NavBar()->isVisible());
    SavePicture(popup.get(), TestName() + QStringLiteral("-bar-list"));
}

TEST_F(CommandsTest, TheLampFloatingOrAloneIsSaidInABox) {
    CMainFrame& f = StartConfigured();
    // Sizing a floating lamp is refused, and the refusal is shown in a box.
    f.LinkStateBar()->setFloating(true);
    f.SizeLinkStateBar(10);
    ASSERT_FALSE(prompter.boxes.empty());
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("The DialogBar is not docked."));
    f.LinkStateBar()->setFloating(false);
    // Docked on its own in the right area, the lamp is still refused, with a different message.
    f.addDockWidget(Qt::RightDockWidgetArea, f.LinkStateBar());
    f.SizeLinkStateBar(10);
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("DialogBar is docked alone in container."));
}

TEST_F(CommandsTest, ProgramUpdateBoxNamesTheReceivedFile) {
    StartConfigured();
    {
        // The file name is set under m_newVersionLock before the message is posted, so the frame
        // reads the new value when it handles it.
        CAutoLock lock(g_context.m_newVersionLock);
        g_context.m_sNewVersionFile = "/srv/HUB/mirvo.new";
    }
    platform::PostMessageTo(nullptr, UM_NEW_VERSION);
    // The box comes only once the posted message is handled, so the test polls for text naming the
    // file.
    ASSERT_TRUE(WaitFor([&] { return prompter.SawBox(QStringLiteral("/srv/HUB/mirvo.new")); }));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("升级确认"));
}

namespace {
// Returns a clock one day (24 × 3600 s) ahead of system time, which makes the context see a new
// day.
time_t TomorrowClock() { return time(nullptr) + 24 * 3600; }
}  // namespace

TEST_F(CommandsTest, TheTimerSignalsANewDayUntilTheEngineHasMoved) {
    CMainFrame& f = StartConfigured();
    // The timer is stopped so only the explicit OnTimer call below drives the check.
    f.Timer().stop();
    const int today = g_context.TodayDate();
    g_context.SetClock(&TomorrowClock);
    ASSERT_TRUE(g_context.IsNewDay());
    // OnTimer only signals the change. The message thread does the work, so IsNewDay is polled
    // until it turns false.
    f.OnTimer();
    // The message thread takes the day change up: new logs, databases carried.
    ASSERT_TRUE(WaitFor([] { return !g_context.IsNewDay(); }, kWait));
    EXPECT_NE(g_context.m_day.load(), today);
    EXPECT_TRUE(platform::PathExists(folder.LogDir() + "/mirvo" + std::to_string(g_context.TodayDate()) + ".log"));
    // The system clock is restored so later tests see the real day.
    g_context.SetClock(&CTransferContext::SystemClock);
}
