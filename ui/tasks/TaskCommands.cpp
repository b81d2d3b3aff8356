#include "tasks/TaskCommands.h"

#include <QString>

#include "app/Prompter.h"
#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "engine/CommandThread.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "frame/StateNames.h"

// The engine's part is given the mailbox by the window's own numbers.
static_assert(int{CNavBar::kOutbox} == int{MailboxOutbox} && int{CNavBar::kInbox} == int{MailboxInbox} &&
              int{CNavBar::kSentBox} == int{MailboxSentBox});

CTaskCommands::CTaskCommands(QWidget* parent, CFileListWnd* view, int mailbox, CommandThread* thread)
    : m_parent(parent), m_view(view), m_mailbox(mailbox), m_thread(thread) {}

std::shared_ptr<UserTaskCommands> CTaskCommands::EnginePart(int mailbox, std::vector<int> tasks) {
    return std::make_shared<UserTaskCommands>(mailbox, std::move(tasks), &TaskStateName);
}

void CTaskCommands::Warn(const QString& text) {
    ui::MessageBox(m_parent, text, QStringLiteral("提示"), ui::BoxIcon::Warning);
}

bool CTaskCommands::Select(std::vector<int>& tasks, const char* emptyText) {
    const auto rows = m_view->SelectedTasks();
    if (rows.empty()) {
        if (emptyText) Warn(QString::fromUtf8(emptyText));
        return false;
    }
    for (const auto& row : rows) {
        if (row.second < 1) {
            Warn(QString::fromUtf8(kBadTaskKeyText));
            return false;
        }
        tasks.push_back(row.second);
    }
    return true;
}

// The tasks are read when the job runs, not now: a command given behind another
// on the same task finds it as that one left it.
void CTaskCommands::Post(const char* emptyText, void (UserTaskCommands::*command)()) {
    std::vector<int> tasks;
    if (!Select(tasks, emptyText) || !m_thread) return;
    UserTaskCommands::Post(*m_thread, EnginePart(m_mailbox, std::move(tasks)), command);
}

void CTaskCommands::Restart() { Post("请先选择发送文件", &UserTaskCommands::Restart); }
void CTaskCommands::Stop() { Post(nullptr, &UserTaskCommands::Stop); }
void CTaskCommands::Delete() { Post("请先选择删除文件", &UserTaskCommands::Delete); }
