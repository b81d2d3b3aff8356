#pragma once
// The task list's commands on the selected rows: restart, stop and delete. The
// window keeps what only it knows: the selection, the box when nothing is
// selected and the box for a row without a valid task. The rest (reading each
// task, the checks, the change of state, the status packets, the restart's
// CRC32) is the engine's (engine/taskchanges/UserTaskCommands.cpp), posted as one job
// to the command thread, so the window never waits on the link or the disk; the
// boxes, row removals and refreshes come back as posts.
#include <memory>
#include <vector>

class QString;
class QWidget;
class CFileListWnd;
class CommandThread;
class UserTaskCommands;

class CTaskCommands {
public:
    // mailbox: the shown mailbox (1 outbox, 2 inbox, 3 sent box); thread: where
    // the engine's part runs (none: the command does nothing past its boxes).
    CTaskCommands(QWidget* parent, CFileListWnd* view, int mailbox, CommandThread* thread);
    virtual ~CTaskCommands() = default;

    void Restart();
    void Stop();
    void Delete();

protected:
    // The engine's part of the command for these tasks (FileIndex, top first).
    virtual std::shared_ptr<UserTaskCommands> EnginePart(int mailbox, std::vector<int> tasks);

private:
    // The selected tasks, or false after the box for none (when emptyText is
    // given) or for a row without a valid task.
    bool Select(std::vector<int>& tasks, const char* emptyText);
    void Post(const char* emptyText, void (UserTaskCommands::*command)());
    void Warn(const QString& text);

    QWidget* m_parent;
    CFileListWnd* m_view;
    int m_mailbox;
    CommandThread* m_thread;
};
