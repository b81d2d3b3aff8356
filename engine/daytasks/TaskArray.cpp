// The day task database in memory: indexes, setters, readers and the adding of
// tasks. Records are written through DayTaskFile.h; loading, the day change, the
// compression update and the backup are in TaskArrayFile.cpp.
#include "engine/daytasks/TaskArray.h"

#include <cstring>

#include "engine/Logger.h"
#include "engine/WindowMessages.h"
#include "engine/config/FolderLayout.h"
#include "engine/daytasks/Md5.h"
#include "platform/WindowMessage.h"

namespace {

constexpr const char* kNotReady = "文件任务库未初始化，请重起程序";
constexpr const char* kNotReadyBang = "文件任务库未初始化，请重起程序!";

// CompressState values of the compression jobs.
constexpr uint8_t kCompressWaiting = 1;
constexpr uint8_t kCompressDone = 4;

time_t SystemClock() { return ::time(nullptr); }

int YmdOf(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Appends or removes the ".bz2" of a compressed file in a task's path field (the
// codec's multi-byte sequences never contain '.', so the suffix is plain ASCII).
bool AppendBz2(FileTask& task) {
    size_t len = strnlen(task.SrcFilePath, sizeof task.SrcFilePath);
    if (len + 4 >= sizeof task.SrcFilePath) return false;
    std::memcpy(task.SrcFilePath + len, ".bz2", 4);
    return true;
}

bool CutBz2(FileTask& task) {
    size_t len = strnlen(task.SrcFilePath, sizeof task.SrcFilePath);
    if (len < 4 || std::memcmp(task.SrcFilePath + len - 4, ".bz2", 4) != 0) return false;
    std::memset(task.SrcFilePath + len - 4, 0, 4);
    return true;
}

}  // namespace

TaskArray::TaskArray(FolderSource folder) : m_clock(&SystemClock), m_folder(folder) {}

TaskArray::~TaskArray() = default;

std::string TaskArray::ProgramFolder() { return FolderLayout::Current().ProgramDir(); }

// --- helpers ---------------------------------------------------------------------

bool TaskArray::Ready(bool withBang) {
    if (m_bInitialized) return true;
    LOG_MAIN(3, "%s", withBang ? kNotReadyBang : kNotReady);
    return false;
}

TaskArray::Record* TaskArray::Find(int fileIndex) {
    auto it = m_taskMap.find(fileIndex);
    return it == m_taskMap.end() ? nullptr : &it->second;
}

void TaskArray::ClearIndexes() {
    m_keyMap.clear();
    m_taskList.clear();
    m_undoneMap.clear();
    m_taskMap.clear();
}

// Files a copy of record under its FileIndex, its key, at the end of the file
// order and, when unfinished, among the undone tasks.
TaskArray::Record* TaskArray::Insert(const Record& record, bool carried) {
    auto [it, added] = m_taskMap.try_emplace(record.FileIndex, record);
    if (!added) return nullptr;   // callers hand out unique numbers; never overwrite
    Record& stored = it->second;
    // A carried task keeps its number: a copy read before midnight is still good.
    // Any other task is new, also under a number a dead task had: a stamp of
    // that one must not match it.
    if (!carried || !m_changes.count(stored.FileIndex)) Bump(stored);
    FileKey(stored);
    m_taskList.push_back(&stored);
    if (IsUnDoneState(stored.State)) m_undoneMap[stored.RecordIndex] = &stored;
    return &stored;
}

void TaskArray::FileKey(Record& record) {
    std::string key = GetTaskKey(record);
    if (!key.empty()) m_keyMap[key] = &record;
}

// Removes the record's current key, but only where it still names this record:
// another record may have taken the key since.
void TaskArray::UnfileKey(Record& record) {
    auto it = m_keyMap.find(GetTaskKey(record));
    if (it != m_keyMap.end() && it->second == &record) m_keyMap.erase(it);
}

void TaskArray::MoveUndone(Record& record, int oldState, int newState) {
    bool was = IsUnDoneState(oldState), now = IsUnDoneState(newState);
    if (was && !now) m_undoneMap.erase(record.RecordIndex);
    if (!was && now) m_undoneMap[record.RecordIndex] = &record;
}

void TaskArray::Bump(const Record& record) { m_changes[record.FileIndex] = ++m_lastChange; }

TaskStamp TaskArray::StampOf(const Record& record) const {
    auto it = m_changes.find(record.FileIndex);
    return TaskStamp(this, record.FileIndex, record.State, it == m_changes.end() ? 0 : it->second);
}

void TaskArray::PostChanged(const Record& record, int direction) {
    platform::PostMessageTo(nullptr, UM_TASK_CHANGED, static_cast<uintptr_t>(record.FileIndex), direction);
}

void TaskArray::PostStateChanged(const Record& record, int direction) {
    platform::PostMessageTo(nullptr, UM_TASK_CHANGED, static_cast<uintptr_t>(record.FileIndex), direction,
                            TaskStateChange{StampOf(record), record});
}

void TaskArray::PostCounts() { platform::PostMessageTo(nullptr, UM_REFRESH_COUNTS, 0, 0); }

int TaskArray::NextFreeFileIndex() {
    do {
        if (m_lastFileIndex >= INT32_MAX) return LowestFreeFileIndex();
        ++m_lastFileIndex;
    } while (m_taskMap.count(m_lastFileIndex));
    return m_lastFileIndex;
}

// The count has run out (a damaged header may claim so): a number no task holds is
// still unique, and a record that needs one is not lost at the next load.
int TaskArray::LowestFreeFileIndex() {
    int32_t candidate = 1;
    for (const auto& [fileIndex, record] : m_taskMap) {
        if (fileIndex > candidate) break;
        if (fileIndex == candidate) {
            if (candidate == INT32_MAX) {
                LOG_MAIN(3, "任务编号已用尽[%s]", m_sFileName.c_str());
                return -1;
            }
            ++candidate;
        }
    }
    return candidate;
}

const char* TaskArray::TaskFault(const Record& record) {
    const FileTask& task = record.FileTask;
    if (task.SrcId[0] == 0) return "文件任务中源用户ID无效!";
    if (task.DestID[0] == 0) return "文件任务中目标用户ID无效!";
    if (task.SrcFilePath[0] == 0) return "文件任务源文件路径无效!";
    // A field without its terminator would be read past its end as a C string.
    if (!RecordTextTerminated(record)) return "文件任务中文本字段缺少结束符!";
    return nullptr;
}

int TaskArray::ValidateTask(const Record& record) {
    const char* fault = TaskFault(record);
    if (!fault) return 0;
    LOG_MAIN(3, "%s", fault);
    return -1;
}

// --- keys --------------------------------------------------------------------------

std::string TaskArray::GetTaskKey(const FileTaskRecord& record) {
    uint8_t digest[16];
    if (!Md5Buffer(&record.FileTask, sizeof(FileTask), digest)) {
        LOG_MAIN(4, "计算任务md5出错，任务filekey:%d！", static_cast<int>(record.FileIndex));
        return std::string();
    }
    return Md5Hex(digest, 16);
}

std::string TaskArray::GetFileTaskKey(const FileTask& task) {
    uint8_t digest[16];
    if (!Md5Buffer(&task, sizeof(FileTask), digest)) {
        LOG_MAIN(4, "计算任务md5出错，任务filesrcpath:%s！", task.GetSrcFilePath().c_str());
        return std::string();
    }
    return Md5Hex(digest, 16);
}

// --- adding --------------------------------------------------------------------------

TaskArray::Record* TaskArray::FindDuplicate(const FileTask& task) {
    if (m_mode == TaskDirSend && (task.Options & kOptionCompressed)) {
        FileTask compressed = task;
        if (AppendBz2(compressed)) {
            auto it = m_keyMap.find(GetFileTaskKey(compressed));
            if (it != m_keyMap.end()) return it->second;
        }
    }
    auto it = m_keyMap.find(GetFileTaskKey(task));
    return it == m_keyMap.end() ? nullptr : it->second;
}

int TaskArray::AddTask(FileTaskRecord& record) {
    if (ValidateTask(record) != 0) return -1;
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;

    if (Record* existing = FindDuplicate(record.FileTask)) {
        if (record.Hidden) LOG_MAIN(1, "任务已经在队列中!");
        else LOG_MAIN(1, "任务已经在队列中[%s]!", record.FileTask.GetSrcFilePath().c_str());
        const int before = existing->State;
        int result = before == TaskTransferring ? 0 : Requeue(*existing, record);
        if (existing->State != before) PostStateChanged(*existing, record.Direction);
        else PostChanged(*existing, record.Direction);
        PostCounts();
        return result;
    }

    int fileIndex = NextFreeFileIndex();
    if (fileIndex < 1) return -1;
    record.FileIndex = fileIndex;
    record.RecordIndex = m_nextRecordIndex++;
    Record* stored = Insert(record);
    if (!stored) return -1;
    if (AppendDayTaskRecord(m_sFileName, m_lastFileIndex, *stored) != 0) return -1;   // stays in memory; its next write stores it
    PostChanged(*stored, stored->Direction);
    PostCounts();
    return 0;
}

// The task is queued again: back to waiting, dated today, to be announced anew; a
// send task that was compressed goes back to its source file to be compressed
// again.
int TaskArray::Requeue(Record& existing, const Record& incoming) {
    Record again = existing;
    again.FileTask.Date = YmdOf(Now());
    again.State = TaskWaiting;
    again.SentFlag = 0;
    again.StatusCode = 0;
    again.OwedWord = 0;   // a new life: what the old one owed the hub is over
    if (m_mode == TaskDirSend && (again.FileTask.Options & kOptionCompressed) &&
        again.CompressState == kCompressDone && CutBz2(again.FileTask)) {
        again.CompressState = kCompressWaiting;
        again.FileTask.Length = incoming.FileTask.Length;
    }
    if (ReplaceTask(existing.FileIndex, again) != 0) {
        LOG_MAIN(3, "无法更新任务文件[%s]", again.FileTask.GetSrcFilePath().c_str());
        return -1;
    }
    // Queued again, the task starts a new life even when it was waiting: what was
    // decided from a copy of the old one (an announcement, a request) is not for it.
    Bump(existing);
    // The record keeps its old key, and is also found under the key of the bytes
    // it now carries: those are what the hub will hand back, and what a second
    // scan of the same file computes.
    FileKey(existing);
    WriteRecord(existing);
    if (existing.Hidden) {
        LOG_MAIN(1, "重添文件任务");
    } else {
        LOG_MAIN(1, "重添文件任务:文件名[%s],接收人[%s]", existing.FileTask.GetSrcFilePath().c_str(),
                 existing.FileTask.GetDestId().c_str());
    }
    return 0;
}

int TaskArray::ReplaceTask(int fileIndex, const Record& record) {
    Record* r = Find(fileIndex);
    if (!r) return -1;
    int oldState = r->State;
    // Identity and position belong to the database: a stale copy must not move a
    // record to another slot or number.
    int32_t keepIndex = r->FileIndex, keepSlot = r->RecordIndex;
    *r = record;
    r->FileIndex = keepIndex;
    r->RecordIndex = keepSlot;
    MoveUndone(*r, oldState, r->State);
    if (r->State != oldState) Bump(*r);
    return 0;
}

int TaskArray::GetNewFileIndex(int& index) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    int next = NextFreeFileIndex();
    if (next < 1) return -1;
    index = next;
    return 0;
}

// --- setters -------------------------------------------------------------------------

int TaskArray::MoveState(Record& r, int state) {
    MoveUndone(r, r.State, state);
    // A receive restarted waits at the hub for the whole file again.
    if (state == TaskWaiting || (state == TaskAtHub && r.Direction == TaskDirRecv)) r.Percent = 0;
    r.State = static_cast<uint8_t>(state);
    Bump(r);
    r.StateTime = static_cast<int32_t>(Now());
    if (state == TaskDone) r.Percent = 100;
    int result = WriteRecord(r);
    PostStateChanged(r, r.Direction);
    if (state == TaskWaiting || state == TaskAtHub || state == TaskDone) PostCounts();
    return result;
}

int TaskArray::SetTaskState(int fileIndex, int state) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    Record* r = Find(fileIndex);
    if (!r || state < TaskNone || state > kMaxTaskState) return -1;
    if (r->State == state) return 0;
    return MoveState(*r, state);
}

int TaskArray::SetTaskStateFrom(const TaskStamp& seen, const TaskMove& move, TaskStamp* moved) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    if (seen.m_db != this || seen.Empty() || move.state < TaskNone || move.state > kMaxTaskState ||
        move.length > static_cast<int64_t>(UINT32_MAX))
        return -1;
    Record* r = Find(seen.FileIndex());
    if (!r) return -1;
    FileTask renamed = r->FileTask;
    if (move.srcPath && (!renamed.SetSrcFilePath(*move.srcPath) || renamed.SrcFilePath[0] == 0)) {
        LOG_MAIN(3, "文件路径无法转换或超长[%s]", move.srcPath->c_str());
        return -1;
    }
    if (StampOf(*r) != seen) return 1;
    if (move.statusCode >= 0) r->StatusCode = static_cast<uint16_t>(move.statusCode);
    if (move.finishTime >= 0) r->FinishTime = move.finishTime;
    if (move.unsent) r->SentFlag = 0;
    if (move.compressState >= 0) r->CompressState = static_cast<uint8_t>(move.compressState);
    if (move.owe >= 0) Owe(*r, move.owe);
    if (move.length >= 0) renamed.Length = static_cast<uint32_t>(move.length);
    const bool rekeyed = move.srcPath || move.length >= 0;
    if (rekeyed) {
        UnfileKey(*r);
        r->FileTask = renamed;
        FileKey(*r);
    }
    // The same state again changes only what goes with it (held in memory, as
    // their own setters would, but for the path, length and compression state,
    // which reach the file at once).
    const bool written = rekeyed || move.compressState >= 0 || move.owe >= 0;
    const int result = r->State != move.state ? MoveState(*r, move.state) : written ? WriteRecord(*r) : 0;
    if (moved) *moved = StampOf(*r);
    return result;
}

void TaskArray::Owe(Record& record, int code) {
    if (code == 0) {
        record.OwedWord = 0;
        return;
    }
    record.OwedWord = static_cast<uint8_t>(code);
    ++record.OwedSerial;
}

int TaskArray::SettleOwed(int fileIndex, const FileTask& task, int code, int serial) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r || !SameFileTask(&r->FileTask, &task)) return -1;
    if (r->OwedWord == 0 || r->OwedWord != code || r->OwedSerial != serial) return 1;
    r->OwedWord = 0;
    const int result = WriteRecord(*r);
    PostChanged(*r, r->Direction);
    return result == 0 ? 0 : -1;
}

int TaskArray::SetStatusCode(int fileIndex, int code) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->StatusCode = static_cast<uint16_t>(code);
    r->StateTime = static_cast<int32_t>(Now());
    return 0;
}

int TaskArray::TouchTask(int fileIndex) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->StateTime = static_cast<int32_t>(Now());
    return 0;
}

int TaskArray::SetTaskSentFlag(int fileIndex, int flag) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->SentFlag = static_cast<uint8_t>(flag);
    r->StateTime = static_cast<int32_t>(Now());
    return 0;
}

int TaskArray::SetTaskSentFlagFrom(const TaskStamp& seen, int flag) {
    CAutoLock lock(m_lock);
    if (!Ready(false)) return -1;
    if (seen.m_db != this || seen.Empty()) return -1;
    Record* r = Find(seen.FileIndex());
    if (!r) return -1;
    if (StampOf(*r) != seen) return 1;
    r->SentFlag = static_cast<uint8_t>(flag);
    r->StateTime = static_cast<int32_t>(Now());
    return 0;
}

int TaskArray::SetStartTime(int fileIndex, int32_t time) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->StartTime = time;
    return WriteRecord(*r);
}

int TaskArray::SetFinishTime(int fileIndex, int32_t time) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->FinishTime = time;
    return WriteRecord(*r);
}

// Called for every block of a transfer: memory only, but for the final 100.
int TaskArray::SetPercent(int fileIndex, int percent) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    if (r->Percent == percent) return 0;
    if (percent < 0) return -1;
    r->Percent = percent;
    int result = percent == 100 ? WriteRecord(*r) : 0;
    PostChanged(*r, r->Direction);
    return result;
}

int TaskArray::SetTransSpeed(int fileIndex, int speed) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    if (r->TransSpeed == speed) return 0;
    if (speed < 0) {
        LOG_MAIN(0, "TransSpeed ERROR");
        return -1;
    }
    r->TransSpeed = speed;
    PostChanged(*r, r->Direction);
    return 0;
}

int TaskArray::SetCompressState(int fileIndex, int value) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    r->CompressState = static_cast<uint8_t>(value);
    return WriteRecord(*r);
}

int TaskArray::ChangeSrcFilePath(int fileIndex, const std::string& localPath) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    FileTask changed = r->FileTask;
    if (!changed.SetSrcFilePath(localPath) || changed.SrcFilePath[0] == 0) {
        LOG_MAIN(3, "文件路径无法转换或超长[%s]", localPath.c_str());
        return -1;
    }
    UnfileKey(*r);
    r->FileTask = changed;
    FileKey(*r);
    return WriteRecord(*r);
}

int TaskArray::ChangeLocalPath(int fileIndex, const std::string& localPath) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    Record changed = *r;
    if (!changed.SetLocalPath(localPath)) return -1;
    std::memcpy(r->LocalPath, changed.LocalPath, sizeof r->LocalPath);
    return WriteRecord(*r);
}

// --- readers -------------------------------------------------------------------------

int TaskArray::GetTask(int fileIndex, FileTaskRecord& out, TaskStamp* stamp) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    Record* r = Find(fileIndex);
    if (!r) return -1;
    out = *r;
    if (stamp) *stamp = StampOf(*r);
    return 0;
}

int TaskArray::GetSize() {
    CAutoLock lock(m_lock);
    return static_cast<int>(m_taskList.size());
}

int TaskArray::GetAt(int i, FileTaskRecord& out, TaskStamp* stamp) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    if (i < 0 || static_cast<size_t>(i) >= m_taskList.size()) return -1;
    out = *m_taskList[static_cast<size_t>(i)];
    if (stamp) *stamp = StampOf(out);
    return 0;
}

int TaskArray::GetTaskByKey(const FileTask& task, FileTaskRecord& out, TaskStamp* stamp) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    auto it = m_keyMap.find(GetFileTaskKey(task));
    if (it == m_keyMap.end()) return -1;
    out = *it->second;
    if (stamp) *stamp = StampOf(out);
    return 0;
}

int TaskArray::FindFileIndex(const FileTask& task, int& fileIndex) {
    CAutoLock lock(m_lock);
    fileIndex = -1;
    if (!Ready(true)) return -1;
    auto it = m_keyMap.find(GetFileTaskKey(task));
    if (it != m_keyMap.end()) fileIndex = it->second->FileIndex;
    return 0;
}

int TaskArray::GetUnDoneTaskSize() {
    CAutoLock lock(m_lock);
    int size = static_cast<int>(m_undoneMap.size());
    LOG_MAIN(0, "GetUnDoneTaskSize: [%d]!", size);
    return size;
}

int TaskArray::GetFirstUnDoneTask(int& recordIndex, FileTaskRecord& out, TaskStamp* stamp) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    if (m_undoneMap.empty()) return -1;
    recordIndex = m_undoneMap.begin()->first;
    out = *m_undoneMap.begin()->second;
    if (stamp) *stamp = StampOf(out);
    return 0;
}

int TaskArray::GetNextUnDoneTask(int lastRecordIndex, int& recordIndex, FileTaskRecord& out, TaskStamp* stamp) {
    CAutoLock lock(m_lock);
    LOG_MAIN(0, "GetNextUnDoneTask: LastFileIndex:[%d]!", lastRecordIndex);
    if (!Ready(true)) return -1;
    auto it = m_undoneMap.find(lastRecordIndex);
    if (it != m_undoneMap.end() && ++it != m_undoneMap.end()) {
        recordIndex = it->first;
        out = *it->second;
        if (stamp) *stamp = StampOf(out);
        return 0;
    }
    return GetFirstUnDoneTask(recordIndex, out, stamp);
}

// --- the transfer states after a reconnect ---------------------------------------------

int TaskArray::ResetTaskStates(BusyTask busy) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    LOG_MAIN(1, "开始重置文件任务状态...");
    for (Record* r : m_taskList) {
        // A send task at the hub stays there: the hub keeps it across a reconnect.
        bool reset = r->State == TaskTransferring || (m_mode == TaskDirRecv && r->State == TaskAtHub);
        // A receive whose file came whole is done by its own end, link or none.
        if (reset && busy && r->State == TaskTransferring && busy(r->FileTask)) continue;
        if (reset && r->State == TaskAtHub) r->Percent = 0;   // a restarted receive, to come whole
        if (reset) r->State = TaskWaiting;   // stays among the undone tasks
        if (r->State != TaskWaiting) continue;
        r->SentFlag = 0;
        // A new connection: what was decided from a copy read before it (a request
        // of the old link being claimed) is not for the task any more.
        Bump(*r);
        if (reset) PostStateChanged(*r, r->Direction);
        else PostChanged(*r, r->Direction);
    }
    LOG_MAIN(1, "重置文件任务状态结束");
    return 0;
}

// --- state ------------------------------------------------------------------------------

std::string TaskArray::GetFileName() {
    CAutoLock lock(m_lock);
    return m_sFileName;
}

int TaskArray::GetMode() {
    CAutoLock lock(m_lock);
    return m_mode;
}

bool TaskArray::IsInitialized() {
    CAutoLock lock(m_lock);
    return m_bInitialized != 0;
}

void TaskArray::SetClock(Clock clock) {
    CAutoLock lock(m_lock);
    m_clock = clock ? clock : &SystemClock;
}
