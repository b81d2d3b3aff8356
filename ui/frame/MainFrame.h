#pragma once
// The program's one top-level window and the owner of everything the user sees:
// menu bar, toolbar, status bar, the task list, the mailbox navigation, the log
// pane and the link-state lamp. It also starts the engine, the secure link and
// their threads after its window exists, logs on to the hub, and stops all of it
// in a fixed order on exit.
//
// The members are split over several files by concern: MainFrame.cpp (creation
// and bars), MainFrameStartup.cpp (start-up and shutdown), MainFrameCommands.cpp
// (menu and toolbar commands), MainFrameMessages.cpp (the engine's posts),
// MainFrameLogin.cpp (login and connection), MainFrameTimer.cpp (the 200 ms
// timer), tasks/MainFrameTasks.cpp (the mailbox tree, the task list and the task
// commands) and config/MainFrameConfigure.cpp (the configuration sheet).
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/wire/HubPackets.h"
#include "login/CaCertificate.h"
#include "platform/WindowMessage.h"
#include "ssl/SecureLinkShutdown.h"
#include "ssl/ekey/KeyProvider.h"
#include "ssl/ekey/LoginSecrets.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class CLogBar;
class CLinkStateBar;
class CNavBar;
class CFileListWnd;
class CNoticeDlg;
class ThreadBase;
class CommandThread;
class CFinishedTaskActions;
class CThrottle;
struct TaskStateChange;

namespace ui {
class MainWndTarget;
}

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the bars and panes, sets the title and runs the start-up. False when
    // a bar cannot be made (the frame is then not used).
    bool Create();

    // --- start-up and shutdown -------------------------------------------------------
    void StartEngine();
    bool LoadConfigFiles();
    void InitHubSession();
    // The shutdown after the exit question was answered OK. Safe after a start-up
    // that stopped early and when called twice.
    void Shutdown();
    // The bound on the process's end once the user has asked to exit, and on every
    // stop of the engine threads (the exit's, the day databases' removal): past it
    // the process ends with platform::kForcedExitStatus. 0 (the default): none.
    static void BoundExit(uint32_t ms);
    bool IsShutDown() const { return m_shutDown; }

    // --- commands ----------------------------------------------------------------------
    void OnConnect();
    void OnDisconnect();
    void OnManualSend();
    void OnManualCompress();
    void OnManualDecompress();
    void OnConfigure();
    void OnHubKeepFile();
    void OnReDownload();
    void OnDeleteTodayTaskDbs();
    void OnOpenTodayLog();
    void OnHistory();
    void OnUpdateHubResources();
    void OnViewHubResources();
    void OnAppAbout();
    void OnTaskRestart();
    void OnTaskStop();
    void OnTaskDelete();
    // Enabled states of the commands.
    void UpdateCommands();

    // --- login and connection ----------------------------------------------------------
    int LoginToHub();
    int EnumerateTokenKeys(std::vector<std::string>& names, std::vector<KeyCertPair>& pairs);
    int ChooseCertificate(const std::vector<std::string>& names, const std::vector<KeyCertPair>& pairs);
    int AskSystemPassword();
    int CreateSslContext();
    void RenewSslContext();
    void DisconnectHub();
    void OnTimer();
    // The link state the window shows: a link the user closed (no reconnect
    // wanted) is idle, not failed.
    static int ShownLinkState();
    // A connect posted to the command thread has not run yet.
    bool ConnectPending() const;

    // --- mailbox tree and task list ----------------------------------------------------
    void FillMailboxTree();
    void SetContactIcons(int state);
    void OnRefreshCounts();
    // The counting itself, at once (OnRefreshCounts spaces the recounts out).
    void RecountMailboxes();
    void FillTaskList();
    void ClearTaskList();
    // change: the task as a change of its state left it, when the message was posted
    // for one; null for other changes (progress, speed, compression).
    void OnTaskChanged(int fileIndex, int direction, const TaskStateChange* change);
    void OnPeerStates(const std::vector<StationEntry>& entries);

    // --- configuration -----------------------------------------------------------------
    // The configuration sheet; forced (1) at a start without configuration: OK
    // starts the program again, Cancel ends it with code 0.
    int ConfigureAndRestart(int forced);

    // --- what tests look at ----------------------------------------------------------
    QAction* Action(int commandId) const;
    CLogBar* LogBar() const { return m_wndLogBar; }
    CLinkStateBar* LinkStateBar() const { return m_wndLinkStateBar; }
    CNavBar* NavBar() const { return m_wndNavBar; }
    CFileListWnd* View() const { return m_wndView; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    QLabel* StatusPane(int index) const;
    const std::vector<CNoticeDlg*>& NoticeDialogs() const { return m_noticeDlgs; }
    QMenu* BarListMenu() const { return m_barListMenu; }
    QTimer& Timer() { return m_timer; }
    bool SoftEncryption() const { return m_bSoftEncryption != 0; }
    bool FirstLogin() const { return m_bFirstLogin != 0; }
    int CurView() const { return m_nCurView; }
    int CurContact() const { return m_nCurContact; }
    void SelectMailbox(int view, int contact);
    const QString& Caption() const { return m_sCaption; }
    // Where the commands' waiting work runs; null before the threads start and
    // after they stop.
    CommandThread* Commands() const { return m_pCommandThread.get(); }
    // The thread that says the engine's words to the hub (null before the start).
    const ThreadBase* WordThread() const { return m_pWordThread.get(); }

    // The bar list: show or hide the toolbar and the three bars.
    QMenu* createPopupMenu() override;

    // Sizes the lamp to percent of the container it shares with the navigation.
    void SizeLinkStateBar(int percent);

    // The focus to the next (step 1) or previous (-1) of the shown panes: the
    // task list, the mailbox tree and the log pane, in a ring.
    void FocusPane(int step);
    // The status bar's Scroll Lock pane: "SCRL" while the key is on.
    void UpdateLockPanes();

protected:
    void closeEvent(QCloseEvent* event) override;
    void LeaveScreen();
    static void SayForcedEnd();
    static inline uint32_t s_exitBoundMs = 0;
    bool event(QEvent* event) override;


private:
    // creation
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateDockBars();
    void RestoreLayout();
    void SaveLayout();
    QAction* AddAction(int id, const QString& text, const QString& icon, void (CMainFrame::*handler)());

    // start-up steps
    void CreateFolder(const std::string& folder, const QString& what);
    bool StartThreads();
    void StopThreads();
    // The threads stopped within the exit's bound, logText logged first: a thread
    // that does not let go ends the process.
    void StopThreadsWithinBound(const char* logText);

    // messages
    void OnEngineMessage(platform::WindowMessage& message);
    void OnLogLine(platform::WindowMessage& message);
    void OnLinkClosed();
    void OnLinkResult(int connected);
    void OnNewVersion();
    int OnHubNotice(const std::string& path);
    int OnNoticeClosed(CNoticeDlg* dialog);
    void OnRefreshList();
    void OnTaskWarning(const std::string& text);
    void OnTaskRowGone(int fileIndex, int mailbox);
    void OnResourceQuery(bool sent);
    // Queues job on the command thread: its number, or 0 when there is none.
    uint64_t PostCommand(std::function<void()> job);

    // login
    void ConnectAfterLogin(const char* logText);
    void AutoReconnect(const char* startText, const char* doneText);
    // The command thread empties the file queues, resets the interrupted tasks,
    // has the list refilled, logs logText and connects (unless a disconnect came
    // in between).
    void ResetAndConnect(const char* logText);
    void ReleaseLogin();
    bool HasSelectedTasks() const;

public:
    // Notice windows report their end here (the frame deletes them later).
    void NoticeClosed(CNoticeDlg* dialog);

private:
    QToolBar* m_wndToolBar = nullptr;
    CNavBar* m_wndNavBar = nullptr;
    CLogBar* m_wndLogBar = nullptr;
    CFileListWnd* m_wndView = nullptr;
    CLinkStateBar* m_wndLinkStateBar = nullptr;
    std::vector<QLabel*> m_statusPanes;
    QMenu* m_barListMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    std::map<int, QAction*> m_actions;

    std::unique_ptr<ThreadBase> m_pMessageThread;
    std::unique_ptr<ThreadBase> m_pDataThread;
    std::unique_ptr<ThreadBase> m_pSendDataThread;
    std::unique_ptr<ThreadBase> m_pWordThread;   // says the words of g_context.m_words
    std::unique_ptr<ThreadBase> m_pScanThread;
    std::unique_ptr<CommandThread> m_pCommandThread;
    uint64_t m_connectJob = 0;                // the last connect posted to it
    std::deque<std::string> m_taskWarnings;   // boxes to show, one after another
    bool m_showingWarning = false;
    std::thread m_pCommThread;
    std::vector<CNoticeDlg*> m_noticeDlgs;
    std::unique_ptr<CFinishedTaskActions> m_taskActions;
    CThrottle* m_countsThrottle = nullptr;   // a child of the frame, made on first use
    QString m_sCaption;
    std::unique_ptr<ui::MainWndTarget> m_target;
    QTimer m_timer;
    bool m_engineStarted = false;   // events and queues made: the shutdown has work
    bool m_tasksSetAside = false;   // the day's databases were set aside: a restart is due
    bool m_shutDown = false;

    // login state
    uint8_t m_bSoftEncryption = 0;
    LoginKeys m_keys;             // SSL context, provider, certificate and key of the last login
    // The last login's context until a connect gives it the CA and the link.
    std::shared_ptr<PendingHubContext> m_pendingCtx = std::make_shared<PendingHubContext>();
    std::string m_sCertName;
    SecretString m_sPin;          // kept only while re-reading the key asks for it
    uint8_t m_bFirstLogin = 1;
    uint32_t m_dwLastQueryTick = 0;
    static constexpr uint32_t kNoTick = 0xFFFFFFFFu;   // no link loss being timed
    uint32_t m_dwLinkLossTick = kNoTick;

    int m_nCurView = -1;
    int m_nCurContact = -1;
};

// The main frame while it exists (the application's main window).
CMainFrame* GetMainFrame();

// How the frame starts the comm thread: as a std::thread, which throws
// std::system_error when the system gives no thread. Tests put a starter that
// fails in its place; an empty one restores the default.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
void SetCommThreadStarter(ThreadStarter starter);
// The program's icon in its sizes, for the frame and its dialogs.
QIcon ProgramIcon();
