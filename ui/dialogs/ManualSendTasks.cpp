#include "dialogs/ManualSendTasks.h"

#include <ctime>
#include <utility>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/config/LinkUserInfo.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/ScanEntries.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"

namespace {

int32_t Seconds(int64_t ns) {
    int64_t s = ns / 1000000000;
    if (ns < 0 && ns % 1000000000 != 0) --s;
    return static_cast<int32_t>(s);
}

void LogModificationTime(time_t mtime) {
    struct tm local {};
    localtime_r(&mtime, &local);
    LOG_MAIN(1, "发送的文件修改时间日期为[%02d:%02d:%02d:%02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

ManualSendTasks::ManualSendTasks(std::vector<std::string> files) : m_files(std::move(files)) {}

void ManualSendTasks::RefuseFile(const std::string& path, SendRefusal why) {
    m_refused.insert(path);
    m_report.Refuse(path, why);
}

std::vector<FileToRead> ManualSendTasks::CheckFiles() {
    std::vector<FileToRead> files;
    std::set<std::string> seen;
    for (const std::string& path : m_files) {
        if (!seen.insert(path).second || !CheckFile(path)) continue;
        files.push_back({path, static_cast<uint64_t>(platform::GetFileInfo(path).size)});
    }
    return files;
}

// What does not depend on the recipient is decided once a file, so a file sent to
// ten contacts is refused, and logged, once. The size is known before the file is
// read: a file too large to send is not read through for its checksum.
bool ManualSendTasks::CheckFile(const std::string& path) {
    const platform::FileInfo info = platform::GetFileInfo(path);
    if (!info.exists) {
        LOG_MAIN(1, "文件[%s]不存在", path.c_str());
        RefuseFile(path, SendRefusal::kMissing);
        return false;
    }
    if (info.directory) {
        LOG_MAIN(3, "[%s]是一个目录", path.c_str());
        RefuseFile(path, SendRefusal::kFolder);
        return false;
    }
    // The path travels in the task's 128-byte field of the hub's code page.
    const long bytes = HubByteLength(path);
    if (bytes < 0) {
        LOG_MAIN(3, "文件名[%s]含有主站编码不能表示的字符,请修改文件名!", path.c_str());
        RefuseFile(path, SendRefusal::kPathUnencodable);
        return false;
    }
    if (bytes > kMaxPlainPathBytes) {
        LOG_MAIN(3, "文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", path.c_str(),
                 static_cast<int>(kSendPathFieldBytes));
        RefuseFile(path, SendRefusal::kPathTooLong);
        return false;
    }
    if (info.size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        RefuseFile(path, SendRefusal::kTooLarge);
        return false;
    }
    return true;
}

void ManualSendTasks::SetChecksums(FileChecksums checksums) {
    m_checksums = std::move(checksums);
    for (const auto& [path, sum] : m_checksums)
        if (!Refused(path)) CheckRead(path, sum);
    // A file chosen but never read has no checksum either.
    for (const std::string& path : m_files)
        if (!Refused(path) && m_checksums.count(path) == 0) CheckRead(path, FileChecksum{});
}

// A task carries the size and time the checksum was read at: a file that moved
// on since would be sent with a checksum of bytes it no longer holds, and the
// receiver would refuse it in the end.
bool ManualSendTasks::CheckRead(const std::string& path, const FileChecksum& sum) {
    using Outcome = FileChecksum::Outcome;
    if (sum.outcome == Outcome::kUnreadable && !platform::PathExists(path)) {
        LOG_MAIN(1, "文件[%s]不存在", path.c_str());
        RefuseFile(path, SendRefusal::kMissing);
        return false;
    }
    if (sum.outcome == Outcome::kUnreadable) {
        LOG_MAIN(3, "计算文件[%s]的CRC32校验值失败", path.c_str());
        RefuseFile(path, SendRefusal::kUnreadable);
        return false;
    }
    if (sum.outcome == Outcome::kChanged || platform::GetFileStamp(path) != sum.stamp) {
        LOG_MAIN(3, "文件[%s]在读取时被修改,没有添加发送任务", path.c_str());
        RefuseFile(path, SendRefusal::kChanged);
        return false;
    }
    if (sum.stamp.size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        RefuseFile(path, SendRefusal::kTooLarge);
        return false;
    }
    return true;
}

bool ManualSendTasks::AddForContact(const CLinkUserInfo& contact, const std::string& type, bool compress,
                                    bool groupSend) {
    for (const std::string& path : m_files) {
        if (Refused(path)) continue;
        if (AddFile(path, contact, type, compress, groupSend) == Next::kStop) return false;
    }
    return true;
}

// By business type a group send keeps the type's compression; to chosen contacts
// a group send goes uncompressed.
ManualSendTasks::Next ManualSendTasks::AddFile(const std::string& path, const CLinkUserInfo& contact,
                                               const std::string& type, bool compress, bool groupSend) {
    const bool byType = !type.empty();
    unsigned options = compress ? kOptionCompressed : 0;
    if (groupSend) {
        options |= kOptionGroupSend;
        if (!byType) options &= ~kOptionCompressed;
    }
    // Compressed, ".bz2" is added to the path.
    if ((options & kOptionCompressed) && HubByteLength(path) > kMaxCompressedPathBytes) {
        if (m_compressedTooLong.insert(path).second)
            LOG_MAIN(3, "压缩后文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", path.c_str(),
                     static_cast<int>(kSendPathFieldBytes));
        m_report.Refuse(path, SendRefusal::kCompressedPathTooLong, contact.UserID);
        return Next::kFile;
    }
    const FileChecksum& sum = m_checksums.at(path);
    LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", path.c_str(), static_cast<unsigned>(sum.crc));
    const int32_t mtime = Seconds(sum.stamp.mtimeNs);
    LogModificationTime(mtime);

    FileTaskRecord record;
    if (groupSend) {
        if (!TakeGroupNumber()) return Next::kStop;
        record.GroupIndex = m_groupIndex;
    }
    FileTask& task = record.FileTask;
    task.Date = g_context.TodayDate();
    task.Length = task.FileSize = static_cast<uint32_t>(sum.stamp.size);
    task.time = mtime;
    task.Crc32 = sum.crc;
    task.Options = options;
    record.State = TaskWaiting;
    record.Direction = TaskDirSend;
    const bool built = task.SetSrcId(g_context.m_config.USERID) && task.SetDestId(contact.UserID) &&
                       task.SetSrcFilePath(path) && (!byType || task.SetType(type));
    if (built && g_sendTasks.AddTask(record) == 0) {
        m_report.TaskAdded();
        return Next::kFile;
    }
    LOG_MAIN(byType ? 1 : 3, "无法增加任务[%s]!", path.c_str());
    m_report.Refuse(path, SendRefusal::kNotAdded, contact.UserID);
    return Next::kFile;
}

bool ManualSendTasks::TakeGroupNumber() {
    if (m_groupIndex > 0) return true;
    if (g_sendTasks.GetNewFileIndex(m_groupIndex) == 0) return true;
    m_groupIndex = 0;
    LOG_MAIN(3, "任务队列未初始化，请重起程序!");
    m_report.Stop(QStringLiteral("任务队列未初始化，请重起程序!"));
    return false;
}
