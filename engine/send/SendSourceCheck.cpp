// The re-check of a send task's source for the hub's statuses 12 and 17: the file
// read whole for its CRC32 with no lock held, then judged under the send word lock.
#include <optional>
#include <string>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"

namespace {

// The check reads the whole file only for a task it compares, whose file has the
// task's size and time, when the task carries a CRC32 (0 is none: files of the
// hub folder carry none).
bool NeedsCrc(const FileTaskRecord& record, const CTransferContext::SendSource& source) {
    const FileTask& task = record.FileTask;
    // The compared states are the values from TaskWaiting through TaskAtHub; a task in any other
    // state never has its file read whole.
    const bool compared = record.State >= TaskWaiting && record.State <= TaskAtHub;
    return compared && task.Crc32 != 0 && source.exists && !source.directory && source.size == task.FileSize &&
           source.mtime == task.time;
}

CTransferContext::SendSource LookAtSource(const std::string& path) {
    CTransferContext::SendSource source;
    source.path = path;
    // An empty path is never looked up, and CheckSendTask then fails the task on that path alone.
    if (path.empty()) return source;
    const platform::FileInfo info = platform::GetFileInfo(path);
    source.exists = info.exists;
    source.directory = info.directory;
    source.size = info.size;
    source.mtime = info.mtime;
    return source;
}

}  // namespace

CTransferContext::SendSource CTransferContext::ReadSendSource(const FileTaskRecord& record) {
    SendSource source = LookAtSource(record.FileTask.GetSourcePath());
    // A receive task, or one NeedsCrc rejects, returns with crcTaken left unset, so
    // SendSourceStill later decides whether a CRC is needed after all.
    if (record.Direction == TaskDirRecv || !NeedsCrc(record, source)) return source;
    const std::optional<uint32_t> crc = WholeFileCrc(source.path, m_statusCrc);
    source.crcTaken = true;
    // A failed read leaves crcRead false and crc 0, which CheckSendTask counts as a changed file
    // even when the task's CRC32 is 0.
    source.crcRead = crc.has_value();
    source.crc = crc.value_or(0);
    return source;
}

bool CTransferContext::SendSourceStill(const FileTaskRecord& record, const SendSource& source) {
    if (record.Direction == TaskDirRecv) return true;
    if (record.State == TaskStopped || record.State == TaskDeleted) return true;   // the check reads nothing
    const SendSource now = LookAtSource(record.FileTask.GetSourcePath());
    // Any difference in path, existence, kind, size or time since the earlier look means the
    // source read under no lock is out of date.
    if (now.path != source.path || now.exists != source.exists || now.directory != source.directory ||
        now.size != source.size || now.mtime != source.mtime)
        return false;
    // With the same file but no CRC taken, the source is still good only if the task (its state
    // may have moved into the compared range) still needs none.
    return source.crcTaken || !NeedsCrc(record, now);
}

// Returns 0 when the source matches the task, -1 when the task ended or was already stopped, and 1
// when the task changed since seen and the status must be decided again.
int CTransferContext::CheckSendTask(const FileTaskRecord& record, const TaskStamp& seen, int errorCode,
                                    const SendSource& source) {
    if (record.Direction == TaskDirRecv) return 0;
    const FileTask& task = record.FileTask;
    if (record.State == TaskStopped || record.State == TaskDeleted) {
        LOG_MAIN(1, "本地任务已经中止，无法置开始状态[%s]", task.GetSrcFilePath().c_str());
        return -1;
    }
    const std::string& path = source.path;
    const TaskMove failed{.state = TaskError, .statusCode = errorCode};
    if (path.empty()) {
        LOG_MAIN(3, "检查待发送任务时，任务中路径无效，置失败状态");
        // SetTaskStateFrom answers 0 only while the task is still as seen.
        return g_sendTasks.SetTaskStateFrom(seen, failed) == 0 ? -1 : 1;
    }
    bool same = false;
    if (!source.exists) {
        LOG_MAIN(3, "文件[%s]不存在", path.c_str());
    } else if (source.directory) {
        LOG_MAIN(3, "[%s]是一个目录", path.c_str());
    } else {
        same = true;
        if (source.size != task.FileSize) {
            LOG_MAIN(3, "本地文件大小已被修改，置任务状态为[%d]", TaskError);
            same = false;
        }
        if (source.mtime != task.time) {
            LOG_MAIN(3, "本地文件时间已被修改，置任务状态为[%d]", TaskError);
            same = false;
        }
        // The CRC counts only once size and time match.
        if (same && task.Crc32 != 0) {
            LOG_MAIN(1, "检查文件任务文件任务，文件[%s]CRC32校验值[0x%x]", path.c_str(), static_cast<unsigned>(source.crc));
            if (!source.crcRead || source.crc != task.Crc32) {
                LOG_MAIN(3, "本地文件已被修改CRC校验失败，置任务状态为[%d]", TaskError);
                same = false;
            }
        }
    }
    if (same) return 0;
    TaskStamp moved;
    if (g_sendTasks.SetTaskStateFrom(seen, failed, &moved) != 0) return 1;
    // The moved stamp withdraws only a transfer claimed before this failure.
    m_sendQueue.Withdraw(task, moved);
    return -1;
}

