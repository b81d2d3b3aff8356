#pragma once
// The file of a day task database, and nothing of what the database keeps in
// memory: its name, its layout and the writes of one record. The database's
// memory side and its loading both write through here, so the file's layout is
// known in one place.
//
// Layout: int32 version (kDayTaskFileVersion), int32 last FileIndex handed out,
// then record i at 8 + i * 652. Failures are logged with the name the caller
// passes, and the functions return 0 or -1.
#include <cstdint>
#include <ctime>
#include <string>

#include "engine/daytasks/FileTask.h"

namespace platform {
class RecordFile;
}

constexpr int32_t kDayTaskFileVersion = 20110112;
constexpr int64_t kDayTaskHeaderSize = 8;
constexpr int64_t kDayTaskRecordSize = static_cast<int64_t>(sizeof(FileTaskRecord));

// Where record slot `slot` starts.
inline int64_t DayTaskSlotOffset(int64_t slot) { return kDayTaskHeaderSize + slot * kDayTaskRecordSize; }

// "send" or "recv" (direction TaskDirRecv) and the date of `now` in folder; empty
// when there is no folder.
std::string DayTaskFileName(const std::string& folder, int direction, time_t now);

// The version and lastFileIndex at the file's start; name is what a failure logs.
int WriteDayTaskHeader(platform::RecordFile& file, const std::string& name, int32_t lastFileIndex);

// A new record goes to its own slot, 8 + RecordIndex * 652, wherever the file
// ends, behind a fresh header, and is forced to the disk.
int AppendDayTaskRecord(const std::string& name, int32_t lastFileIndex, const FileTaskRecord& record);

// An update in place of the record's slot, left to the system's cache.
int WriteDayTaskRecord(const std::string& name, const FileTaskRecord& record);
