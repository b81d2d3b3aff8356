#include "engine/taskchanges/UserTaskCommands.h"

#include <future>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/compress/CompressElmt.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/ScanEntries.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"
#include "platform/WindowMessage.h"

namespace {

// The size of the source (FileTask::GetSourcePath) as the task recorded it: a
// compressed task's Length is its ".bz2"'s, FileSize the source's.
int64_t SourceSize(const FileTask& task) {
    return (task.Options & kOptionCompressed) ? task.FileSize : task.Length;
}

// The ".bz2" a compressed task names is whole, as its compression left it: the
// compression finished for this task, and the file is a regular file with the
// size recorded and the source's time, which the compressor gave it.
bool CompressedFileWhole(const FileTaskRecord& task) {
    const FileTask& t = task.FileTask;
    const std::string path = t.GetSrcFilePath();
    if (task.CompressState != CompressJobDone || TrimSuffix(path, ".bz2", 1) == path) return false;
    if (!platform::IsRegularFile(path)) return false;
    const platform::FileInfo info = platform::GetFileInfo(path);
    return info.size == t.Length && info.mtime == t.time;
}

}  // namespace

UserTaskCommands::UserTaskCommands(int mailbox, std::vector<int> tasks, StateName stateName)
    : m_mailbox(mailbox), m_tasks(std::move(tasks)), m_stateName(stateName) {}

CommandThread::Tasks UserTaskCommands::Tasks() const {
    const int direction = m_mailbox == MailboxInbox ? TaskDirRecv : TaskDirSend;
    CommandThread::Tasks tasks;
    for (const int fileIndex : m_tasks) tasks.push_back({direction, fileIndex});
    return tasks;
}

int UserTaskCommands::ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp) {
    return db.GetTask(fileIndex, record, &stamp);
}

namespace {
// The restarts' reads, one after another; a send task's FileIndex names its read.
CrcReadQueue& RestartReads() {
    static CrcReadQueue reads;
    return reads;
}
}  // namespace

FileCrc32* UserTaskCommands::CrcCalculator() { return nullptr; }

void UserTaskCommands::StopReads(bool stop) { RestartReads().StopAll(stop); }

void UserTaskCommands::CancelRead(int fileIndex) const {
    if (m_mailbox == MailboxOutbox) RestartReads().Cancel(fileIndex);
}

uint64_t UserTaskCommands::Post(CommandThread& thread, std::shared_ptr<UserTaskCommands> command, Command what) {
    const bool callsOff = what == &UserTaskCommands::Stop || what == &UserTaskCommands::Delete;
    CommandThread::Tasks tasks = command->Tasks();
    return thread.Post([command, what] { (command.get()->*what)(); }, std::move(tasks),
                       callsOff ? CommandThread::Reads::GoAhead : CommandThread::Reads::Wait);
}

void UserTaskCommands::Warn(const std::string& text) {
    platform::PostMessageTo(nullptr, UM_TASK_WARNING, 0, 0, text);
}

void UserTaskCommands::RemoveRow(int fileIndex) const {
    platform::PostMessageTo(nullptr, UM_TASK_ROW_GONE, static_cast<uintptr_t>(fileIndex), m_mailbox);
}

bool UserTaskCommands::ChangeState(TaskArray& db, const FileTaskRecord& task, const TaskStamp& seen,
                                   const TaskMove& move, TaskStamp& moved) {
    const int result = db.SetTaskStateFrom(seen, move, &moved);
    if (result == 1) {
        FileTaskRecord now;
        const int state = db.GetTask(task.FileIndex, now) == 0 ? now.State : task.State;
        LOG_MAIN(3, "文件任务[%s]的状态已经变为[%s]，本次操作未修改此任务", task.GetShownPath().c_str(), m_stateName(state));
    }
    return result == 0;
}

void UserTaskCommands::Withdraw(TaskArray& db, const FileTask& task, const TaskStamp& moved) {
    (&db == &g_sendTasks ? g_context.m_sendQueue : g_context.m_recvQueue).Withdraw(task, moved);
}

// --- restart ---------------------------------------------------------------------------

void UserTaskCommands::Restart() {
    LOG_MAIN(1, "选择重新开始文件任务个数[%d]", static_cast<int>(m_tasks.size()));
    for (const int fileIndex : m_tasks) {
        if (m_mailbox < MailboxOutbox || m_mailbox > MailboxSentBox) continue;
        FileTaskRecord task;
        TaskStamp seen;
        if (m_mailbox == MailboxInbox) {
            // The 1 goes out as the task was read: no other word of the inbox between.
            TaskWord word(g_recvTasks.WordLock());
            if (ReadTask(g_recvTasks, fileIndex, task, seen) != 0) {
                Warn(kBadTaskKeyText);
                return;
            }
            if (!RestartReceive(task, seen)) return;
            continue;
        }
        if (ReadTask(g_sendTasks, fileIndex, task, seen) != 0) {
            Warn(kBadTaskKeyText);
            return;
        }
        if (m_mailbox == MailboxOutbox && task.State != TaskAtHub && task.State != TaskError &&
            task.State != TaskStopped) {
            Warn("发送任务[" + task.GetShownPath() + "]正在进行中,无法重新发送");
            continue;
        }
        RestartSend(task, seen);
    }
    m_refreshOwed = true;
    if (m_restartsOut == 0) platform::PostMessageTo(nullptr, UM_REFRESH_LIST);
}

void UserTaskCommands::RestartEnded() {
    if (--m_restartsOut == 0 && m_refreshOwed) platform::PostMessageTo(nullptr, UM_REFRESH_LIST);
}

// The hub is asked to offer the file again (status 1). The task waits for that
// offer at the hub (3): the offer receives it again whatever is on the disk, and
// the file received before stays until the new one replaces it. The 1 is owed
// until the hub is known to have read it, or offers the file.
bool UserTaskCommands::RestartReceive(const FileTaskRecord& task, const TaskStamp& seen) {
    switch (task.State) {
        case TaskTransferring:
            Warn("先暂停接收,然后再重新接收[" + task.GetLocalPath() + "]");
            return true;
        case TaskAtHub:   // a restart that waits already: its 1 is said again
        case TaskDone:
        case TaskError:
        case TaskStopped: {
            TaskStamp moved;
            if (!ChangeState(g_recvTasks, task, seen, TaskMove{.state = TaskAtHub, .owe = StatusAtHub}, moved))
                return true;
            LOG_MAIN(1, "重新接收文件任务[%s],等待主站重新发送", task.GetLocalPath().c_str());
            PutOwed(g_recvTasks, task.FileIndex);
            return true;
        }
        default:
            Warn("任务状态未知,无法重新接收");
            return false;
    }
}

// The same task goes back to waiting when its source is unchanged; a changed
// source becomes a new task, or wakes an identical one the database already holds.
// The source is read whole for its CRC32 off the command thread's order, so a
// command on another task does not wait for it; what the read found is decided
// afterwards, on the command thread, from the task as read before it.
void UserTaskCommands::RestartSend(const FileTaskRecord& task, const TaskStamp& seen) {
    // A task sent compressed is restarted from the file it was compressed from.
    const std::string source = task.FileTask.GetSourcePath();
    LOG_MAIN(1, "重新开始文件任务,文件名[%s]", source.c_str());
    if (source.empty()) LOG_MAIN(1, "重新开始文件任务失败,文件名无效");
    const platform::FileInfo info = platform::GetFileInfo(source);
    if (!info.exists) {
        LOG_MAIN(3, "文件[%s]不存在", source.c_str());
        Warn("文件" + source + "不存在");
        return;
    }
    if (info.directory) {
        LOG_MAIN(3, "[%s]是一个目录", source.c_str());
        Warn(source + "是一个目录");
        return;
    }
    // A file too large to send is not read through for its checksum.
    if (info.size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        return;
    }
    auto read = std::make_shared<CrcReadQueue::Result>();
    ++m_restartsOut;
    std::shared_ptr<UserTaskCommands> self = weak_from_this().lock();
    auto decide = [this, self, task, seen, source, size = info.size, mtime = info.mtime, read] {
        // A sent task going back to waiting leaves the sent box; one added anew
        // keeps its row.
        if (RestartFromRead(task, seen, source, size, mtime, *read) && m_mailbox == MailboxSentBox)
            RemoveRow(task.FileIndex);
        RestartEnded();
    };
    CommandThread* thread = CommandThread::Current();
    if (!thread || !self) {   // not a job of the command thread: the read is waited for here
        std::promise<CrcReadQueue::Result> ended;
        std::future<CrcReadQueue::Result> result = ended.get_future();
        RestartReads().Read(task.FileIndex, source, CrcCalculator(),
                            [&ended](const CrcReadQueue::Result& r) { ended.set_value(r); });
        *read = result.get();
        decide();
        return;
    }
    CommandThread::Job resume = thread->Defer({{TaskDirSend, task.FileIndex}}, std::move(decide));
    RestartReads().Read(task.FileIndex, source, CrcCalculator(), [read, resume](const CrcReadQueue::Result& r) {
        *read = r;
        resume();
    });
}

// A source that cannot be read whole has no checksum: the task stays as it was
// rather than go out with none, which the receiver would take unchecked. A read
// called off (a stop or a delete of the task, the exit) found nothing wrong with
// the file: the task stays as that left it, with no box.
bool UserTaskCommands::RestartFromRead(const FileTaskRecord& task, const TaskStamp& seen, const std::string& source,
                                       int64_t size, time_t mtime, const CrcReadQueue::Result& read) {
    if (read.outcome == CrcReadQueue::Outcome::Cancelled) {
        LOG_MAIN(1, "计算文件[%s]的CRC32校验值已取消,文件任务未重新开始", source.c_str());
        return false;
    }
    if (read.outcome != CrcReadQueue::Outcome::Read) {
        LOG_MAIN(3, "计算文件[%s]的CRC32校验值失败", source.c_str());
        Warn("计算文件[" + source + "]的CRC32校验值失败");
        return false;
    }
    const uint32_t crc = read.crc;
    LOG_MAIN(1, "重添文件任务，文件[%s]CRC32校验值[0x%x]", source.c_str(), static_cast<unsigned>(crc));
    const FileTask& t = task.FileTask;
    if (SourceSize(t) == size && t.time == mtime && t.Crc32 == crc) return RestartUnchanged(task, seen, source);
    return RequeueChanged(task, source, size, mtime, crc);
}

// An unchanged source: the task itself goes out again. A task sent compressed
// goes with its ".bz2" only while that file is whole; otherwise (gone, cut short,
// or never made: a stop while the file was compressed leaves the source's name
// with the job's done state) it is compressed again, under its source's name and
// size, so that its name and its compression state agree. Should the database
// already hold a task of that name and size, that one goes instead.
bool UserTaskCommands::RestartUnchanged(const FileTaskRecord& task, const TaskStamp& seen, const std::string& source) {
    const FileTask& t = task.FileTask;
    if (!(t.Options & kOptionCompressed) || CompressedFileWhole(task)) {
        if (!Rearm(task, seen)) return false;
        LOG_MAIN(1, "重置发送任务为初始状态[%s]", t.GetSrcFilePath().c_str());
        return true;
    }
    FileTaskRecord plain = task;
    plain.FileTask.Length = t.FileSize;
    int found = -1;
    if (!plain.FileTask.SetSrcFilePath(source) || g_sendTasks.FindFileIndex(plain.FileTask, found) != 0) return false;
    if (found >= 0 && found != task.FileIndex) return ResetFoundTask(found, plain, source);
    const TaskMove move{
        .state = TaskWaiting, .unsent = true, .srcPath = &source, .length = t.FileSize, .compressState = CompressJobWaiting};
    if (!Rearm(task, seen, move)) return false;
    LOG_MAIN(1, "重置发送任务为初始状态[%s]", source.c_str());
    return true;
}

bool UserTaskCommands::RequeueChanged(const FileTaskRecord& task, const std::string& source, int64_t size,
                                      time_t mtime, uint32_t crc) {
    if (size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        return false;
    }
    FileTaskRecord changed = task;
    FileTask& t = changed.FileTask;
    t.Length = t.FileSize = static_cast<uint32_t>(size);
    t.time = static_cast<int32_t>(mtime);
    t.Date = g_context.TodayDate();
    t.Crc32 = crc;
    t.SetSrcFilePath(source);
    changed.State = TaskWaiting;
    changed.SentFlag = 0;
    changed.StatusCode = 0;
    changed.CompressState = 1;
    int found = -1;
    if (g_sendTasks.FindFileIndex(t, found) != 0) return false;
    if (found >= 0) return ResetFoundTask(found, changed, source);
    if (g_sendTasks.AddTask(changed) != 0) {
        LOG_MAIN(3, "无法新增更新发送文件任务");
        return false;
    }
    LOG_MAIN(1, "完全新添发送任务[%s]", source.c_str());
    return false;
}

// An identical task is already in the database: it is sent again, and compressed again from
// its source when it was sent compressed. The state, the path and the compression
// state change in one move: a send check never sees the task waiting under the
// compressed file's name while the database files it under its source.
bool UserTaskCommands::ResetFoundTask(int fileIndex, const FileTaskRecord& changed, const std::string& source) {
    FileTaskRecord found;
    TaskStamp seen;
    if (ReadTask(g_sendTasks, fileIndex, found, seen) != 0) return false;
    TaskMove move{.state = TaskWaiting, .unsent = true};
    if (changed.FileTask.Options & kOptionCompressed) {
        move.srcPath = &source;
        move.compressState = CompressJobWaiting;
    }
    if (!Rearm(found, seen, move)) return false;
    if (g_compressQueue.HasTask(changed.FileTask))
        g_context.StopCompressWorker(fileIndex, source.c_str(), CompressOriginTask, CompressKindCompress);
    LOG_MAIN(1, "重置发送任务为初始状态[%s]", source.c_str());
    return true;
}

// A transfer the hub claimed before the restart is over: the task goes out anew.
bool UserTaskCommands::Rearm(const FileTaskRecord& task, const TaskStamp& seen) {
    return Rearm(task, seen, TaskMove{.state = TaskWaiting, .unsent = true});
}

bool UserTaskCommands::Rearm(const FileTaskRecord& task, const TaskStamp& seen, const TaskMove& move) {
    TaskWord word(g_sendTasks.WordLock());
    TaskStamp moved;
    // Announced afresh, the task needs no stop said for it any more.
    TaskMove again = move;
    again.owe = 0;
    if (!ChangeState(g_sendTasks, task, seen, again, moved)) return false;
    Withdraw(g_sendTasks, task.FileTask, moved);
    return true;
}

// --- stop ------------------------------------------------------------------------------

void UserTaskCommands::Stop() {
    for (const int fileIndex : m_tasks) {
        CancelRead(fileIndex);
        if (m_mailbox != MailboxOutbox && m_mailbox != MailboxInbox) continue;
        TaskArray& db = m_mailbox == MailboxOutbox ? g_sendTasks : g_recvTasks;
        // From the read to the 18 on the link: no claim, request or answer of the
        // engine comes between (TaskArray::WordLock).
        TaskWord word(db.WordLock());
        FileTaskRecord task;
        TaskStamp seen;
        if (ReadTask(db, fileIndex, task, seen) != 0) {
            Warn("队列中无此任务，请重起程序");
            return;
        }
        if (m_mailbox == MailboxOutbox) StopSend(task, seen);
        else StopReceive(task, seen);
    }
}

// Both stops: the state changes first, as the task was read, then the task
// leaves its queue (waiting for what is in flight), and only then does the hub
// hear of it.
void UserTaskCommands::StopSend(const FileTaskRecord& task, const TaskStamp& seen) {
    const int state = task.State;
    if (state != TaskWaiting && state != TaskTransferring && state != TaskAtHub && state != TaskError) return;
    LOG_MAIN(1, "手工停止发送文件任务,用户停止文件任务,文件名[%s]", task.FileTask.GetSrcFilePath().c_str());
    TaskStamp moved;
    if (!ChangeState(g_sendTasks, task, seen, TaskMove{.state = TaskStopped, .owe = StatusTerminated}, moved)) return;
    Withdraw(g_sendTasks, task.FileTask, moved);
    PutOwed(g_sendTasks, task.FileIndex);
}

// A receive restart that waits for the hub's offer (3) may be stopped too.
void UserTaskCommands::StopReceive(const FileTaskRecord& task, const TaskStamp& seen) {
    const int state = task.State;
    if (state == TaskDone) {
        LOG_MAIN(3, "文件任务[%s]已经完成，不能暂停接收", task.GetLocalPath().c_str());
        return;
    }
    if (state != TaskWaiting && state != TaskTransferring && state != TaskAtHub && state != TaskError) return;
    TaskStamp moved;
    if (!ChangeState(g_recvTasks, task, seen, TaskMove{.state = TaskStopped, .owe = StatusTerminated}, moved)) return;
    Withdraw(g_recvTasks, task.FileTask, moved);
    PutOwed(g_recvTasks, task.FileIndex);
}

void UserTaskCommands::PutOwed(TaskArray& db, int fileIndex) {
    FileTaskRecord owing;
    if (db.GetTask(fileIndex, owing) == 0) PutOwedWord(g_context, owing);
}

// --- delete ----------------------------------------------------------------------------

void UserTaskCommands::Delete() {
    LOG_MAIN(1, "选择删除文件任务个数[%d]", static_cast<int>(m_tasks.size()));
    if (m_mailbox == MailboxSentBox) {
        LOG_MAIN(3, "已发件箱中的文件任务不能删除");
        return;
    }
    for (const int fileIndex : m_tasks) {
        if (m_mailbox == MailboxInbox) {
            if (!DeleteTask(g_recvTasks, fileIndex, "接收任务不在队列中,无法删除，请重起程序",
                            "接收的任务正在进行中,无法删除，请先暂停发送"))
                return;
        } else if (m_mailbox == MailboxOutbox) {
            if (!DeleteTask(g_sendTasks, fileIndex, "无法取得发送队列中的任务,无法删除，请重起程序",
                            "发送任务正在进行中,无法删除，请先暂停发送"))
                return;
        }
    }
}

// Only a task in error or stopped is deleted: it stays in its database in the
// deleted state and is shown nowhere.
bool UserTaskCommands::DeleteTask(TaskArray& db, int fileIndex, const char* missingText, const char* busyText) {
    TaskWord word(db.WordLock());
    FileTaskRecord task;
    TaskStamp seen;
    if (ReadTask(db, fileIndex, task, seen) != 0) {
        Warn(missingText);
        return false;
    }
    if (task.State != TaskError && task.State != TaskStopped) {
        Warn(busyText);
        return false;
    }
    TaskStamp moved;
    if (ChangeState(db, task, seen, TaskMove{.state = TaskDeleted}, moved)) {
        CancelRead(fileIndex);
        Withdraw(db, task.FileTask, moved);
        RemoveRow(fileIndex);
        platform::PostMessageTo(nullptr, UM_REFRESH_COUNTS);
    }
    return true;
}
