// The frame's menu and toolbar commands, and when each is enabled.
#include <QAction>
#include <QDialog>
#include <QPointer>

#include "app/AboutDlg.h"
#include "app/Prompter.h"
#include "dialogs/DlgShowUserInfo.h"
#include "dialogs/HistDlg.h"
#include "dialogs/HubKeepFile.h"
#include "dialogs/ManualCompress.h"
#include "dialogs/ManualSendFile.h"
#include "dialogs/ReDownloadFileDlg.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"

using namespace ui;

namespace {

const QString kLinkDownText = QStringLiteral("现在与主站的连接状态是失败,请稍候重试!");

bool LinkNormal() { return g_sslSocket.GetLinkState() == LINK_NORMAL; }

}  // namespace

void CMainFrame::OnManualSend() {
    ManualSendFile dialog(this);
    RunModal(&dialog);
}

void CMainFrame::OnManualCompress() {
    ManualCompress dialog(ManualCompress::kCompress, this);
    RunModal(&dialog);
}

void CMainFrame::OnManualDecompress() {
    ManualCompress dialog(ManualCompress::kDecompress, this);
    RunModal(&dialog);
}

void CMainFrame::OnConfigure() { ConfigureAndRestart(0); }

void CMainFrame::OnHistory() {
    CHistDlg dialog(this);
    RunModal(&dialog);
}

void CMainFrame::OnAppAbout() {
    CAboutDlg dialog(this);
    RunModal(&dialog);
}

void CMainFrame::OnHubKeepFile() {
    if (!LinkNormal()) {
        MessageBox(this, kLinkDownText, m_sCaption, BoxIcon::Warning);
        return;
    }
    CHubKeepFile dialog(this);
    if (RunModal(&dialog) != QDialog::Accepted) return;
    MessageBox(this,
               QStringLiteral("更新主站保留文件报文已经发送到主站, 请重起小站，然后从\"查看配置资源信息\"菜单查看配置是否成功!"),
               m_sCaption, BoxIcon::Information);
    LOG_MAIN(1, "您成功向主站发送主站保留文件配置选项报文！");
}

void CMainFrame::OnReDownload() {
    CReDownloadFileDlg dialog(this);
    if (RunModal(&dialog) != QDialog::Accepted) return;
    PostCommand([] {
        if (g_context.SendReDownloadRequest() != 0) LOG_MAIN(3, "发送重新下载文件失败，请检查网络是否连接正常！");
    });
}

void CMainFrame::OnUpdateHubResources() {
    if (!LinkNormal()) {
        MessageBox(this, kLinkDownText, m_sCaption, BoxIcon::Warning);
        return;
    }
    // The query is paced behind an upload: sent on the command thread, which posts
    // its outcome back for the box.
    const uint64_t job = PostCommand([] {
        platform::PostMessageTo(nullptr, UM_RESOURCE_QUERY, g_context.SendUserQuery(1) == 0 ? 1 : 0);
    });
    if (!job) OnResourceQuery(false);
}

void CMainFrame::OnResourceQuery(bool sent) {
    if (!sent)
        MessageBox(this, QStringLiteral("更新主站配置资源信息已经发送失败,请稍候重试!"), m_sCaption, BoxIcon::Warning);
    else
        MessageBox(this, QStringLiteral("更新主站配置资源信息已经发送到主站, 请使用\"查看配置资源信息\"菜单查看!"),
                   m_sCaption, BoxIcon::Information);
}

void CMainFrame::OnViewHubResources() {
    CDlgShowUserInfo dialog(g_context.LoadUserInfo(), this);
    RunModal(&dialog);
}

void CMainFrame::OnOpenTodayLog() {
    const std::string path = g_context.Layout().LogDir() + "/mirvo" + std::to_string(g_context.TodayDate()) + ".log";
    if (!platform::IsRegularFile(path)) {
        MessageBox(this, QStringLiteral("无法找到此日志文件[%1],检查是否存在").arg(QString::fromStdString(path)),
                   QStringLiteral("提示"), BoxIcon::Warning);
        return;
    }
    // A desktop with no program for text files opens nothing; the box names the
    // file, to be opened some other way.
    const QString file = QString::fromStdString(path);
    CurrentPrompter().OpenWithDesktop(file, [frame = QPointer<CMainFrame>(this), file] {
        MessageBox(frame, QStringLiteral("无法打开此日志文件[%1],请检查是否有打开文本文件的程序").arg(file),
                   QStringLiteral("提示"), BoxIcon::Warning);
    });
}

// The day's task databases are set aside; the engine threads are stopped and
// joined first, so none of them writes a database that is being moved, within the
// exit's bound.
void CMainFrame::OnDeleteTodayTaskDbs() {
    const QString caption = QStringLiteral("提示");
    if (g_context.m_registered) {
        if (MessageBox(this, QStringLiteral("请先断开程序连接，然后再删除文件任务库!\n"), caption, BoxIcon::Warning,
                       BoxButtons::OkCancel) != kAnswerOk)
            return;
        DisconnectHub();
    }
    if (MessageBox(this, QStringLiteral("因删除文件任务库，确认停止程序运行？\n"), caption, BoxIcon::Question,
                   BoxButtons::OkCancel) != kAnswerOk)
        return;
    g_context.m_registered = 0;
    StopThreadsWithinBound("用户因删除文件任务库，关闭所有工作线程");
    m_timer.stop();
    m_tasksSetAside = true;
    UpdateCommands();
    QString text;
    if (g_sendTasks.BackupFile() != 0)
        text = QStringLiteral("备份删除发送文件任务库[%1]失败,请手工备份后再删除!\n")
                   .arg(QString::fromStdString(g_sendTasks.GetFileName()));
    else if (g_recvTasks.BackupFile() != 0)
        text = QStringLiteral("备份删除接收文件任务库[%1]失败,请手工备份后再删除!\n")
                   .arg(QString::fromStdString(g_recvTasks.GetFileName()));
    else
        text = QStringLiteral("已经成功删除当天文件任务库，请重启程序\n");
    MessageBox(this, text, caption, BoxIcon::Information, BoxButtons::OkCancel);
}

// Run by the timer, and at once wherever the frame itself changes the link or
// the engine: the states are right from the first paint on, and after a start-up
// that stopped early or with the day's databases set aside (no timer then).
void CMainFrame::UpdateCommands() {
    // Without engine threads or task databases, what would connect, queue or
    // change tasks only fails; the rest (the log, the history, the
    // configuration, which restarts the program) is still offered.
    const bool working = m_engineStarted && !m_tasksSetAside && m_pCommandThread;
    // A connect waiting on the command thread counts as under way.
    const int state = ConnectPending() ? LINK_CONNECTING : g_sslSocket.GetLinkState();
    const bool autoReconnect = g_sslSocket.autoReconnect.load() != 0;
    Action(ID_CONNECT)->setEnabled(working && (state == LINK_IDLE || ((state == LINK_FAILED || state == LINK_CONNECTING) &&
                                                                      !autoReconnect)));
    Action(ID_DISCONNECT)->setEnabled(working && state != LINK_IDLE && (state == LINK_NORMAL || autoReconnect));
    for (int id : {ID_HUB_KEEP_FILE, ID_REDOWNLOAD, ID_UPDATE_HUB_RES})
        Action(id)->setEnabled(working && state == LINK_NORMAL);
    for (int id : {ID_MANUAL_SEND, ID_DELETE_TODAY_DBS}) Action(id)->setEnabled(working);
    const bool selected = working && HasSelectedTasks();
    const bool outOrIn = m_nCurView == 1 || m_nCurView == 2;
    Action(ID_TASK_RESTART)->setEnabled(selected);
    Action(ID_TASK_STOP)->setEnabled(selected && outOrIn);
    Action(ID_TASK_DELETE)->setEnabled(selected && outOrIn);
}
