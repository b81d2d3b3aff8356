// One file of a send folder becomes its send task or tasks: the checks that refuse
// a file, its CRC32 taken while nobody writes it, and the task for the contact or
// for each contact linked to the business type.
#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/ScanEntries.h"
#include "engine/send/ScanSchedule.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"
#include "platform/OpenWriters.h"

namespace {

bool IsBz2Name(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".bz2") == 0;
}

int32_t Seconds(const platform::FileStamp& stamp) {
    int64_t s = stamp.mtimeNs / 1000000000;
    if (stamp.mtimeNs < 0 && stamp.mtimeNs % 1000000000 != 0) --s;
    return static_cast<int32_t>(s);
}

// The refusals that need no reading of the file. path's byte length in the hub's
// code page must leave room for ".bz2" when the file is compressed.
bool PathAccepted(const std::string& path, bool compress) {
    const long bytes = HubByteLength(path);
    if (bytes < 0) {
        LOG_MAIN(3, "文件名[%s]含有主站编码不能表示的字符,请修改文件名!", path.c_str());
        return false;
    }
    if (bytes >= kSendPathFieldBytes || (!compress && bytes > kMaxPlainPathBytes)) {
        LOG_MAIN(3, "文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", path.c_str(),
                 static_cast<int>(kSendPathFieldBytes));
        return false;
    }
    if (compress && bytes > kMaxCompressedPathBytes) {
        LOG_MAIN(3, "压缩后文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", path.c_str(),
                 static_cast<int>(kSendPathFieldBytes));
        return false;
    }
    return true;
}

bool SizeAccepted(int64_t size) {
    if (size <= kMaxSendFileSize) return true;
    LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
    return false;
}

// The file's CRC32 and the size and time it had while it was read. A file still
// open for writing, or changed while being read, is left for a later scan: a task
// made now would describe a file that no longer exists once the writer is done.
// calculator: a test's, or null for the standard one.
bool ReadSettledFile(const std::string& path, FileCrc32* calculator, uint32_t& crc, platform::FileStamp& stamp) {
    stamp = platform::GetFileStamp(path);
    if (!stamp.exists) {
        LOG_MAIN(1, "文件[%s]不存在", path.c_str());
        return false;
    }
    if (!SizeAccepted(stamp.size)) return false;
    if (platform::FindOpenWriter(path) == platform::WriterState::Open) {
        LOG_MAIN(1, "文件[%s]正在写入,暂不发送", path.c_str());
        return false;
    }
    const std::optional<uint32_t> value = WholeFileCrc(path, calculator);
    if (!value) {
        LOG_MAIN(3, "计算文件[%s]的CRC32校验值失败,暂不发送", path.c_str());
        return false;
    }
    if (platform::GetFileStamp(path) != stamp) {
        LOG_MAIN(1, "文件[%s]正在写入,暂不发送", path.c_str());
        return false;
    }
    crc = *value;
    return true;
}

void LogModificationTime(int32_t time) {
    time_t t = time;
    struct tm local {};
    localtime_r(&t, &local);
    LOG_MAIN(1, "发送的文件修改时间日期为[%02d:%02d:%02d:%02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

bool AddOne(FileTaskRecord record, const std::string& destId, const std::string& path) {
    if (record.FileTask.SetDestId(destId) && g_sendTasks.AddTask(record) == 0) return true;
    LOG_MAIN(3, "无法增加文件任务[%s]", path.c_str());
    return false;
}

// A business type's file goes to each linked contact; a group send ties the tasks
// together by one number. False when no number could be had: the file is then
// tried again at the next scan.
bool AddGroupTasks(FileTaskRecord& record, const CAdvnInfo& advn, const std::string& path) {
    if (!record.FileTask.SetType(advn.AdvnName)) {
        LOG_MAIN(3, "无法增加文件任务[%s]", path.c_str());
        return false;
    }
    if (advn.MultSend) {
        record.FileTask.Options |= kOptionGroupSend;
        int groupIndex = 0;
        if (g_sendTasks.GetNewFileIndex(groupIndex) != 0) {
            LOG_MAIN(3, "任务队列未初始化，请重启程序!");
            return false;
        }
        record.GroupIndex = groupIndex;
    } else {
        record.FileTask.Options &= ~kOptionGroupSend;
    }
    const size_t count = std::min(advn.LinkUsers.size(), static_cast<size_t>(std::max(advn.LinkUserCount, 0)));
    for (size_t i = 0; i < count; ++i) AddOne(record, advn.LinkUsers[i], path);
    return true;
}

}  // namespace

void CTransferContext::AddSendTask(const std::string& path, int index, int isContact, int rootLength,
                                   const std::string& okFlag, int date) {
    const size_t records = isContact ? m_linkUsers.size() : m_advnWork.size();
    if (index < 0 || static_cast<size_t>(index) >= records) return;
    const CLinkUserInfo* user = isContact ? &m_linkUsers[index] : nullptr;
    const CAdvnInfo* advn = isContact ? nullptr : &m_advnWork[index];

    const platform::FileInfo info = platform::GetFileInfo(path);
    if (!info.exists) {
        LOG_MAIN(1, "文件[%s]不存在", path.c_str());
        return;
    }
    if (info.directory) {
        LOG_MAIN(3, "[%s]是一个目录", path.c_str());
        return;
    }
    if (!IsSendableKind(path)) return;
    const bool compress = (isContact ? user->Compress : advn->Compress) && !IsBz2Name(path);
    if (!PathAccepted(path, compress)) return;
    if (advn && (advn->LinkUserCount <= 0 || advn->LinkUsers.empty())) {
        // Taking the flag with no one to send to would lose the file unseen.
        LOG_MAIN(3, "业务类型[%s]没有连接人,文件[%s]不发送", advn->AdvnName.c_str(), path.c_str());
        return;
    }

    uint32_t crc = 0;
    platform::FileStamp stamp;
    if (!ReadSettledFile(path, m_scanCrc, crc, stamp)) return;
    LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", path.c_str(), crc);

    FileTaskRecord record;
    record.Direction = TaskDirSend;
    record.State = TaskWaiting;
    FileTask& task = record.FileTask;
    task.SetSrcId(m_config.USERID);   // an unusable id leaves it empty: AddTask refuses that
    task.Options = compress ? kOptionCompressed : 0;
    task.Length = task.FileSize = static_cast<uint32_t>(stamp.size);
    task.time = Seconds(stamp);
    task.Crc32 = crc;
    LogModificationTime(task.time);

    const std::string folder = ExtractFileDir(path);
    const int cut = std::max(rootLength, 0);
    task.SetSubDir(folder.size() > static_cast<size_t>(cut) ? folder.substr(static_cast<size_t>(cut)) : "");
    task.SetSrcFilePath(path);
    task.Date = date != 0 ? date : LocalYmd(ScanNow());

    if (user) AddOne(record, user->UserID, path);
    else if (!AddGroupTasks(record, *advn, path)) return;
    if (!okFlag.empty()) DeleteFileWithLog(okFlag, "ok标志文件");
}
