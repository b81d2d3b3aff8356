/*
 * Builds the dated name of a day task database and writes its fixed layout through
 * platform::RecordFile: the eight-byte header and single records at their slots. Appending a
 * record rewrites the header and forces the file to the disk, while an update writes only the
 * record's slot and leaves it to the cache. Each write function opens and closes the file itself,
 * so no handle is kept between calls.
 */
#include "engine/daytasks/DayTaskFile.h"

#include "engine/Logger.h"
#include "platform/RecordFile.h"

std::string DayTaskFileName(const std::string& folder, int direction, time_t now) {
    if (folder.empty()) return std::string();
    struct tm local {};
    // The date is the local one, so the name changes at local midnight, not at UTC midnight.
    localtime_r(&now, &local);
    char date[16];
    strftime(date, sizeof date, "%Y%m%d", &local);
    // Any direction other than TaskDirRecv gives "send"; the date is eight digits yyyymmdd, so a
    // name is folder, "/recv" or "/send", then those digits.
    return folder + (direction == TaskDirRecv ? "/recv" : "/send") + date;
}

int WriteDayTaskHeader(platform::RecordFile& file, const std::string& name, int32_t lastFileIndex) {
    const int32_t version = kDayTaskFileVersion;
    // Both header fields are four bytes in host order, at offsets 0 and 4, ahead of slot 0 at
    // offset 8.
    if (!file.WriteAt(0, &version, 4)) {
        LOG_MAIN(4, "初始化任务库,写入任务库版本信息失败[%s]", name.c_str());
        return -1;
    }
    if (!file.WriteAt(4, &lastFileIndex, 4)) {
        LOG_MAIN(4, "初始化任务库,写入任务库索引信息失败[%s]", name.c_str());
        return -1;
    }
    return 0;
}

// A partial tail left by a crash is overwritten, and a record whose append failed
// keeps its slot free for its next write.
int AppendDayTaskRecord(const std::string& name, int32_t lastFileIndex, const FileTaskRecord& record) {
    platform::RecordFile file;
    if (!file.Open(name, false)) {
        LOG_MAIN(3, "新增任务，打开文件任务库失败[%s]", name.c_str());
        return -1;
    }
    // The header goes first on every append so the stored last FileIndex follows the new record;
    // if it fails, the record is not written.
    if (WriteDayTaskHeader(file, name, lastFileIndex) != 0) return -1;
    // The || chain stops at the first failure, so a failed write skips Sync and Close; success
    // needs all three.
    if (!file.WriteAt(DayTaskSlotOffset(record.RecordIndex), &record, sizeof record) || !file.Sync() ||
        !file.Close()) {
        LOG_MAIN(3, "新增任务，写入任务信息失败[%s]", name.c_str());
        return -1;
    }
    return 0;
}

int WriteDayTaskRecord(const std::string& name, const FileTaskRecord& record) {
    platform::RecordFile file;
    if (!file.Open(name, false)) {
        LOG_MAIN(3, "更新任务信息，打开文件任务库失败[%s]", name.c_str());
        return -1;
    }
    // A record never stored (-1) has no slot; -1 would give offset 8 - 652, before the header.
    if (record.RecordIndex < 0) {
        LOG_MAIN(3, "更新任务信息，设置任务偏移信息失败[%s]", name.c_str());
        return -1;
    }
    if (!file.WriteAt(DayTaskSlotOffset(record.RecordIndex), &record, sizeof record) || !file.Close()) {
        LOG_MAIN(3, "更新任务信息，任务写入任务库失败[%s]", name.c_str());
        return -1;
    }
    return 0;
}
