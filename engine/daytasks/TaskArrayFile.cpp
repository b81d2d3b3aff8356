// The day task database and its file together: loading today's file (and what
// is done with a damaged one), the day change, the compression update and the
// backup. The file's layout and the record writes are in DayTaskFile.cpp.
#include <algorithm>
#include <cstring>

#include "engine/Logger.h"
#include "engine/daytasks/DayTaskFile.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "platform/RecordFile.h"

namespace {

constexpr int kChunkRecords = 1024;   // records per read or write when whole files move
constexpr int kFaultLinesShown = 10;  // a file full of garbage must not flood the log

int32_t LoadLe32(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

bool SameText(const char* a, const char* b, size_t size) { return strncmp(a, b, size) == 0; }

}  // namespace

// --- file names and days ----------------------------------------------------------------

std::string TaskArray::GetTodayFileName() { return DayTaskFileName(m_folder(), m_nameMode, Now()); }

int TaskArray::IsExpired(int date) {
    struct tm day {};
    day.tm_year = date / 10000 - 1900;
    day.tm_mon = date / 100 % 100 - 1;
    day.tm_mday = date % 100;
    day.tm_isdst = -1;
    time_t midnight = mktime(&day);
    if (midnight == static_cast<time_t>(-1)) return 1;
    return (Now() - midnight) / 86400 >= 7 ? 1 : 0;
}

// --- loading --------------------------------------------------------------------------------

int TaskArray::Init(int mode) {
    CAutoLock lock(m_lock);
    m_nameMode = static_cast<uint8_t>(mode);
    LOG_MAIN(1, "开始初始化文件任务库.....");
    ClearIndexes();
    m_changes.clear();   // the tasks loaded get numbers above every one handed out before
    m_nextRecordIndex = 0;
    m_sFileName = GetTodayFileName();
    m_mode = static_cast<uint8_t>(mode);
    if (m_sFileName.empty()) {
        LOG_MAIN(4, "初始化任务库,打开文件任务库文件失败[%s]", m_sFileName.c_str());
        return -1;
    }
    if (!platform::PathExists(m_sFileName)) return CreateFile();

    platform::RecordFile file;
    if (!file.Open(m_sFileName, false)) {
        LOG_MAIN(4, "初始化任务库,打开文件任务库文件失败[%s]", m_sFileName.c_str());
        return -1;
    }
    int64_t size = 0;
    if (!file.Size(size)) {
        LOG_MAIN(4, "初始化任务库,读取文件任务库大小信息失败[%s]", m_sFileName.c_str());
        return -1;
    }
    return LoadFile(file, size);
}

int TaskArray::CreateFile() {
    platform::RecordFile file;
    if (!file.Open(m_sFileName, true)) {
        LOG_MAIN(4, "初始化任务库,打开文件任务库文件失败[%s]", m_sFileName.c_str());
        return -1;
    }
    if (WriteDayTaskHeader(file, m_sFileName, m_lastFileIndex) != 0) return -1;
    file.Sync();
    file.Close();
    m_bInitialized = 1;
    LOG_MAIN(1, "结束初始化文件任务库!");
    return 0;
}

int TaskArray::LoadFile(platform::RecordFile& file, int64_t size) {
    if (size < kHeaderSize) {
        LOG_MAIN(1, "初始化任务库,任务库版本信息无效，重写版本信息[%s]", m_sFileName.c_str());
        if (WriteDayTaskHeader(file, m_sFileName, m_lastFileIndex) != 0) return -1;
        file.Sync();
        file.Close();
        m_bInitialized = 1;
        LOG_MAIN(1, "结束初始化文件任务库!");
        return 0;
    }
    int64_t whole = (size - kHeaderSize) / kDayTaskRecordSize;
    int64_t tail = (size - kHeaderSize) % kDayTaskRecordSize;
    int count = static_cast<int>(std::min<int64_t>(whole, INT32_MAX - 1));

    unsigned char header[8];
    size_t got = 0;
    if (!file.ReadAt(0, header, sizeof header, got) || got != sizeof header) {
        LOG_MAIN(4, "初始化任务库,读任务库文件版本信息失败[%s]", m_sFileName.c_str());
        return -1;
    }
    // Records of another version may be laid out differently: the file is left
    // as it is for the user to move aside.
    if (count >= 1 && LoadLe32(header) != kVersion) {
        LOG_MAIN(4, "读任务库文件版本信息无效[%s],请删除该历史文件任务库后再重启程序", m_sFileName.c_str());
        return -1;
    }
    LoadRecords(file, count, LoadLe32(header + 4));
    if (tail != 0) {
        LOG_MAIN(3, "初始化任务库,任务库文件末尾有%d字节不完整的任务记录,已忽略[%s]", static_cast<int>(tail),
                 m_sFileName.c_str());
    }
    m_nextRecordIndex = count;
    if (count == 0 && WriteDayTaskHeader(file, m_sFileName, m_lastFileIndex) != 0) return -1;
    file.Close();
    m_bInitialized = 1;
    LOG_MAIN(1, "结束初始化文件任务库!");
    return 0;
}

// Loads every record that can be trusted. A damaged record is skipped (it keeps
// its slot, so nothing new is written over it); one whose FileIndex is below 1 or
// already taken gets a new number, since a duplicate would shadow another task.
void TaskArray::LoadRecords(platform::RecordFile& file, int count, int32_t headerIndex) {
    std::vector<unsigned char> chunk(static_cast<size_t>(kChunkRecords * kDayTaskRecordSize));
    std::vector<Record> renumber;
    Record record;
    int32_t maxIndex = 0;
    int skipped = 0;
    for (int first = 0; first < count; first += kChunkRecords) {
        int inChunk = std::min(kChunkRecords, count - first);
        size_t want = static_cast<size_t>(inChunk * kDayTaskRecordSize), got = 0;
        if (!file.ReadAt(DayTaskSlotOffset(first), chunk.data(), want, got) || got != want) {
            // Whatever could not be read keeps its slots; the rest of the file loads.
            LOG_MAIN(4, "初始化任务库,读任务库文件任务[%d]信息失败[%s]", first, m_sFileName.c_str());
            inChunk = static_cast<int>(got / kDayTaskRecordSize);
        }
        for (int k = 0; k < inChunk; ++k) {
            int slot = first + k;
            std::memcpy(static_cast<void*>(&record), chunk.data() + k * kDayTaskRecordSize, sizeof record);
            if (const char* fault = StoredRecordFault(record)) {
                if (++skipped <= kFaultLinesShown) {
                    LOG_MAIN(3, "初始化任务库,第[%d]条任务记录无效(%s),已跳过[%s]", slot, fault, m_sFileName.c_str());
                }
                continue;
            }
            record.RecordIndex = slot;
            if (record.FileIndex < 1 || m_taskMap.count(record.FileIndex)) {
                renumber.push_back(record);
                continue;
            }
            maxIndex = std::max(maxIndex, static_cast<int32_t>(record.FileIndex));
            Admit(record);
        }
    }
    if (skipped > 0) {
        LOG_MAIN(3, "初始化任务库,共跳过[%d]条无效任务记录,其余任务已载入[%s]", skipped, m_sFileName.c_str());
    }
    Renumber(file, renumber, maxIndex, headerIndex);
}

const char* TaskArray::StoredRecordFault(const FileTaskRecord& record) {
    if (record.State > kMaxTaskState) return "任务状态无效";
    return TaskFault(record);
}

// The load-time state changes (not written back): after a restart every
// unfinished send task is announced to the hub again.
void TaskArray::Admit(Record& record) {
    if (m_mode == TaskDirSend) {
        if (record.State == TaskTransferring || record.State == TaskAtHub) record.State = TaskWaiting;
        if (record.State == TaskWaiting) record.SentFlag = 0;
    }
    Insert(record);
}

void TaskArray::Renumber(platform::RecordFile& file, std::vector<Record>& renumber, int32_t maxIndex,
                         int32_t headerIndex) {
    m_lastFileIndex = headerIndex;
    bool headerFixed = headerIndex < std::max<int32_t>(maxIndex, 1);
    if (headerFixed) {
        m_lastFileIndex = std::max<int32_t>(maxIndex, 1);
        LOG_MAIN(3, "初始化任务库,任务库索引信息[%d]无效,改为[%d][%s]", headerIndex, m_lastFileIndex,
                 m_sFileName.c_str());
    }
    std::vector<Record> repaired;
    for (Record& record : renumber) {
        int32_t old = record.FileIndex;
        int fresh = NextFreeFileIndex();
        if (fresh < 1) break;
        record.FileIndex = fresh;
        LOG_MAIN(3, "初始化任务库,第[%d]条任务记录的任务编号[%d]无效或重复,改为[%d][%s]",
                 static_cast<int>(record.RecordIndex), old, fresh, m_sFileName.c_str());
        repaired.push_back(record);
        Admit(record);
    }
    if (!renumber.empty()) {
        std::sort(m_taskList.begin(), m_taskList.end(),
                  [](const Record* a, const Record* b) { return a->RecordIndex < b->RecordIndex; });
    }
    if (!headerFixed && repaired.empty()) return;
    // The new numbers are stored at once, so the tasks keep them across restarts.
    bool ok = WriteDayTaskHeader(file, m_sFileName, m_lastFileIndex) == 0;
    for (const Record& record : repaired) {
        ok = ok && file.WriteAt(DayTaskSlotOffset(record.RecordIndex), &record, sizeof record);
    }
    if (!ok || !file.Sync()) LOG_MAIN(3, "更新任务信息，任务写入任务库失败[%s]", m_sFileName.c_str());
}

// --- the day change --------------------------------------------------------------------------

int TaskArray::CarryOver() {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    std::string name = GetTodayFileName();
    if (name.empty()) return -1;
    // Already on that day's file: carrying into it would only drop today's
    // finished records from it.
    if (name == m_sFileName) return 0;

    std::vector<Record> copies;
    for (const Record* r : m_taskList) {
        // A finished task that still owes the hub a word goes along until it is heard.
        const bool carried = IsUnDoneState(r->State) || r->OwedWord != 0;
        if (!carried || ValidateTask(*r) != 0 || IsExpired(r->FileTask.Date)) continue;
        copies.push_back(*r);
    }
    // A file of the new date may already exist (the clock was set back across
    // midnight and forward again): it holds a day's tasks, so it is kept aside
    // under a backup name rather than deleted.
    if (platform::PathExists(name)) {
        std::string aside = BackupName(name);
        if (!platform::MoveFileTo(name, aside, false)) {
            LOG_MAIN(1, "跨日操作，因新文件任务库存在，无法删除该文件任务库[%s]", name.c_str());
            return -1;
        }
        LOG_MAIN(3, "跨日操作，新日期的文件任务库[%s]已存在，已改名为[%s]", name.c_str(), aside.c_str());
    }
    if (WriteCarriedFile(name, copies) != 0) return -1;

    ClearIndexes();
    for (size_t j = 0; j < copies.size(); ++j) {
        copies[j].RecordIndex = static_cast<int32_t>(j);
        Insert(copies[j], true);
    }
    m_nextRecordIndex = static_cast<int32_t>(copies.size());
    m_sFileName = name;
    return 0;
}

// The records go to the new file as they were (their stored RecordIndex is the
// old position; loading sets it from the slot), followed by a sync, so a crash
// leaves at worst a shorter file of whole records.
int TaskArray::WriteCarriedFile(const std::string& name, const std::vector<Record>& copies) {
    platform::RecordFile file;
    if (!file.Open(name, true)) {
        LOG_MAIN(3, "添加文件任务到[%s]失败", name.c_str());
        return -1;
    }
    if (WriteDayTaskHeader(file, m_sFileName, m_lastFileIndex) != 0) return -1;
    for (size_t first = 0; first < copies.size(); first += kChunkRecords) {
        size_t n = std::min(copies.size() - first, static_cast<size_t>(kChunkRecords));
        if (!file.WriteAt(DayTaskSlotOffset(static_cast<int64_t>(first)), &copies[first], n * sizeof(Record))) {
            LOG_MAIN(3, "跨日处理,任务写入新任务库失败[%s]！", name.c_str());
            return -1;
        }
    }
    if (!file.Sync() || !file.Close()) {
        LOG_MAIN(3, "跨日处理,任务写入新任务库失败[%s]！", name.c_str());
        return -1;
    }
    return 0;
}

// --- compression ---------------------------------------------------------------------------

bool TaskArray::MatchesCompressed(const Record& record, const FileTask& task, int groupIndex) {
    const FileTask& t = record.FileTask;
    if (t.Crc32 != task.Crc32 || t.time != task.time || t.Length != task.Length || t.Date != task.Date ||
        t.Flag != task.Flag || !(t.Options & kOptionCompressed))
        return false;
    if (!SameText(t.SrcFilePath, task.SrcFilePath, sizeof t.SrcFilePath) ||
        !SameText(t.SrcId, task.SrcId, sizeof t.SrcId) || !SameText(t.type, task.type, sizeof t.type) ||
        !SameText(t.SubDir, task.SubDir, sizeof t.SubDir))
        return false;
    // One compression serves every task of a group send.
    if (t.Options & kOptionGroupSend) return groupIndex < 1 || groupIndex == record.GroupIndex;
    return SameText(t.DestID, task.DestID, sizeof t.DestID);
}

int TaskArray::UpdateCompressedTask(const FileTask& task, int groupIndex, const FileTask& compressedTask,
                                    int compressState) {
    CAutoLock lock(m_lock);
    if (!Ready(true)) return -1;
    if (m_undoneMap.empty() || m_sFileName.empty()) return -1;
    platform::RecordFile file;
    if (!file.Open(m_sFileName, false)) {
        LOG_MAIN(3, "更新压缩信息，打开任务库[%s]失败", m_sFileName.c_str());
        return -1;
    }
    int matches = 0;
    for (auto& [slot, r] : m_undoneMap) {
        if (!MatchesCompressed(*r, task, groupIndex)) continue;
        UnfileKey(*r);
        std::memcpy(r->FileTask.SrcFilePath, compressedTask.SrcFilePath, sizeof r->FileTask.SrcFilePath);
        r->CompressState = static_cast<uint8_t>(compressState);
        r->FileTask.Length = compressedTask.Length;
        FileKey(*r);
        if (!file.WriteAt(DayTaskSlotOffset(slot), r, sizeof *r)) {
            LOG_MAIN(3, "更新压缩信息，写入任务库[%s]失败!", m_sFileName.c_str());
            return -1;
        }
        PostChanged(*r, r->Direction);
        ++matches;
    }
    file.Close();
    if (matches == 0) {
        LOG_MAIN(3, "压缩文件[%s]后，无法重置文件[%s]任务中的属性，此文件任务可能被删除!",
                 task.GetSrcFilePath().c_str(), compressedTask.GetSrcFilePath().c_str());
        return -1;
    }
    return 0;
}

// --- backup ----------------------------------------------------------------------------------

// name + ".bak" + the time as HHMMSS, the backup name the clean-up knows; a
// counter is added in the rare case that name is taken within the same second.
std::string TaskArray::BackupName(const std::string& name) {
    time_t now = Now();
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[16];
    strftime(stamp, sizeof stamp, "%H%M%S", &local);
    std::string aside = name + ".bak" + stamp;
    for (int n = 1; platform::PathExists(aside); ++n) aside = name + ".bak" + stamp + "-" + std::to_string(n);
    return aside;
}

int TaskArray::BackupFile() {
    CAutoLock lock(m_lock);
    m_bInitialized = 0;
    m_sFileName = GetTodayFileName();
    if (m_sFileName.empty() || !platform::PathExists(m_sFileName)) return 0;
    if (!platform::MoveFileTo(m_sFileName, BackupName(m_sFileName), false)) {
        LOG_MAIN(3, "备份文件任务库失败[%s]", m_sFileName.c_str());
        return -1;
    }
    return 0;
}
