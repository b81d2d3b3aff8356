#include "dialogs/ManualSendTasks.h"

#include <ctime>
#include <set>
#include <utility>

#include "dialogs/DialogKit.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/config/LinkUserInfo.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/ScanEntries.h"
#include "platform/FileSystem.h"

namespace {

void LogModificationTime(time_t mtime) {
    struct tm local {};
    localtime_r(&mtime, &local);
    LOG_MAIN(1, "发送的文件修改时间日期为[%02d:%02d:%02d:%02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

ManualSendTasks::ManualSendTasks(QWidget* boxParent, std::vector<std::string> files)
    : m_boxParent(boxParent), m_files(std::move(files)) {}

std::vector<FileToRead> ManualSendTasks::FilesToRead() const {
    std::vector<FileToRead> files;
    std::set<std::string> seen;
    for (const std::string& path : m_files) {
        const platform::FileInfo info = platform::GetFileInfo(path);
        if (!info.exists || info.directory || info.size > kMaxSendFileSize || !seen.insert(path).second) continue;
        files.push_back({path, static_cast<uint64_t>(info.size)});
    }
    return files;
}

bool ManualSendTasks::AddForContact(const CLinkUserInfo& contact, const std::string& type, bool compress,
                                    bool groupSend) {
    for (const std::string& path : m_files)
        if (AddFile(path, contact, type, compress, groupSend) == Next::kStop) return false;
    return true;
}

// By business type the path is checked before the size, with the compression bit
// as the business type says; to chosen contacts it is checked last, after a group
// send has cleared that bit (a group send to chosen contacts goes uncompressed).
ManualSendTasks::Next ManualSendTasks::AddFile(const std::string& path, const CLinkUserInfo& contact,
                                               const std::string& type, bool compress, bool groupSend) {
    const bool byType = !type.empty();
    const platform::FileInfo info = platform::GetFileInfo(path);
    if (!info.exists) {
        LOG_MAIN(1, "文件[%s]不存在", path.c_str());
        m_allSucceeded = false;
        return Next::kFile;
    }
    if (info.directory) {
        LOG_MAIN(3, "[%s]是一个目录", path.c_str());
        m_allSucceeded = false;
        return Next::kFile;
    }
    unsigned options = compress ? kOptionCompressed : 0;
    if (byType && !PathFits(path, options)) return Next::kStop;
    // The size is known before the file is read: a file too large to send is not
    // read through for its checksum.
    if (info.size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        return Next::kFile;
    }
    // A file that cannot be read whole has no checksum: a task with none would be
    // taken by the receiver without any check.
    const auto sum = m_checksums.find(path);
    if (sum == m_checksums.end() || !sum->second) {
        LOG_MAIN(3, "计算文件[%s]的CRC32校验值失败", path.c_str());
        m_allSucceeded = false;
        return Next::kFile;
    }
    const uint32_t crc = *sum->second;
    LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", path.c_str(), static_cast<unsigned>(crc));
    LogModificationTime(info.mtime);

    FileTaskRecord record;
    if (groupSend) {
        options |= kOptionGroupSend;
        if (!byType) options &= ~kOptionCompressed;
        if (!TakeGroupNumber()) return Next::kStop;
        record.GroupIndex = m_groupIndex;
    }
    if (!byType && !PathFits(path, options)) return Next::kStop;

    FileTask& task = record.FileTask;
    task.Date = g_context.TodayDate();
    task.Length = task.FileSize = static_cast<uint32_t>(info.size);
    task.time = static_cast<int32_t>(info.mtime);
    task.Crc32 = crc;
    task.Options = options;
    record.State = TaskWaiting;
    record.Direction = TaskDirSend;
    const bool built = task.SetSrcId(g_context.m_config.USERID) && task.SetDestId(contact.UserID) &&
                       task.SetSrcFilePath(path) && (!byType || task.SetType(type));
    if (!built || g_sendTasks.AddTask(record) != 0) LOG_MAIN(byType ? 1 : 3, "无法增加任务[%s]!", path.c_str());
    return Next::kFile;
}

// The path travels in the task's 128-byte field of the hub's code page and must
// leave room for ".bz2" when the file goes compressed.
bool ManualSendTasks::PathFits(const std::string& path, unsigned options) {
    const long bytes = dialogs::PathBytesOrRefuse(m_boxParent, path);
    if (bytes < 0) return false;
    const long limit = (options & kOptionCompressed) ? kMaxCompressedPathBytes : kMaxPlainPathBytes;
    if (bytes <= limit) return true;
    LOG_MAIN(3, "文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", path.c_str(),
             static_cast<int>(kSendPathFieldBytes));
    return false;
}

bool ManualSendTasks::TakeGroupNumber() {
    if (m_groupIndex > 0) return true;
    if (g_sendTasks.GetNewFileIndex(m_groupIndex) == 0) return true;
    m_groupIndex = 0;
    LOG_MAIN(3, "任务队列未初始化，请重起程序!");
    return false;
}
