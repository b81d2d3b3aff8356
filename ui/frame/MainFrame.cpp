#include "frame/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "app/EngineEvents.h"
#include "app/Prompter.h"
#include "app/ScreenFit.h"
#include "app/StartupSplash.h"
#include "app/WindowPlacement.h"
#include "bars/FileListWnd.h"
#include "bars/LinkStateBar.h"
#include "bars/LogBar.h"
#include "bars/NavBar.h"
#include "dialogs/NoticeDlg.h"
#include "engine/CommandThread.h"
#include "engine/Logger.h"
#include "engine/ThreadBase.h"
#include "frame/CommandIds.h"
#include "platform/ExitWatchdog.h"
#include "platform/LockKeys.h"
#include "platform/TickCount.h"
#include "ssl/ekey/OpenSslCleanup.h"
#include "ssl/ekey/WrapperErrors.h"
#include "tasks/FinishedTaskActions.h"

using namespace ui;

// The pictures live in the ui library: a static library's resources are
// registered by hand.
static void InitPictures() { Q_INIT_RESOURCE(mirvo); }

namespace {
CMainFrame* s_mainFrame = nullptr;
}

CMainFrame* GetMainFrame() { return s_mainFrame; }

QIcon ProgramIcon() {
    QIcon icon;
    for (const char* name : {":/icons/mirvo_32.png", ":/icons/mirvo_48.png", ":/icons/mirvo.png"})
        icon.addFile(QString::fromLatin1(name));
    return icon;
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    s_mainFrame = this;
    InitPictures();
    setObjectName(QStringLiteral("MainFrame"));
    m_dwLastQueryTick = platform::GetTickCount();
    m_taskActions = std::make_unique<CFinishedTaskActions>();
    LoadWrapperErrorStrings();
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
}

CMainFrame::~CMainFrame() {
    Shutdown();
    for (CNoticeDlg* dialog : m_noticeDlgs) delete dialog;
    m_noticeDlgs.clear();
    UnloadWrapperErrorStrings();
    if (s_mainFrame == this) s_mainFrame = nullptr;
}

bool CMainFrame::Create() {
    // The frame takes the screen's free area before anything of it is shown: the
    // bars get their sizes in it, a box of the start-up is centred on it, and a
    // window manager that does not maximise leaves it so (the task list's
    // columns whole).
    if (const QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
    // Shown, its frame (title and status bar included) is kept inside it.
    KeepOnScreen(this);
    ShowStartupSplash(this);
    setWindowIcon(ProgramIcon());
    m_wndView = new CFileListWnd(this);
    setCentralWidget(m_wndView);
    // The frame's focus goes to the task list, from the start and whenever the
    // frame itself is given it.
    setFocusProxy(m_wndView);
    m_wndView->setFocus();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateDockBars();
    RestoreLayout();
    SizeLinkStateBar(10);
    setWindowTitle(QStringLiteral("Velmar金融数据交换平台文件传输系统--企业版"));
    StartEngine();
    // Before the first paint: a start-up that stopped early starts no timer.
    UpdateCommands();
    return true;
}

QAction* CMainFrame::AddAction(int id, const QString& text, const QString& icon, void (CMainFrame::*handler)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("ID_%1").arg(id));
    action->setData(id);
    if (!icon.isEmpty()) {
        QIcon picture(QStringLiteral(":/icons/%1.png").arg(icon));
        picture.addFile(QStringLiteral(":/icons/%1@2x.png").arg(icon), QSize(32, 32));
        action->setIcon(picture);
    }
    if (handler) connect(action, &QAction::triggered, this, handler);
    m_actions[id] = action;
    return action;
}

QAction* CMainFrame::Action(int commandId) const {
    auto it = m_actions.find(commandId);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions() {
    AddAction(ID_CONNECT, QStringLiteral("连接"), QStringLiteral("connect"), &CMainFrame::OnConnect);
    AddAction(ID_DISCONNECT, QStringLiteral("断开"), QStringLiteral("disconnect"), &CMainFrame::OnDisconnect);
    AddAction(ID_APP_EXIT_CMD, QStringLiteral("退出"), QString(), nullptr);
    connect(Action(ID_APP_EXIT_CMD), &QAction::triggered, this, &QWidget::close);
    AddAction(ID_MANUAL_SEND, QStringLiteral("手工发送"), QStringLiteral("manual_send"), &CMainFrame::OnManualSend);
    AddAction(ID_CONFIGURE, QStringLiteral("参数配置"), QStringLiteral("configure"), &CMainFrame::OnConfigure);
    AddAction(ID_OPEN_TODAY_LOG, QStringLiteral("日志"), QStringLiteral("log"), &CMainFrame::OnOpenTodayLog);
    AddAction(ID_HISTORY, QStringLiteral("历史信息"), QStringLiteral("history"), &CMainFrame::OnHistory);
    AddAction(ID_UPDATE_HUB_RES, QStringLiteral("更新配置资源信息"), QStringLiteral("update_resources"),
              &CMainFrame::OnUpdateHubResources);
    AddAction(ID_VIEW_HUB_RES, QStringLiteral("查看配置资源信息"), QStringLiteral("view_resources"),
              &CMainFrame::OnViewHubResources);
    AddAction(ID_MANUAL_COMPRESS, QStringLiteral("手工压缩文件"), QStringLiteral("compress"),
              &CMainFrame::OnManualCompress);
    AddAction(ID_MANUAL_DECOMPRESS, QStringLiteral("手工解压缩文件"), QStringLiteral("decompress"),
              &CMainFrame::OnManualDecompress);
    AddAction(ID_HUB_KEEP_FILE, QStringLiteral("配置主站保留文件"), QStringLiteral("keep_files"),
              &CMainFrame::OnHubKeepFile);
    AddAction(ID_REDOWNLOAD, QStringLiteral("重新下载主站文件"), QStringLiteral("redownload"),
              &CMainFrame::OnReDownload);
    AddAction(ID_DELETE_TODAY_DBS, QStringLiteral("删除当天文件任务库"), QStringLiteral("delete_taskdb"),
              &CMainFrame::OnDeleteTodayTaskDbs);
    AddAction(ID_APP_ABOUT, QStringLiteral("关于(&A)..."), QStringLiteral("about"), &CMainFrame::OnAppAbout);
    AddAction(ID_TASK_RESTART, QStringLiteral("重新开始(&R)"), QString(), &CMainFrame::OnTaskRestart);
    AddAction(ID_TASK_STOP, QStringLiteral("停止(&S)"), QString(), &CMainFrame::OnTaskStop);
    AddAction(ID_TASK_DELETE, QStringLiteral("删除(&D)"), QString(), &CMainFrame::OnTaskDelete);
    const struct {
        int id;
        QKeySequence key;
        int step;
    } panes[] = {{ID_NEXT_PANE, QKeySequence(Qt::Key_F6), 1}, {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6), -1}};
    for (const auto& pane : panes) {
        QAction* action = AddAction(pane.id, QString(), QString(), nullptr);
        action->setShortcut(pane.key);
        const int step = pane.step;
        connect(action, &QAction::triggered, this, [this, step] { FocusPane(step); });
        addAction(action);   // a key of the whole window, in no menu
    }
}

void CMainFrame::FocusPane(int step) {
    std::vector<QWidget*> panes;
    for (QWidget* pane : {static_cast<QWidget*>(m_wndView), static_cast<QWidget*>(m_wndNavBar->Tree()),
                          static_cast<QWidget*>(m_wndLogBar->List())})
        if (pane->isVisible()) panes.push_back(pane);
    if (panes.empty()) return;
    const QWidget* focus = QApplication::focusWidget();
    const int count = static_cast<int>(panes.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (focus && (panes[static_cast<size_t>(i)] == focus || panes[static_cast<size_t>(i)]->isAncestorOf(focus))) at = i;
    // From outside the panes the ring is entered at its first or last pane.
    const int next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
    panes[static_cast<size_t>(next)]->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    QMenu* system = bar->addMenu(QStringLiteral("系统"));
    system->addAction(Action(ID_CONNECT));
    system->addAction(Action(ID_DISCONNECT));
    system->addAction(Action(ID_APP_EXIT_CMD));
    QMenu* tools = bar->addMenu(QStringLiteral("工具"));
    for (int id : {ID_MANUAL_SEND, ID_MANUAL_COMPRESS, ID_MANUAL_DECOMPRESS, ID_CONFIGURE, ID_HUB_KEEP_FILE,
                   ID_REDOWNLOAD, ID_DELETE_TODAY_DBS})
        tools->addAction(Action(id));
    QMenu* view = bar->addMenu(QStringLiteral("查看"));
    view->addAction(Action(ID_OPEN_TODAY_LOG));
    view->addAction(Action(ID_HISTORY));
    QMenu* hub = view->addMenu(QStringLiteral("主站资源"));
    hub->addAction(Action(ID_UPDATE_HUB_RES));
    hub->addAction(Action(ID_VIEW_HUB_RES));
    QMenu* windows = bar->addMenu(QStringLiteral("视图"));
    m_windowMenu = windows->addMenu(QStringLiteral("视窗"));
    m_windowMenu->setObjectName(QStringLiteral("WindowMenu"));
    // The placeholder gives way to the bar list each time the submenu opens.
    m_windowMenu->addAction(AddAction(ID_WINDOW_PLACEHOLDER, QStringLiteral("视窗"), QString(), nullptr));
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] {
        m_windowMenu->clear();
        for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_NAVBAR, ID_VIEW_LOGBAR, ID_VIEW_LINKSTATEBAR})
            m_windowMenu->addAction(Action(id));
    });
    QAction* statusBarAction = AddAction(ID_VIEW_STATUS_BAR, QStringLiteral("状态栏"), QString(), nullptr);
    statusBarAction->setCheckable(true);
    connect(statusBarAction, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    windows->addAction(statusBarAction);
    QMenu* help = bar->addMenu(QStringLiteral("帮助"));
    help->addAction(Action(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar"));
    m_wndToolBar->setIconSize(QSize(16, 16));
    const int buttons[] = {ID_CONNECT,        ID_DISCONNECT,     0,
                           ID_MANUAL_SEND,    ID_CONFIGURE,      0,
                           ID_OPEN_TODAY_LOG, ID_HISTORY,        ID_UPDATE_HUB_RES,
                           ID_VIEW_HUB_RES,   ID_MANUAL_COMPRESS, ID_MANUAL_DECOMPRESS,
                           ID_HUB_KEEP_FILE,  ID_REDOWNLOAD,     ID_DELETE_TODAY_DBS,
                           ID_APP_ABOUT};
    for (int id : buttons) {
        if (id == 0) m_wndToolBar->addSeparator();
        else m_wndToolBar->addAction(Action(id));
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    QAction* toggle = m_wndToolBar->toggleViewAction();
    toggle->setText(QStringLiteral("工具栏"));
    m_actions[ID_VIEW_TOOLBAR] = toggle;
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    auto addPane = [&](const QString& text, int width, int stretch) {
        auto* pane = new QLabel(text, bar);
        if (width > 0) pane->setMinimumWidth(width);
        bar->addPermanentWidget(pane, stretch);
        m_statusPanes.push_back(pane);
        return pane;
    };
    QLabel* icon = addPane(QString(), 0, 0);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/status.png")));
    addPane(QStringLiteral("Ready"), 0, 1);
    addPane(QString(), 378, 0);   // the station id
    addPane(QString(), 60, 0);    // the link state's name
    addPane(QString(), 40, 0);    // Scroll Lock
    UpdateLockPanes();
    Action(ID_VIEW_STATUS_BAR)->setChecked(true);
}

// Where no keyboard shows the state, the pane stays empty.
void CMainFrame::UpdateLockPanes() {
    const std::optional<bool> on = platform::ScrollLockOn(platform::LedFolder());
    StatusPane(4)->setText(on.value_or(false) ? QStringLiteral("SCRL") : QString());
}

QLabel* CMainFrame::StatusPane(int index) const {
    return index >= 0 && index < static_cast<int>(m_statusPanes.size()) ? m_statusPanes[index] : nullptr;
}

void CMainFrame::CreateDockBars() {
    m_wndNavBar = new CNavBar(this);
    m_wndLogBar = new CLogBar(this);
    m_wndLinkStateBar = new CLinkStateBar(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_wndNavBar);
    addDockWidget(Qt::BottomDockWidgetArea, m_wndLogBar);
    addDockWidget(Qt::LeftDockWidgetArea, m_wndLinkStateBar);
    splitDockWidget(m_wndNavBar, m_wndLinkStateBar, Qt::Vertical);
    // The sizes are given in the frame's own size (the screen's free area): laid
    // out first, the docks keep them when the frame is shown.
    layout()->activate();
    resizeDocks({m_wndNavBar}, {200}, Qt::Horizontal);
    resizeDocks({m_wndLogBar}, {150}, Qt::Vertical);
    const struct {
        int id;
        QDockWidget* dock;
        const char* text;
    } toggles[] = {{ID_VIEW_NAVBAR, m_wndNavBar, "邮箱列表"},
                   {ID_VIEW_LOGBAR, m_wndLogBar, "日志窗口"},
                   {ID_VIEW_LINKSTATEBAR, m_wndLinkStateBar, "连接状态窗口"}};
    for (const auto& t : toggles) {
        QAction* toggle = t.dock->toggleViewAction();
        toggle->setText(QString::fromUtf8(t.text));
        m_actions[t.id] = toggle;
    }
}

QMenu* CMainFrame::createPopupMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("BarListMenu"));
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_NAVBAR, ID_VIEW_LOGBAR, ID_VIEW_LINKSTATEBAR}) menu->addAction(Action(id));
    m_barListMenu = menu;
    return menu;
}

void CMainFrame::SizeLinkStateBar(int percent) {
    if (m_wndLinkStateBar->isFloating() || dockWidgetArea(m_wndLinkStateBar) == Qt::NoDockWidgetArea) {
        MessageBox(this, QStringLiteral("The DialogBar is not docked."), QStringLiteral("mirvo"), BoxIcon::None);
        return;
    }
    const Qt::DockWidgetArea area = dockWidgetArea(m_wndLinkStateBar);
    if (m_wndNavBar->isFloating() || m_wndNavBar->isHidden() ||
        dockWidgetArea(m_wndNavBar) != area) {
        MessageBox(this, QStringLiteral("DialogBar is docked alone in container."), QStringLiteral("mirvo"),
                   BoxIcon::None);
        return;
    }
    // The two bars share their column; the lamp takes percent of it.
    const int total = 1000;
    resizeDocks({m_wndNavBar, m_wndLinkStateBar}, {total * (100 - percent) / 100, total * percent / 100},
                Qt::Vertical);
}

void CMainFrame::RestoreLayout() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    RestorePlacement(settings, this);
    const QByteArray state = settings.value(QStringLiteral("State")).toByteArray();
    settings.endGroup();
    if (!state.isEmpty()) restoreState(state);
}

void CMainFrame::SaveLayout() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    SavePlacement(settings, this);
    settings.setValue(QStringLiteral("State"), saveState());
    settings.endGroup();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_shutDown) {
        event->accept();
        return;
    }
    if (MessageBox(this, QStringLiteral(" 您肯定要退出程序吗？   \n\n"), QStringLiteral("提示"), BoxIcon::Question,
                   BoxButtons::OkCancel) != kAnswerOk) {
        event->ignore();
        return;
    }
    SaveLayout();
    LeaveScreen();
    Shutdown();
    event->accept();
}

// The last word of a forced end. Another thread may be stuck in a log write on a
// hung disk, holding the log's lock: the word is written only if the lock is free.
void CMainFrame::SayForcedEnd() { g_mainLog.TryLog(3, "程序退出超时,强制结束"); }

// The user asked to leave: the window goes at once, and the threads are stopped
// behind it. With a bound set (the program, not the tests that start frames one
// after another), the process ends within it whatever the link or the disk do,
// with platform::kForcedExitStatus when the bound ended it.
void CMainFrame::LeaveScreen() {
    platform::ArmExitWatchdog(s_exitBoundMs, SayForcedEnd);
    hide();
    // The window system takes it down now, not once the stopping threads are done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CMainFrame::BoundExit(uint32_t ms) { s_exitBoundMs = ms; }

bool CMainFrame::event(QEvent* event) {
    if (event->type() == EngineEvent::kType) {
        OnEngineMessage(static_cast<EngineEvent*>(event)->Message());
        return true;
    }
    return QMainWindow::event(event);
}
