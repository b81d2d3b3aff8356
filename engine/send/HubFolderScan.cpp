// The hub folder: files the station sends to the hub itself ("#HUB#"), each marked
// by a ".ok" flag. They carry no CRC32 and are never compressed.
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/ScanEntries.h"
#include "engine/send/ScanSchedule.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kHubId = "#HUB#";

// Whether the file a hub flag marks can be sent; false after a log line. A refused file only skips its own flag: one bad name must not hold back every
// other file of the folder at every scan.
bool HubFileAccepted(const std::string& file, platform::FileInfo& info) {
    if (!FileExists(file)) {
        LOG_MAIN(1, "文件[%s]的OK标志存在，但是源文件不存在", file.c_str());
        return false;
    }
    info = platform::GetFileInfo(file);
    if (!info.exists) {
        LOG_MAIN(1, "文件[%s]不存在", file.c_str());
        return false;
    }
    if (info.directory) {
        LOG_MAIN(3, "[%s]是一个目录", file.c_str());
        return false;
    }
    if (!IsSendableKind(file)) return false;
    const long bytes = HubByteLength(file);
    if (bytes < 0) {
        LOG_MAIN(3, "文件名[%s]含有主站编码不能表示的字符,请修改文件名!", file.c_str());
        return false;
    }
    if (bytes >= kSendPathFieldBytes) {
        LOG_MAIN(3, "文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", file.c_str(),
                 static_cast<int>(kSendPathFieldBytes));
        return false;
    }
    // The task's lengths are 32 bits: a larger file would be announced with a
    // wrapped length.
    if (info.size > kMaxSendFileSize) {
        LOG_MAIN(3, "发送的文件大小超过2G，最大不能超过2G");
        return false;
    }
    return true;
}

// The flags of one hub folder. tree: the running mode that scans sub-folders too
// (checks m_running between flags, keeps the tasks in sight, logs each flag).
// False when the walk stopped because the engine is stopping.
bool ScanHubFlags(CTransferContext& context, const std::string& folder, bool tree) {
    for (const platform::DirEntry& entry : SortedEntries(folder)) {
        if (tree && !context.m_running.Get()) return false;
        if (entry.directory || !IsOkFlagName(entry.name)) continue;
        const std::string flag = platform::JoinPath(folder, entry.name);
        const std::string file = FlaggedFile(flag);
        platform::FileInfo info;
        if (!HubFileAccepted(file, info)) continue;

        FileTaskRecord record;
        record.Direction = TaskDirSend;
        record.State = TaskWaiting;
        record.Hidden = tree ? 0 : 1;
        FileTask& task = record.FileTask;
        task.Length = task.FileSize = static_cast<uint32_t>(info.size);
        task.time = static_cast<int32_t>(info.mtime);
        task.SetSrcFilePath(file);
        task.SetSrcId(context.m_config.USERID);
        task.SetDestId(kHubId);
        task.Date = LocalYmd(context.ScanNow());
        if (g_sendTasks.AddTask(record) != 0) LOG_MAIN(tree ? 1 : 3, "无法增加文件任务[%s]", file.c_str());
        if (tree) LOG_MAIN(1, "增加文件任务[%s]", file.c_str());
        DeleteFileWithLog(flag, "ok标志文件");
    }
    return true;
}

}  // namespace

void CTransferContext::ScanHubFolder() { ScanHubFlags(*this, Layout().HubDir(), false); }

void CTransferContext::ScanHubFolderTree() { ScanHubFolderLevel(Layout().HubDir()); }

void CTransferContext::ScanHubFolderLevel(const std::string& folder) {
    if (!ScanHubFlags(*this, folder, true)) return;
    for (const platform::DirEntry& entry : SortedEntries(folder)) {
        if (!m_running.Get()) return;
        if (entry.directory) ScanHubFolderLevel(platform::JoinPath(folder, entry.name));
    }
}
