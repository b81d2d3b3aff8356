// The engine's and the link's posts to the main window, handled on its thread.
#include <QLabel>
#include <algorithm>

#include "app/Prompter.h"
#include "app/ScreenFit.h"
#include "bars/LogBar.h"
#include "dialogs/NoticeDlg.h"
#include "engine/CommandThread.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/taskchanges/LinkTaskChanges.h"
#include "engine/wire/HubTextLimit.h"
#include "frame/MainFrame.h"
#include "platform/TickCount.h"
#include "ssl/HubConnection.h"

using namespace ui;

void CMainFrame::OnEngineMessage(platform::WindowMessage& message) {
    switch (message.message) {
        case UM_LOG_LINE: OnLogLine(message); break;
        case UM_TASK_CHANGED:
            OnTaskChanged(static_cast<int>(message.wParam), static_cast<int>(message.lParam),
                          message.Payload<TaskStateChange>());
            break;
        case UM_PEER_STATES:
            if (auto* entries = message.Payload<std::vector<StationEntry>>()) OnPeerStates(*entries);
            break;
        case UM_LINK_CLOSED: OnLinkClosed(); break;
        case UM_CONNECT: OnConnect(); break;
        case UM_LINK_RESULT: OnLinkResult(static_cast<int>(message.wParam)); break;
        case UM_REFRESH_COUNTS: OnRefreshCounts(); break;
        case UM_NEW_VERSION: OnNewVersion(); break;
        case UM_HUB_NOTICE:
            if (auto* path = message.Payload<std::string>()) OnHubNotice(*path);
            break;
        case UM_REFRESH_LIST: OnRefreshList(); break;
        case UM_TASK_WARNING:
            if (auto* text = message.Payload<std::string>()) OnTaskWarning(*text);
            break;
        case UM_TASK_ROW_GONE: OnTaskRowGone(static_cast<int>(message.wParam), static_cast<int>(message.lParam)); break;
        case UM_RESOURCE_QUERY: OnResourceQuery(message.wParam == 1); break;
        default: break;
    }
}

// The level's name stands right-aligned in eight bytes of the hub's code page,
// as the log file has it: "    信息", "主站提示".
void CMainFrame::OnLogLine(platform::WindowMessage& message) {
    const LogLine* line = message.Payload<LogLine>();
    if (!line) return;
    constexpr long kLevelWidth = 8;
    const long blanks = std::max(0L, kLevelWidth - HubByteLength(line->level));
    m_wndLogBar->AddRow(QString::fromStdString(line->time),
                        QString(static_cast<qsizetype>(blanks), QLatin1Char(' ')) + QString::fromStdString(line->level),
                        QString::fromStdString(line->text));
}

void CMainFrame::OnLinkResult(int connected) {
    UpdateCommands();
    if (connected != 1) return;
    m_dwLastQueryTick = platform::GetTickCount();
    PostCommand([] { g_context.SendUserQuery(2); });
}

// The station is no longer registered: receive transfers in flight go back to
// waiting, to be asked for again after the next log-on. Their withdraws wait for
// the file writer: they run on the command thread, before any later connect's
// reset.
void CMainFrame::OnLinkClosed() {
    LOG_MAIN(1, "关闭网络连接，用户处于非注册状态");
    g_context.m_loggedOn.Set(0);
    UpdateCommands();
    PostCommand([] { ReturnReceivesAtLinkEnd(g_context); });
}

uint64_t CMainFrame::PostCommand(std::function<void()> job) {
    return m_pCommandThread ? m_pCommandThread->Post(std::move(job)) : 0;
}

// The boxes of the commands come one after another, in the order posted: one
// arriving while another is open waits for it.
void CMainFrame::OnTaskWarning(const std::string& text) {
    m_taskWarnings.push_back(text);
    if (m_showingWarning) return;
    m_showingWarning = true;
    while (!m_taskWarnings.empty()) {
        const QString shown = QString::fromStdString(m_taskWarnings.front());
        m_taskWarnings.pop_front();
        MessageBox(this, shown, QStringLiteral("提示"), BoxIcon::Warning);
    }
    m_showingWarning = false;
}

void CMainFrame::OnNewVersion() {
    const QString file = QString::fromStdString(g_context.GetNewVersionFile());
    MessageBox(this,
               QStringLiteral("程序有更新版本， 最新的可执行文件名称\n") + file +
                   QStringLiteral("\n 如果需要更新请用该文件更名后，替换可执行目录中的执行文件"),
               QStringLiteral("升级确认"), BoxIcon::Warning);
}

int CMainFrame::OnHubNotice(const std::string& path) {
    if (m_noticeDlgs.size() >= 3) {
        LOG_MAIN(1, "通知消息对话框超过[%d]个，关闭最前一个!", 2);
        m_noticeDlgs.front()->close();   // its end takes it off the list
    }
    auto* dialog = new CNoticeDlg(this);
    dialog->SetNoticePath(path);
    if (!dialog->Create()) {
        delete dialog;
        LOG_MAIN(1, "无法生成通知文件信息对话框!");
        return -1;
    }
    connect(dialog, &QDialog::finished, this, [this, dialog] { OnNoticeClosed(dialog); });
    FitIntoScreen(dialog);
    dialog->show();
    m_noticeDlgs.push_back(dialog);
    return 0;
}

// A notice window has closed: off the list at once, so the limit of three counts
// only open windows, and deleted once its own event handling has returned.
int CMainFrame::OnNoticeClosed(CNoticeDlg* dialog) {
    auto it = std::find(m_noticeDlgs.begin(), m_noticeDlgs.end(), dialog);
    if (it == m_noticeDlgs.end()) {
        LOG_MAIN(1, "收到未知窗口退出通知,通知文件[%s]!", dialog->NoticePath().c_str());
        return -1;
    }
    m_noticeDlgs.erase(it);
    dialog->deleteLater();
    LOG_MAIN(1, "关闭通知窗口!");
    return 0;
}

void CMainFrame::OnRefreshList() {
    platform::PostMessageTo(nullptr, UM_REFRESH_COUNTS);
    FillTaskList();
}
