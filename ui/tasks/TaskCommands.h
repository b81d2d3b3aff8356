#pragma once
// The task list's commands on the selected rows: restart, stop and delete, each by
// the rules of the shown mailbox, with their boxes, log lines and status packets
// to the hub.
//
// The engine's threads keep working while a command runs, so a task is changed
// only while it is as the command read it (TaskArray::SetTaskStateFrom with the
// stamp read): a task the engine has moved on meanwhile keeps its new state, the
// log says so, and its row shows the new state. The state changes first; only
// then does the task's transfer leave its queue (a transfer claimed after the
// change stays) and the hub hear of it.
#include <string>
#include <utility>
#include <vector>

#include "engine/tasks/FileTask.h"
#include "engine/tasks/TaskStamp.h"

class QString;
class QWidget;
class CFileListWnd;
class TaskArray;
struct TaskMove;

class CTaskCommands {
public:
    // mailbox: the shown mailbox (1 outbox, 2 inbox, 3 sent box).
    CTaskCommands(QWidget* parent, CFileListWnd* view, int mailbox);
    virtual ~CTaskCommands() = default;

    void Restart();
    void Stop();
    void Delete();

protected:
    // A copy of the task from its day database and its stamp; 0, or -1 when it is
    // not there.
    virtual int ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp);

private:
    using Selection = std::vector<std::pair<int, int>>;   // row, FileIndex

    // The selected rows, or false after the box for none (when emptyText is given)
    // or for a row without a valid task.
    bool Select(Selection& rows, const char* emptyText);
    // The restart of one receive task; false ends the command.
    bool RestartReceive(const FileTaskRecord& task);
    // The restart of one send task; true when the task itself went back to waiting.
    bool RestartSend(const FileTaskRecord& task, const TaskStamp& seen);
    bool RequeueChanged(const FileTaskRecord& task, const std::string& source, int64_t size, time_t mtime,
                        uint32_t crc);
    bool ResetFoundTask(int fileIndex, const FileTaskRecord& changed, const std::string& source);
    // A send task back to waiting, to be announced afresh.
    bool Rearm(const FileTaskRecord& task, const TaskStamp& seen);
    void StopSend(const FileTaskRecord& task, const TaskStamp& seen);
    void StopReceive(const FileTaskRecord& task, const TaskStamp& seen);
    // The delete of one task; false ends the command.
    bool DeleteTask(TaskArray& db, int fileIndex, const char* missingText, const char* busyText);

    // The task moves from the stamp read (seen); moved receives its new stamp.
    // False (logged when the engine moved it on) when it is no longer as read.
    bool ChangeState(TaskArray& db, const FileTaskRecord& task, const TaskStamp& seen, const TaskMove& move,
                     TaskStamp& moved);
    // The command's change made, the transfer claimed before it leaves its queue.
    static void Withdraw(TaskArray& db, const FileTask& task, const TaskStamp& moved);
    void Warn(const QString& text);

    QWidget* m_parent;
    CFileListWnd* m_view;
    int m_mailbox;
};
