// The frame's start-up and shutdown: the engine, the secure link and their
// threads come up after the window exists and go down in a fixed order.
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <system_error>

#include "app/EngineEvents.h"
#include "app/Prompter.h"
#include "bars/LinkStateBar.h"
#include "engine/CommandThread.h"
#include "engine/Logger.h"
#include "engine/ScanSendPath.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/WorkerThreads.h"
#include "engine/config/FolderLayout.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "frame/MainFrame.h"
#include "frame/StateNames.h"
#include "platform/ExitWatchdog.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"

using namespace ui;

namespace {

ThreadStarter s_commThreadStarter;

std::thread StartCommThread(std::function<void()> run) {
    return s_commThreadStarter ? s_commThreadStarter(std::move(run)) : std::thread(std::move(run));
}

}  // namespace

void SetCommThreadStarter(ThreadStarter starter) { s_commThreadStarter = std::move(starter); }

void CMainFrame::CreateFolder(const std::string& folder, const QString& what) {
    if (platform::IsDirectory(folder) || platform::CreateDirectories(folder)) return;
    MessageBox(this, what + QString::fromStdString(folder) + QStringLiteral("失败\n请检查并手工创建"),
               QStringLiteral("错误"), BoxIcon::Error);
}

void CMainFrame::StartEngine() {
    g_context.SetProgramDir(platform::GetProgramDir());
    const FolderLayout layout = g_context.Layout();
    CreateFolder(layout.LogDir(), QStringLiteral("创建日志文件文件路径"));
    CreateFolder(layout.CfgDir(), QStringLiteral("创建配置文件文件路径"));
    g_context.OpenDayLogs();
    if (g_context.InitSystemVariables() != 0) {
        LOG_MAIN(3, "初始化系统变量失败");
        return;
    }
    g_context.m_running.Set(1);
    m_engineStarted = true;
    // From here the engine's posts reach this window as queued events.
    m_target = std::make_unique<MainWndTarget>(this);
    platform::SetMainWnd(m_target.get());

    if (!LoadConfigFiles()) {
        MessageBox(this, QStringLiteral("系统参数还没有进行设置!  \n\n请进入参数设置对话框,设置参数! "), m_sCaption,
                   BoxIcon::Warning);
        ConfigureAndRestart(1);
    } else {
        FillMailboxTree();
        StatusPane(2)->setText(QString::fromStdString(g_context.m_config.USERID));
        StatusPane(3)->setText(QString::fromUtf8(LinkStateName(g_sslSocket.GetLinkState())));
        InitHubSession();
        g_sendTasks.Init(1);
        g_recvTasks.Init(2);
        NoteOldOwedFile(g_context.Layout().ProgramDir());
        m_timer.start(200);
        if (!StartThreads()) return;
        // Queued, so the login starts once the window runs its event loop.
        platform::PostMessageTo(m_target.get(), UM_CONNECT);
    }
    g_context.DeleteHubTempFiles();
    g_context.CheckSendPathOverlap();
}

bool CMainFrame::LoadConfigFiles() {
    const FolderLayout layout = g_context.Layout();
    g_context.ReadConfigIni(layout.ConfigIni());
    g_context.ReadDetailIni(layout.DetailIni());
    g_context.ReadAdvnIni(layout.AdvnIni());
    if (g_context.m_config.USERID.empty()) return false;
    g_context.ExpandAdvnPathRules();
    return true;
}

void CMainFrame::InitHubSession() {
    m_sCaption = QStringLiteral("Velmar金融数据交换平台文件传输系统");
    m_nCurView = -1;
    m_nCurContact = -1;
    g_sslSocket.Init(&g_context, 1);
}

// The command thread first: the window's commands need it from the first click.
bool CMainFrame::StartThreads() {
    m_pCommandThread = std::make_unique<CommandThread>(&g_context);
    if (m_pCommandThread->Start() != 0) {
        m_pCommandThread.reset();
        LOG_MAIN(4, "初始化命令处理线程失败,请查看日志!");
        return false;
    }
    m_pScanThread = std::make_unique<ScanSendPath>(g_context, [] { return g_sslSocket.GetLinkState() == LINK_NORMAL; });
    if (m_pScanThread->Start() != 0) {
        m_pScanThread.reset();
        LOG_MAIN(4, "初始化扫描线程失败,请查看日志!");
        return false;
    }
    // A comm thread that cannot start ends the start-up as an engine thread does:
    // logged, no log-on, the window stays.
    try {
        m_pCommThread = StartCommThread([] { CommThreadProc(&g_sslSocket); });
    } catch (const std::system_error&) {
        LOG_MAIN(4, "初始化网络连接线程失败,请查看日志!");
        return false;
    }
    m_pMessageThread = std::make_unique<MessageProcessThread>(&g_context);
    if (m_pMessageThread->Start() != 0) {
        m_pMessageThread.reset();
        LOG_MAIN(4, "初始化消息处理线程失败,请查看日志!");
        return false;
    }
    m_pDataThread = std::make_unique<DataProcessThread>(&g_context);
    if (m_pDataThread->Start() != 0) {
        m_pDataThread.reset();
        LOG_MAIN(4, "初始化数据处理线程失败,请查看日志!");
        return false;
    }
    m_pSendDataThread = std::make_unique<SendDataThread>(&g_context);
    if (m_pSendDataThread->Start() != 0) {
        m_pSendDataThread.reset();
        LOG_MAIN(4, "初始化发送数据处理线程失败,请查看日志!");
        return false;
    }
    m_pWordThread = std::make_unique<WordSendThread>(&g_context);
    if (m_pWordThread->Start() != 0) {
        m_pWordThread.reset();
        LOG_MAIN(4, "初始化文件任务状态发送线程失败,请查看日志!");
        return false;
    }
    return true;
}

// The engine threads stop in the order that keeps every one of them from
// starting new work on something already gone: the commands already given first
// (a connect still waiting among them is not made), while the link and the other
// threads still run; then the running flag, the data thread's handshake before
// the link closes, the socket's worker before the comm thread is waited for, and
// every engine thread before files are deleted. Not on its own: the exit's bound
// is armed first (Shutdown, StopThreadsWithinBound).
void CMainFrame::StopThreads() {
    CTransferContext& c = g_context;
    // A restart's whole-file read gives up: the exit waits for none.
    UserTaskCommands::StopReads(true);
    if (m_pCommandThread) {
        g_sslSocket.autoReconnect = 0;
        m_pCommandThread->Finish();
        m_pCommandThread->Join();
        m_pCommandThread.reset();
    }
    c.m_running.Set(0);
    c.StopPacing(true);   // a sender paused for the upload goes on to its end
    c.m_loggedOn.Set(0);
    LOG_MAIN(1, "设置关闭数据线程事件!");
    if (m_pDataThread) {
        c.m_hDataProcessExitEvent->Set();
        c.m_hDataProcessExitEventAns->Wait(10000);
    }
    LOG_MAIN(1, "开始关闭网络连接!");
    if (m_pCommThread.joinable()) DisconnectHub();
    m_timer.stop();
    c.m_sendQueue.ClearAll();
    c.m_recvQueue.ClearAll();
    if (m_pCommThread.joinable()) g_sslSocket.Stop();
    LOG_MAIN(1, "关闭SOCKET处理!");
    if (m_pScanThread) m_pScanThread->Join();
    m_pScanThread.reset();
    LOG_MAIN(1, "关闭扫描线程!");
    if (m_pCommThread.joinable()) m_pCommThread.join();
    LOG_MAIN(1, "关闭网络连接线程!");
    for (auto* thread : {&m_pWordThread, &m_pSendDataThread, &m_pDataThread, &m_pMessageThread}) {
        if (*thread) (*thread)->Join();
        thread->reset();
    }
    c.ShutdownCompressWorkers();
    UserTaskCommands::StopReads(false);
}

// A stop of the threads the program goes on after has the exit's bound too: the
// day's databases are on disk, and a thread held for good by a dead link or a hung
// disk ends the process rather than keep the window, and whatever waits for the
// stop, waiting for ever. The log line is under the bound: the log's disk may be
// what hangs.
void CMainFrame::StopThreadsWithinBound(const char* logText) {
    const platform::ExitWatchdog bound(s_exitBoundMs, SayForcedEnd);
    LOG_MAIN(1, "%s", logText);
    if (m_engineStarted) StopThreads();
}

void CMainFrame::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Already armed when the user asked to exit; this covers an end by any other way.
    platform::ArmExitWatchdog(s_exitBoundMs, SayForcedEnd);
    m_timer.stop();
    if (!m_engineStarted) return;
    CTransferContext& c = g_context;
    StopThreads();
    LOG_MAIN(1, "清空临时资源!");
    if (!c.m_config.IsQuendaMode) c.DeleteHubTempFiles();
    c.DeleteExpiredLogs();
    const long seconds = static_cast<long>(c.Now() - c.m_startTime);
    LOG_MAIN(1, "关闭应用程序,系统运行：%ld时 %02ld分 %02ld秒!\n\n", seconds / 3600, seconds % 3600 / 60,
             seconds % 60);
    ReleaseLogin();
    ShutdownSecureLink(g_sslSocket, m_keys);
    if (m_target) {
        m_target->Detach();
        if (platform::GetMainWnd() == m_target.get()) platform::SetMainWnd(nullptr);
    }
}
