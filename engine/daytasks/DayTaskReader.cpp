/*
 * Opens a day database read-only, counts the whole 652-byte slots after the 8-byte header, checks
 * the stored version, and then reads single slots on demand. A slot counts only when
 * TaskArray::StoredRecordFault finds nothing wrong with it. Until Open returns kOpened with a
 * version that matches, m_count stays 0 and every Read fails.
 */
#include "engine/daytasks/DayTaskReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/daytasks/DayTaskFile.h"
#include "engine/daytasks/TaskArray.h"

DayTaskReader::OpenResult DayTaskReader::Open(const std::string& name) {
    m_count = 0;
    if (name.empty()) return kMissing;
    if (!m_file.OpenForReading(name)) return m_file.OpenFoundNoFile() ? kMissing : kOpenFailed;
    int64_t size = 0;
    if (!m_file.Size(size)) return kUnreadable;
    if (size == 0) return kEmpty;
    // Example: size 8 + 3 * 652 + 100 gives 3 slots; the partial tail is ignored, and a file
    // shorter than the header gives 0.
    const int64_t whole = std::max<int64_t>(0, (size - kDayTaskHeaderSize) / kDayTaskRecordSize);
    // A header-only or truncated file opens with no slots and its version unchecked.
    if (whole == 0) return kOpened;
    int32_t version = 0;   // little-endian, as the records (FileTask.h)
    size_t got = 0;
    if (!m_file.ReadAt(0, &version, sizeof version, got) || got != sizeof version) return kUnreadable;
    if (version != kDayTaskFileVersion) return kWrongVersion;
    m_count = static_cast<int>(std::min<int64_t>(whole, INT_MAX));
    return kOpened;
}

bool DayTaskReader::Read(int slot, FileTaskRecord& out, const char** fault) const {
    const char* why = nullptr;
    FileTaskRecord record;
    size_t got = 0;
    if (slot < 0 || slot >= m_count || !m_file.ReadAt(DayTaskSlotOffset(slot), &record, sizeof record, got) ||
        got != sizeof record) {
        why = "读任务文件失败!";
    } else {
        why = TaskArray::StoredRecordFault(record);
    }
    if (fault) *fault = why;
    if (why) return false;
    // The index comes from the slot read, not from the stored bytes.
    record.RecordIndex = slot;
    out = record;
    return true;
}
