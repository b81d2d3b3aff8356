// The main frame with the real engine in a station folder: start-up with and
// without configuration, the bars and commands, a log-on to the test hub, and the
// shutdown's order.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTableWidget>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "bars/LinkStateBar.h"
#include "bars/LogBar.h"
#include "bars/NavBar.h"
#include "bars/FileListWnd.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/FrameFixture.h"

using namespace uitest;
using namespace ui;

namespace {

class MainFrameTest : public FrameFixture {};

QStringList ToolbarTexts(QToolBar* bar) {
    QStringList texts;
    for (QAction* action : bar->actions()) texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

}  // namespace

TEST_F(MainFrameTest, ConfiguredStationStartsLogsOnAndShutsDownInOrder) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    CMainFrame& f = StartFrame();

    EXPECT_EQ(f.windowTitle(), QStringLiteral("Velmar金融数据交换平台文件传输系统--企业版"));
    EXPECT_EQ(f.StatusPane(1)->text(), QStringLiteral("Ready"));
    EXPECT_EQ(f.StatusPane(2)->text(), QStringLiteral("A1"));
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("空闲"));
    EXPECT_EQ(f.LinkStateBar()->State(), 2);
    EXPECT_EQ(ToolbarTexts(f.ToolBar()),
              QStringList({"连接", "断开", "|", "手工发送", "参数配置", "|", "日志", "历史信息", "更新配置资源信息",
                           "查看配置资源信息", "手工压缩文件", "手工解压缩文件", "配置主站保留文件", "重新下载主站文件",
                           "删除当天文件任务库", "关于(&A)..."}));
    for (QAction* action : f.ToolBar()->actions()) {
        if (action->isSeparator()) continue;
        EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << action->text().toStdString();
    }
    QStringList menus;
    for (QAction* menu : f.menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, QStringList({"系统", "工具", "查看", "视图", "帮助"}));

    // Not connected: connect yes, disconnect and the hub's commands no.
    f.UpdateCommands();
    EXPECT_TRUE(f.Action(ID_CONNECT)->isEnabled());
    EXPECT_FALSE(f.Action(ID_DISCONNECT)->isEnabled());
    EXPECT_FALSE(f.Action(ID_UPDATE_HUB_RES)->isEnabled());
    EXPECT_TRUE(f.Action(ID_MANUAL_SEND)->isEnabled());
    SavePicture(&f, TestName() + QStringLiteral("-before-logon"));

    // The posted connect runs the login once the loop runs: soft encryption and
    // the system password, then the hub's answer.
    ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));
    ASSERT_EQ(hub.Control().Connects().size(), 1u);
    EXPECT_EQ(hub.Control().Connects()[0].password, UiHub::kPassword);
    ASSERT_TRUE(WaitFor([&] { return f.LinkStateBar()->State() == 1; }, kWait));
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("正常"));
    EXPECT_EQ(f.LinkStateBar()->StateColour(1), QColor(0, 255, 0));
    EXPECT_FALSE(f.Action(ID_CONNECT)->isEnabled());
    EXPECT_TRUE(f.Action(ID_DISCONNECT)->isEnabled());
    EXPECT_TRUE(f.Action(ID_UPDATE_HUB_RES)->isEnabled());
    EXPECT_TRUE(f.SoftEncryption());
    EXPECT_EQ(prompter.dialogs, std::vector<QString>({"CertDlg", "KeyDlg"}));
    // The window asked for the stations' online states after the log-on.
    ASSERT_TRUE(WaitFor([&] { return !hub.Control().UserQueries().empty(); }, kWait));
    EXPECT_EQ(hub.Control().UserQueries()[0], 2);
    ASSERT_TRUE(WaitFor([&] { return f.LogBar()->RowCount() > 0; }, kWait));
    SavePicture(&f, TestName() + QStringLiteral("-logged-on"));

    // Exit: the question answered Cancel changes nothing.
    prompter.onBox = [](const Box&) { return kAnswerCancel; };
    f.close();
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("您肯定要退出程序吗？")));
    EXPECT_FALSE(f.IsShutDown());
    EXPECT_EQ(g_sslSocket.GetLinkState(), LINK_NORMAL);
    CloseFrame();

    const char* order[] = {"设置关闭数据线程事件!", "开始关闭网络连接!", "关闭SOCKET处理!", "关闭扫描线程!",
                           "关闭网络连接线程!",   "清空临时资源!",     "关闭应用程序,系统运行："};
    size_t at = 0;
    const auto lines = folder.LogLines();
    for (const char* text : order) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << text;
    }
    // The uptime line ends the run's log with the blank lines the program writes
    // after it, as line breaks.
    ASSERT_EQ(at + 3, lines.size());
    EXPECT_EQ(lines[at].substr(lines[at].size() - 4), "秒!") << lines[at];
    EXPECT_EQ(lines[at + 1], "");
    EXPECT_EQ(lines[at + 2], "");
    // The secrets are gone once the window has shut down.
    EXPECT_EQ(g_context.m_systemPassword[0], 0);
}

TEST_F(MainFrameTest, WithoutConfigurationItAsksAndCancelEndsWithCodeZeroWritingNothing) {
    CMainFrame& f = StartFrame();
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("系统参数还没有进行设置!  \n\n请进入参数设置对话框,设置参数! "));
    EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Warning);
    EXPECT_TRUE(prompter.boxes[0].caption.isEmpty());
    // Centred on the screen, where the frame is about to show, frame and all
    // (within a pixel either way for halves).
    const QRect screen = f.screen()->availableGeometry();
    const QPoint offCentre = prompter.boxFrames[0].center() - screen.center();
    EXPECT_LE(std::abs(offCentre.x()), 1) << "the box stood at " << prompter.boxFrames[0].x() << ","
                                          << prompter.boxFrames[0].y();
    EXPECT_LE(std::abs(offCentre.y()), 1) << "the box stood at " << prompter.boxFrames[0].x() << ","
                                          << prompter.boxFrames[0].y();
    // The sheet was cancelled (the test prompter rejects dialogs): the queued quit
    // ends the loop with 0 as soon as it runs.
    EXPECT_EQ(ProgramExitCode(kWait), std::optional(0));
    EXPECT_FALSE(f.Timer().isActive());
    for (const char* name : {"config.ini", "detail.ini", "advn.ini"})
        EXPECT_FALSE(platform::PathExists(folder.CfgDir() + "/" + name)) << name;
}

TEST_F(MainFrameTest, LogPaneKeepsTheNewestHundredLinesOfLevelTwoAndUp) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    LOG_MAIN(1, "file only %d", 1);
    for (int i = 0; i < 150; ++i) LOG_MAIN(i % 2 ? 2 : 4, "line %d", i);
    QTableWidget* list = f.LogBar()->List();
    ASSERT_TRUE(WaitFor([&] {
        const int n = list->rowCount();
        return n > 0 && list->item(n - 1, 2)->text() == QStringLiteral("line 149");
    }));
    ASSERT_EQ(list->rowCount(), CLogBar::kMaxRows);
    EXPECT_EQ(list->currentRow(), CLogBar::kMaxRows - 1);
    for (int r = 0; r < CLogBar::kMaxRows; ++r)
        EXPECT_EQ(list->item(r, 2)->text(), QStringLiteral("line %1").arg(50 + r));
    // The level's name stands right-aligned in eight bytes of the hub's code page.
    EXPECT_EQ(list->item(CLogBar::kMaxRows - 1, 1)->text(), QStringLiteral("    信息"));
    EXPECT_EQ(list->item(CLogBar::kMaxRows - 2, 1)->text(), QStringLiteral("    错误"));
    EXPECT_EQ(list->item(0, 0)->text().size(), 19);
    LOG_MAIN(3, "a warning");
    LOG_MAIN(5, "from the hub");
    ASSERT_TRUE(WaitFor([&] { return list->item(list->rowCount() - 1, 2)->text() == QStringLiteral("from the hub"); }));
    EXPECT_EQ(list->item(list->rowCount() - 2, 1)->text(), QStringLiteral("    警告"));
    EXPECT_EQ(list->item(list->rowCount() - 1, 1)->text(), QStringLiteral("主站提示"));
    SavePicture(&f, TestName());
}

// F6 and Shift+F6 take the focus round the shown panes (the task list, the
// mailbox tree, the log pane); the frame's own focus goes to the task list.
TEST_F(MainFrameTest, F6MovesTheFocusRoundThePanesAndTheFrameGivesItToTheTaskList) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QWidget* list = f.View();
    QWidget* tree = f.NavBar()->Tree();
    QWidget* log = f.LogBar()->List();
    EXPECT_EQ(QApplication::focusWidget(), list);
    tree->setFocus();
    f.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), list) << "the frame kept its focus";

    EXPECT_EQ(f.Action(ID_NEXT_PANE)->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(f.Action(ID_PREV_PANE)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    std::vector<QWidget*> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen, std::vector<QWidget*>({tree, log, list}));
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen, std::vector<QWidget*>({log, tree, list}));
    // A hidden pane is passed over.
    f.LogBar()->hide();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), tree);
}

// The Scroll Lock pane shows "SCRL" while the keyboards' light is on, and nothing
// while it is off or where no keyboard shows it.
TEST_F(MainFrameTest, TheScrollLockPaneFollowsTheKeyboardsLight) {
    const std::string leds = folder.Root() + "/leds";
    testing_support::ScopedEnv ledFolder("MIRVO_LED_DIR", leds);
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    EXPECT_EQ(f.StatusPane(4)->text(), QString());   // no keyboard with the light
    ASSERT_TRUE(platform::CreateDirectories(leds + "/input3::scrolllock"));
    testing_support::WriteFile(leds + "/input3::scrolllock/brightness", "1\n");
    ASSERT_TRUE(WaitFor([&] { return f.StatusPane(4)->text() == QStringLiteral("SCRL"); }));
    SavePicture(f.statusBar(), TestName() + QStringLiteral("-on"));
    testing_support::WriteFile(leds + "/input3::scrolllock/brightness", "0\n");
    EXPECT_TRUE(WaitFor([&] { return f.StatusPane(4)->text().isEmpty(); }));
}

// A comm thread that cannot be started ends the start-up as a failed engine
// thread does: logged, no log-on, the window stays and shuts down in order.
TEST_F(MainFrameTest, ACommThreadThatCannotStartIsLoggedAndTheWindowStays) {
    folder.WriteConfig("A1", {});
    struct FailingStarter {
        FailingStarter() {
            SetCommThreadStarter([](std::function<void()>) -> std::thread {
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            });
        }
        ~FailingStarter() { SetCommThreadStarter({}); }
    } failing;
    CMainFrame& f = StartFrame();
    EXPECT_EQ(folder.CountLog("初始化网络连接线程失败,请查看日志!"), 1u);
    // A log-on would have been posted by now: none asks for a certificate.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(prompter.dialogs.empty());
    EXPECT_FALSE(f.IsShutDown());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.StatusPane(2)->text(), QStringLiteral("A1"));
    CloseFrame();
    EXPECT_EQ(folder.CountLog("关闭应用程序,系统运行："), 1u);
}
