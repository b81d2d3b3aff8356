// The mailbox tree and the task list: the contacts' nodes, their counts and
// online pictures, and the rows of the selected mailbox kept current as the
// engine changes tasks.
#include <QColor>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "dialogs/DialogKit.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/MainFrame.h"
#include "tasks/FinishedTaskActions.h"
#include "tasks/MailboxRules.h"
#include "tasks/TaskCommands.h"
#include "tasks/TaskListModel.h"
#include "tasks/Throttle.h"

namespace {

constexpr int kCountsRestMs = 100;

QString ContactLabel(const CLinkUserInfo& contact) {
    return QString::fromStdString(contact.UserID + "<" + contact.UserName + ">");
}

// The contact a node stands for, or -1 for a root or a node of no contact.
int ContactOf(const QTreeWidgetItem* item) {
    const int index = CNavBar::ItemData(item) - CNavBar::kContactBase;
    return index >= 0 && index < static_cast<int>(g_context.m_linkUsers.size()) ? index : -1;
}

template <class Visit>
void ForEachContactNode(CNavBar* bar, Visit&& visit) {
    for (int mailbox : {CNavBar::kInbox, CNavBar::kOutbox, CNavBar::kSentBox}) {
        QTreeWidgetItem* root = bar->Root(mailbox);
        for (int i = 0; root && i < root->childCount(); ++i) {
            QTreeWidgetItem* node = root->child(i);
            const int contact = ContactOf(node);
            if (contact >= 0) visit(mailbox, node, contact);
        }
    }
}

// The selected contact; null for none (negative, or past the contacts).
const CLinkUserInfo* SelectedContact(int contact) {
    return contact >= 0 && contact < static_cast<int>(g_context.m_linkUsers.size())
               ? &g_context.m_linkUsers[static_cast<size_t>(contact)]
               : nullptr;
}

TaskArray& Database(int direction) { return direction == TaskDirSend ? g_sendTasks : g_recvTasks; }

// A task of the shown mailbox and contact. A send task never belongs to the
// inbox, a receive task never to the outbox or the sent box.
bool IsTaskInView(const FileTaskRecord& record, int direction, int view, int contact) {
    if (direction == TaskDirSend && view == CNavBar::kInbox) return false;
    if (direction == TaskDirRecv && (view == CNavBar::kOutbox || view == CNavBar::kSentBox)) return false;
    const CLinkUserInfo* selected = SelectedContact(contact);
    return !selected || PeerIs(record, direction, HubIdOf(selected->UserID));
}

}  // namespace

void CMainFrame::FillMailboxTree() {
    for (int mailbox : {CNavBar::kInbox, CNavBar::kOutbox, CNavBar::kSentBox}) {
        QTreeWidgetItem* root = m_wndNavBar->Root(mailbox);
        qDeleteAll(root->takeChildren());
        QList<QTreeWidgetItem*> items;
        for (size_t i = 0; i < g_context.m_linkUsers.size(); ++i) {
            auto* item = new QTreeWidgetItem({ContactLabel(g_context.m_linkUsers[i])});
            CNavBar::SetItemImage(item, CNavBar::kImageOffline);
            item->setData(0, Qt::UserRole, static_cast<int>(CNavBar::kContactBase + i));
            items << item;
        }
        // The tree's own sorting goes by code unit, upper case before all lower.
        std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return dialogs::AlphabeticLess(a->text(0), b->text(0));
        });
        root->addChildren(items);
    }
    m_wndNavBar->Tree()->expandAll();   // the contacts in sight from the start
}

void CMainFrame::SetContactIcons(int state) {
    const int image = state == 1 ? CNavBar::kImageOnline : CNavBar::kImageOffline;
    ForEachContactNode(m_wndNavBar, [&](int, QTreeWidgetItem* node, int) { CNavBar::SetItemImage(node, image); });
}

// A contact is online when the first entry with its id says so; a contact the
// list does not name is offline.
void CMainFrame::OnPeerStates(const std::vector<StationEntry>& entries) {
    const ContactIds ids(g_context.m_linkUsers);
    std::vector<int> online(ids.Size(), 0);
    std::vector<bool> seen(ids.Size(), false);
    for (const StationEntry& entry : entries) {
        const int contact = ids.Find(std::string_view(entry.UserID, strnlen(entry.UserID, sizeof entry.UserID)));
        if (contact < 0 || seen[static_cast<size_t>(contact)]) continue;
        seen[static_cast<size_t>(contact)] = true;
        online[static_cast<size_t>(contact)] = entry.State == 1;
    }
    ForEachContactNode(m_wndNavBar, [&](int, QTreeWidgetItem* node, int contact) {
        CNavBar::SetItemImage(node, online[static_cast<size_t>(contact)] ? CNavBar::kImageOnline : CNavBar::kImageOffline);
    });
}

// Every new task and many state changes ask for a recount, which reads both
// databases whole: at a busy station's thousand changes a second the requests are
// folded together, so counting never takes more than a tenth of the window's time.
void CMainFrame::OnRefreshCounts() {
    if (!m_countsThrottle) m_countsThrottle = new CThrottle([this] { RecountMailboxes(); }, kCountsRestMs, this);
    m_countsThrottle->Request();
}

// Counts and marks: the outbox and inbox are bold while one of their tasks is
// transferring; the inbox and sent box show a contact without tasks in red.
void CMainFrame::RecountMailboxes() {
    const MailboxCounts counts = CountMailboxes(g_sendTasks, g_recvTasks, ContactIds(g_context.m_linkUsers));
    ForEachContactNode(m_wndNavBar, [&](int mailbox, QTreeWidgetItem* node, int contact) {
        const MailboxCount& c = counts.contacts[static_cast<size_t>(contact)];
        const int count = mailbox == CNavBar::kOutbox ? c.outbox : mailbox == CNavBar::kSentBox ? c.sent : c.inbox;
        node->setText(0, ContactLabel(g_context.m_linkUsers[static_cast<size_t>(contact)]) +
                             QStringLiteral("(%1)").arg(count));
        CNavBar::SetItemBold(node, mailbox == CNavBar::kOutbox ? c.outboxBusy : mailbox == CNavBar::kInbox && c.inboxBusy);
        if (mailbox != CNavBar::kOutbox) CNavBar::SetItemColor(node, count == 0 ? QColor(255, 0, 0) : QColor(0, 0, 0));
    });
    const MailboxCount& total = counts.total;
    QTreeWidgetItem* outbox = m_wndNavBar->Root(CNavBar::kOutbox);
    outbox->setText(0, QStringLiteral("发件箱(%1)").arg(total.outbox));
    CNavBar::SetItemBold(outbox, total.outboxBusy);
    m_wndNavBar->Root(CNavBar::kSentBox)->setText(0, QStringLiteral("已发件箱(%1)").arg(total.sent));
    QTreeWidgetItem* inbox = m_wndNavBar->Root(CNavBar::kInbox);
    inbox->setText(0, QStringLiteral("收件箱(%1)").arg(total.inbox));
    CNavBar::SetItemBold(inbox, total.inboxBusy);
}

void CMainFrame::SelectMailbox(int view, int contact) {
    m_nCurView = view;
    m_nCurContact = contact;
    FillTaskList();
}

// The rows of the selected mailbox, for the selected contact or all; the last
// record of the database shows first. Hidden tasks (exchanged with the hub
// itself) are never shown.
void CMainFrame::FillTaskList() {
    const int direction = m_nCurView == CNavBar::kInbox ? TaskDirRecv : TaskDirSend;
    const CLinkUserInfo* contact = SelectedContact(m_nCurContact);
    const std::string peer = contact ? HubIdOf(contact->UserID) : std::string();
    std::vector<TaskRow> rows;
    if (m_nCurView >= CNavBar::kOutbox && m_nCurView <= CNavBar::kSentBox) {
        ForEachTask(Database(direction), [&](const FileTaskRecord& record) {
            if (record.Hidden || !MailboxHolds(m_nCurView, direction, record.State)) return;
            if (contact && !PeerIs(record, direction, peer)) return;
            rows.push_back(TaskRow::FromRecord(record, direction));
        });
    }
    m_wndView->setUpdatesEnabled(false);
    m_wndView->Model()->Reset(std::move(rows));
    m_wndView->setUpdatesEnabled(true);
}

void CMainFrame::ClearTaskList() { m_wndView->Model()->Clear(); }

// A command's row leaves only the list of the mailbox it was given in: the user
// may have turned to another meanwhile.
void CMainFrame::OnTaskRowGone(int fileIndex, int mailbox) {
    if (mailbox == m_nCurView) m_wndView->Model()->RemoveRow(fileIndex);
}

bool CMainFrame::HasSelectedTasks() const {
    return m_wndView && m_wndView->selectionModel() && m_wndView->selectionModel()->hasSelection();
}

// The finished-task actions come first, for the change the message reports; then
// the shown list follows the task as it is now: a new row where the mailbox now
// holds it (a new send task shows in the outbox at once, as a new receive task
// does in the inbox), a changed row, or a row gone from the outbox once the task
// is done.
void CMainFrame::OnTaskChanged(int fileIndex, int direction, const TaskStateChange* change) {
    if (direction != TaskDirSend && direction != TaskDirRecv) return;
    if (change) m_taskActions->TaskFinishedActions(*change);
    FileTaskRecord record;
    if (fileIndex < 1 || Database(direction).GetTask(fileIndex, record) != 0) return;
    if (record.Hidden || !IsTaskInView(record, direction, m_nCurView, m_nCurContact)) return;
    CTaskListModel* model = m_wndView->Model();
    const int state = record.State;
    const bool held = MailboxHolds(m_nCurView, direction, state);
    if (model->RowOf(fileIndex) < 0) {
        if (held) model->AddRow(TaskRow::FromRecord(record, direction));
        return;
    }
    if (m_nCurView == CNavBar::kOutbox) {
        if (state == TaskDone) model->RemoveRow(fileIndex);
        else if (held) model->UpdateSendRow(record);
    } else if (m_nCurView == CNavBar::kInbox && held) {
        model->UpdateReceiveRow(fileIndex, state, record.Percent, record.TransSpeed);
    }
}

void CMainFrame::OnTaskRestart() { CTaskCommands(this, m_wndView, m_nCurView, Commands()).Restart(); }
void CMainFrame::OnTaskStop() { CTaskCommands(this, m_wndView, m_nCurView, Commands()).Stop(); }
void CMainFrame::OnTaskDelete() { CTaskCommands(this, m_wndView, m_nCurView, Commands()).Delete(); }
