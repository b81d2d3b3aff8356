// The mailbox tree, the task list and the commands on selected tasks.
#include <QTreeWidget>

#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/tasks/TaskArray.h"
#include "frame/MainFrame.h"

void CMainFrame::FillMailboxTree() {
    for (int mailbox : {CNavBar::kInbox, CNavBar::kOutbox, CNavBar::kSentBox}) {
        QTreeWidgetItem* root = m_wndNavBar->Root(mailbox);
        for (size_t i = 0; i < g_context.m_linkUsers.size(); ++i) {
            const CLinkUserInfo& user = g_context.m_linkUsers[i];
            auto* item = new QTreeWidgetItem(
                root, {QString::fromStdString(user.UserID + "<" + user.UserName + ">")});
            item->setData(0, Qt::UserRole, static_cast<int>(5 + i));
        }
        root->sortChildren(0, Qt::AscendingOrder);
    }
}

void CMainFrame::SetContactIcons(int) {}
void CMainFrame::OnRefreshCounts() {}
void CMainFrame::FillTaskList() {}
void CMainFrame::ClearTaskList() {}
void CMainFrame::OnTaskChanged(int, int) {}
void CMainFrame::OnPeerStates(const std::vector<StationEntry>&) {}
void CMainFrame::OnTaskRestart() {}
void CMainFrame::OnTaskStop() {}
void CMainFrame::OnTaskDelete() {}
bool CMainFrame::HasSelectedTasks() const { return false; }

void CMainFrame::SelectMailbox(int view, int contact) {
    m_nCurView = view;
    m_nCurContact = contact;
    FillTaskList();
}

// Before a connect: the file queues are emptied and interrupted transfers go
// back to waiting, then the window shows the databases as they now stand.
void CMainFrame::ReloadTaskQueues() {
    g_context.m_sendQueue.ClearAll();
    g_context.m_recvQueue.ClearAll();
    g_sendTasks.ResetTaskStates();
    g_recvTasks.ResetTaskStates();
    platform::PostMessageTo(nullptr, UM_REFRESH_COUNTS);
    FillTaskList();
}
