#pragma once
// The user's commands on tasks (restart, stop and delete) as the engine carries
// them out on the command thread, for the tasks of the rows the window had
// selected and by the rules of the mailbox it showed then. The window keeps the
// selection and its own boxes (ui/tasks/TaskCommands.cpp); what a command here
// has to show comes back to it by posts: a box (UM_TASK_WARNING), a row to take
// out of the list (UM_TASK_ROW_GONE), the recount and the refill (UM_REFRESH_COUNTS,
// UM_REFRESH_LIST). A command that ends early posts no refresh.
//
// The engine's threads keep working while a command runs, so each task is read
// when the command comes to it and changed only while it is as read
// (TaskArray::SetTaskStateFrom with the stamp read): a task the engine has moved
// on meanwhile keeps its new state, the log says so, and its row shows the new
// state. The state changes first; only then does the task's transfer leave its
// queue (a transfer claimed after the change stays) and the hub hear of it.
//
// A send task's restart reads its source whole for the CRC32. The restarts' reads
// wait their turn in one read queue (CrcReadQueue), off the command thread's
// order (CommandThread::Defer): the task is reserved for it meanwhile, so a later restart of
// it waits, while commands on other tasks go on; the restart then decides from
// the task as it read it before the read, and changes it only while it still has
// that stamp. A stop or a delete of the task goes ahead of the read and calls it
// off, waiting or under way: the restart then decides nothing and says so.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/CommandThread.h"
#include "engine/crc/CrcReadQueue.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskStamp.h"

class FileCrc32;
class TaskArray;
struct TaskMove;

// The mailboxes of the task list, by the window's numbers.
enum TaskMailbox { MailboxOutbox = 1, MailboxInbox = 2, MailboxSentBox = 3 };

// The box for a row or a task the database does not hold as the window showed it.
inline constexpr const char* kBadTaskKeyText = "发送的任务状态Key无效，请重起程序!";

class UserTaskCommands : public std::enable_shared_from_this<UserTaskCommands> {
public:
    // The name the window shows for a task state, for the log.
    using StateName = const char* (*)(int state);

    // mailbox: the shown mailbox; tasks: the FileIndex of each selected row, top
    // first, each 1 or more (the window has refused the rest).
    UserTaskCommands(int mailbox, std::vector<int> tasks, StateName stateName);
    virtual ~UserTaskCommands() = default;

    void Restart();
    void Stop();
    void Delete();
    // The tasks the command works on, by which the command thread keeps the
    // commands on one task in their order.
    CommandThread::Tasks Tasks() const;
    // At the exit every restart's CRC32 read, waiting or under way, is called off
    // (the restart decides nothing), so the exit never waits for a whole file;
    // false lets reads run again.
    static void StopReads(bool stop);

    using Command = void (UserTaskCommands::*)();
    // The command as the window gives it, posted to thread on its tasks: a stop or
    // a delete goes ahead of a restart's read of one of them, which it calls off;
    // a restart waits for it. The job's number, 0 when the thread took none.
    static uint64_t Post(CommandThread& thread, std::shared_ptr<UserTaskCommands> command, Command what);

protected:
    // A copy of the task from its day database and its stamp; 0, or -1 when it is
    // not there.
    virtual int ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp);
    // Test seam: the calculator of the restart's CRC32, handed to the read queue's
    // thread; null, the program's, is the standard one of that thread.
    virtual FileCrc32* CrcCalculator();

private:
    // The restart of one receive task; false ends the command.
    bool RestartReceive(const FileTaskRecord& task, const TaskStamp& seen);
    // The restart of one send task: its checks, then the read of its source.
    void RestartSend(const FileTaskRecord& task, const TaskStamp& seen);
    // What the read found decides, on the command thread; true when the task
    // itself went back to waiting.
    bool RestartFromRead(const FileTaskRecord& task, const TaskStamp& seen, const std::string& source, int64_t size,
                         time_t mtime, const CrcReadQueue::Result& read);
    bool RestartUnchanged(const FileTaskRecord& task, const TaskStamp& seen, const std::string& source);
    // A send restart's read has been decided; the list is refilled after the last.
    void RestartEnded();
    bool RequeueChanged(const FileTaskRecord& task, const std::string& source, int64_t size, time_t mtime,
                        uint32_t crc);
    bool ResetFoundTask(int fileIndex, const FileTaskRecord& changed, const std::string& source);
    // A send task back to waiting, to be announced afresh, with what goes with it.
    bool Rearm(const FileTaskRecord& task, const TaskStamp& seen);
    bool Rearm(const FileTaskRecord& task, const TaskStamp& seen, const TaskMove& move);
    // A stop or a delete of a send task calls off its restart's read.
    void CancelRead(int fileIndex) const;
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
    // The word the command's change owes the hub, put in the word queue (under the
    // direction's word lock, right after the change).
    static void PutOwed(TaskArray& db, int fileIndex);
    // The window shows a box with text; takes the task's row out of its list.
    static void Warn(const std::string& text);
    void RemoveRow(int fileIndex) const;

    int m_mailbox;
    std::vector<int> m_tasks;
    StateName m_stateName;
    // Touched on the command thread only: the send restarts whose read is out, and
    // whether the command went through its tasks (a command that ended early
    // posts no refresh).
    int m_restartsOut = 0;
    bool m_refreshOwed = false;
};
