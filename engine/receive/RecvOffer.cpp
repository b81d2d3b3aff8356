// A file the hub offers (type 31): accepted as a waiting receive task in the
// folder its sender's path rule gives, refused, or, for a task the station already
// holds, received again when its file is gone or differs.
#include <cstdlib>
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressQueue.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"

namespace {

constexpr long kMaxRecvPathBytes = 127;   // an ordinary receive path stays below this
constexpr long kRecvPathLimitShown = 128;
constexpr int kTimeSlackSeconds = 5;

const char kHubId[] = "#HUB#";

bool FromHub(const FileTask& task) { return std::strncmp(task.SrcId, kHubId, 5) == 0; }

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
    for (const std::string& s : ids)
        if (s == id) return true;
    return false;
}

void DeleteOld(const std::string& path) {
    if (!platform::DeleteFileAt(path)) LOG_MAIN(3, "删除旧文件[%s]失败，请手工删除", path.c_str());
}

}  // namespace

// One offer, from the packet to the stored task or the answer.
class RecvOffer {
public:
    RecvOffer(CTransferContext& engine, std::span<const uint8_t> packet) : m_engine(engine) {
        std::memset(static_cast<void*>(&m_task), 0, sizeof m_task);
        m_task.Direction = TaskDirRecv;
        m_task.FileTask = PacketTask(packet.data());
    }

    int Run() {
        const FileTask& key = m_task.FileTask;
        LOG_MAIN(1, "收到文件任务包，SrcID[%s], SrcFilePath[%s],Flag[%d]", key.GetSrcId().c_str(),
                 key.GetSrcFilePath().c_str(), static_cast<int>(key.Flag));
        int fileIndex = -1;
        if (g_recvTasks.FindFileIndex(key, fileIndex) != 0) {
            LOG_MAIN(3, "查找原任务队列失败,无法添加新文件任务,文件名[%s]", key.GetSrcFilePath().c_str());
            return -1;
        }
        if (fileIndex >= 0) return OfferedAgain(fileIndex);
        return AddNew();
    }

private:
    // --- a new task --------------------------------------------------------------

    int AddNew() {
        const FileTask& key = m_task.FileTask;
        // A field without its zero is no text the hub meant; it is not stored.
        if (!TaskTextTerminated(key)) {
            LOG_MAIN(3, "收到的文件任务中文本字段缺少结束符,拒绝接收,SrcID[%s]", key.GetSrcId().c_str());
            return Refuse(StatusDestRefused);
        }
        std::string path;
        const int built = key.Flag == FileFlagUpdate || key.Flag == FileFlagNotice ? HubFolderPath(path)
                                                                                    : RulePath(path);
        if (built != 0) return -1;
        LOG_MAIN(1, "此文件任务的接收路径[%s]", path.c_str());
        if (PrepareFolder(path) != 0) return -1;

        const int32_t now = static_cast<int32_t>(m_engine.Now());
        m_task.StartTime = m_task.StateTime = m_task.CreateTime = now;
        m_task.FinishTime = 0;
        m_task.State = TaskWaiting;
        if (g_recvTasks.AddTask(m_task) != 0) return -1;
        LOG_MAIN(1, "添加新文件任务,文件名[%s]", key.GetSrcFilePath().c_str());
        m_engine.LogFileTask(key);
        return 0;   // the request follows from the receive-queue check
    }

    // Program updates and hub notices go to the hub folder from any sender.
    int HubFolderPath(std::string& path) {
        m_task.Hidden = 1;
        OfferedNames names;
        if (!CheckNames(names)) return -1;
        path = m_engine.Layout().HubDir() + "/" + names.fileName;
        return StorePath(path, static_cast<long>(sizeof m_task.LocalPath));
    }

    // Any other file: the sender must be a contact (or the hub itself), a business
    // type must be configured and list the contact; the folder comes from the rule.
    int RulePath(std::string& path) {
        const FileTask& key = m_task.FileTask;
        const bool hub = FromHub(key);
        const std::string srcId = key.GetSrcId();
        const CLinkUserInfo* user = nullptr;
        if (!hub) {
            user = m_engine.FindLinkUser(srcId);
            if (!user) {
                LOG_MAIN(3, "收到联系人[%s]的文件任务，拒绝接收，如果接收请修改参数配置", srcId.c_str());
                return Refuse(StatusDestRefused);
            }
        } else {
            m_task.Hidden = 1;
        }
        const std::string type = key.GetType();
        std::string rule;
        if (!type.empty()) {
            const CAdvnInfo* advn = m_engine.FindAdvnInfo(type);
            if (!advn) {
                LOG_MAIN(3, "收到业务类型%s的文件任务，拒绝接收，如果接收请修改参数配置", type.c_str());
                return Refuse(StatusBadBusinessType);
            }
            if (!hub && !Contains(advn->LinkUsers, srcId)) {
                LOG_MAIN(3, "收到业务类型[%s]的文件任务，联系人[%s],拒绝接收，如果接收请修改参数配置", type.c_str(),
                         srcId.c_str());
                return Refuse(StatusBadBusinessType);
            }
            // The hub's own file of a business type goes to that type's folder.
            rule = advn->RecvPath;
        } else {
            rule = hub ? m_engine.Layout().HubDir() + "/" : user->RecvPath;
        }

        const std::string folder = RuleRecvFolder(rule, key, hub ? kHubId : srcId, user, m_engine.Now());
        // An empty folder would put the file under the root.
        if (folder.empty()) {
            if (type.empty())
                LOG_MAIN(3, "目的用户配置的接收路径首字符为空,请检查连接人[%s]配置", srcId.c_str());
            else
                LOG_MAIN(3, "目的用户配置的接收路径首字符为空,请检查业务类型[%s]配置", type.c_str());
            return Refuse(StatusDestRefused);
        }
        OfferedNames names;
        if (!CheckNames(names)) return -1;
        path = JoinRecvPath(folder, names.subDir, names.fileName);
        return StorePath(path, kMaxRecvPathBytes);
    }

    // The hub's names must stay inside the folder; a ".bz2" task must be named so.
    bool CheckNames(OfferedNames& names) {
        const FileTask& key = m_task.FileTask;
        std::string why;
        if (!DecodeOfferedNames(key, names, why)) {
            LOG_MAIN(3, "收到的文件任务名称不合法(%s),拒绝接收,SrcID[%s],SrcFilePath[%s],SubDir[%s]", why.c_str(),
                     key.GetSrcId().c_str(), key.GetSrcFilePath().c_str(), key.GetSubDir().c_str());
            Refuse(StatusDestRefused);
            return false;
        }
        std::string plain;
        if ((key.Options & kOptionCompressed) && !DecompressedPath(names.fileName, plain)) {
            LOG_MAIN(3, "压缩传送的文件[%s]没有.bz2后缀,拒绝接收", names.fileName.c_str());
            Refuse(StatusDestRefused);
            return false;
        }
        return true;
    }

    // The path must leave its terminator room in the record (and, for the ordinary
    // rule, stay below the limit the system keeps for received paths).
    int StorePath(const std::string& path, long limit) {
        const long bytes = HubByteLength(path);
        if (bytes < 0 || bytes >= limit || !m_task.SetLocalPath(path)) {
            LOG_MAIN(3, "接收任务路径超过[%d]字节长度，请重新配置本地路径!",
                     static_cast<int>(limit == kMaxRecvPathBytes ? kRecvPathLimitShown : limit));
            return Refuse(StatusDestRefused);
        }
        return 0;
    }

    int PrepareFolder(const std::string& path) {
        const std::string folder = ExtractFileDir(path);
        if (platform::IsDirectory(folder)) return 0;
        if (folder.empty()) {
            LOG_MAIN(3, "接收新文件任务,但接收文件目录为空,请检查配置");
            return Refuse(StatusDestRefused);
        }
        if (MakeDirs(folder) != 0) {
            LOG_MAIN(3, "接收新文件任务,创建接收文件目录[%s]失败，请手工创建该目录", folder.c_str());
            return Refuse(StatusDestRefused);
        }
        return 0;
    }

    // --- a task already held -------------------------------------------------------

    // The offer holds whatever the task's state now, but what it does depends on
    // that state: when another thread changed the task between the read and the
    // change made from it, the offer is decided again from a fresh copy.
    int OfferedAgain(int fileIndex) {
        LOG_MAIN(1, "文件任务已经在接收队列[%s]", m_task.FileTask.GetSrcFilePath().c_str());
        for (;;) {
            if (g_recvTasks.GetTask(fileIndex, m_task, &m_seen) != 0) {
                LOG_MAIN(3, "无法获取任务信息[%s]", m_task.FileTask.GetSrcFilePath().c_str());
                return -1;
            }
            m_movedOn = false;
            const int result = Decide();
            if (!m_movedOn) return result;
        }
    }

    int Decide() {
        // A stop the hub has not been heard to read yet stands: the offer crossed it.
        if (m_task.OwedWord == StatusTerminated) return AnswerOwed();
        switch (m_task.State) {
        case TaskTransferring:
            // Its transfer runs, or has all the file and checks and publishes it;
            // that ends the task one way or the other.
            if (m_engine.m_recvQueue.HasTask(m_task.FileTask) || m_engine.m_recvCompleting.Has(m_task.FileTask)) {
                LOG_MAIN(1, "文件任务[%s]正在处理!", m_task.GetLocalPath().c_str());
                return 0;
            }
            // Complete and waiting for its decompression: that decides the task.
            if (g_compressQueue.HasTask(m_task.FileTask)) {
                LOG_MAIN(1, "原文件任务已经完成,正在解压缩[%s]", m_task.GetLocalPath().c_str());
                return 0;
            }
            break;
        case TaskDone: return RecheckDone();
        case TaskError: LOG_MAIN(1, "文件任务状态失败,重新接收数据文件"); return ReceiveAgain();
        case TaskStopped: LOG_MAIN(1, "文件任务状态被中止,重新接收数据文件"); return ReceiveAgain();
        default: break;
        }
        LOG_MAIN(1, "文件任务在其它状态时,无条件重新接收数据文件");
        return ReceiveAgain();
    }

    // Back to waiting, to be requested. What the task owed the hub is over: the
    // offer is the hub's answer to a restart's 1, and a file received again
    // replaces what a 2 reported.
    int ReceiveAgain() {
        const int index = m_task.FileIndex;
        const TaskMove again{.state = TaskWaiting, .owe = m_task.OwedWord != 0 ? 0 : -1};
        if (g_recvTasks.SetTaskStateFrom(m_seen, again) == 1) {
            m_movedOn = true;
            return 0;
        }
        // Back to waiting from elsewhere: whatever held the task before is over.
        // A waiting task offered again keeps its hold (the hub offers it again
        // after the station dropped its transfer).
        if (m_task.State != TaskWaiting) m_engine.m_recvHold.Forget(m_task.FileTask);
        g_recvTasks.SetStartTime(index, static_cast<int32_t>(m_engine.Now()));
        g_recvTasks.SetFinishTime(index, 0);
        return 0;
    }

    // A done task offered again: received again when its file is gone or differs,
    // else answered as delivered.
    int RecheckDone() {
        const std::string local = m_task.GetLocalPath();
        if (m_task.FileTask.Options & kOptionCompressed) {
            if (m_task.CompressState == CompressJobRunning) {
                LOG_MAIN(1, "原文件任务已经完成,正在解压缩[%s]", local.c_str());
                return 0;
            }
            std::string plain;
            if (m_task.CompressState == CompressJobDone) {
                if (!DecompressedPath(local, plain)) return ReceiveAgain();
                if (!Unchanged(plain, true)) return 0;
            }
        } else if (!Unchanged(local, false)) {
            return 0;
        }
        // Told only while the task is still done as read: a restart given while the
        // file was checked has said 1 since, and a 2 after it would end it.
        TaskWord word(g_recvTasks.WordLock());
        if (!StillAsRead()) {
            m_movedOn = true;
            return 0;
        }
        g_recvTasks.SetPercent(m_task.FileIndex, 100);
        if (m_task.OwedWord == StatusDelivered) PutOwedWord(m_engine, m_task);
        else m_engine.AnswerTaskStatus(m_task.FileTask, StatusDelivered);
        LOG_MAIN(1, "文件任务属性没有变化,对此任务不做处理,请检查接收目录文件[%s]是否存在!", local.c_str());
        return 0;
    }

    // The hub hears the stop again, in its place among the task's words.
    int AnswerOwed() {
        TaskWord word(g_recvTasks.WordLock());
        if (!StillAsRead()) {
            m_movedOn = true;
            return 0;
        }
        LOG_MAIN(1, "文件任务[%s]已被用户停止,主站尚未确认,不重新接收", m_task.GetLocalPath().c_str());
        PutOwedWord(m_engine, m_task);
        return 0;
    }

    bool StillAsRead() {
        FileTaskRecord now;
        TaskStamp still;
        return g_recvTasks.GetTask(m_task.FileIndex, now, &still) == 0 && still == m_seen &&
               now.OwedWord == m_task.OwedWord && now.OwedSerial == m_task.OwedSerial;
    }

    // True when the received file still matches the task; otherwise the task has
    // been set to be received again.
    bool Unchanged(const std::string& file, bool compressed) {
        const FileTask& key = m_task.FileTask;
        const std::string local = m_task.GetLocalPath();
        const platform::FileInfo info = platform::GetFileInfo(file);
        if (!info.exists) {
            LOG_MAIN(1, "原文件任务已经完成,但接收目录下没有文件，将重新接收[%s]", file.c_str());
            ReceiveAgain();
            return false;
        }
        if (info.directory) {
            LOG_MAIN(3, "待接收文件[%s]的文件目录中，有一个同名子目录，请手工删除该目录", file.c_str());
            ReceiveAgain();
            LOG_MAIN(1, "文件任务已完成，但新任务的目录属性不同,重新接收数据文件");
            return false;
        }
        if (!compressed && info.size != key.Length) {
            LOG_MAIN(1, "删除旧文件[%s]--长度不同,文件长度[%d],文件任务包文件长度[%d]", file.c_str(),
                     static_cast<int>(info.size), static_cast<int>(key.Length));
            DeleteOld(local);
            ReceiveAgain();
            LOG_MAIN(1, "文件任务已完成，但新任务的文件长度不同,重新接收数据文件");
            return false;
        }
        if (key.Crc32 != 0) {
            // 0 when the file cannot be read: the CRC32 of no task that carries one.
            const uint32_t crc = WholeFileCrc(file).value_or(0);
            LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", file.c_str(), crc);
            if (crc == key.Crc32) return true;
            if (compressed)
                LOG_MAIN(1, "添加任务需压缩,CRC32校验和不同，接收文件中的校验和[0x%x]与任务中的校验和[0x%x]不同,将重新接收文件!",
                         crc, key.Crc32);
            else
                LOG_MAIN(1, "添加任务无压缩,CRC32校验和不同，接收文件中的校验和[0x%x]与任务中的校验和[0x%x]不同,将重新接收文件[%s]!",
                         crc, key.Crc32, local.c_str());
            ReceiveAgain();   // the old file stays until the new copy replaces it
            return false;
        }
        if (std::llabs(static_cast<long long>(info.mtime) - key.time) <= kTimeSlackSeconds) return true;
        LOG_MAIN(1, "删除旧文件[%s]--时间不同,文件时间[%d],文件任务包文件时间[%d]", file.c_str(),
                 static_cast<int>(info.mtime), key.time);
        DeleteOld(local);
        if (compressed) DeleteOld(file);
        ReceiveAgain();
        LOG_MAIN(1, "文件任务已完成，但新任务的文件时间不同,重新接收数据文件");
        return false;
    }

    int Refuse(int code) {
        m_engine.AnswerTaskStatus(m_task.FileTask, code);
        return -1;
    }

    CTransferContext& m_engine;
    FileTaskRecord m_task;
    TaskStamp m_seen;        // a known task as read
    bool m_movedOn = false;  // it changed before the offer's change could be made
};

int CTransferContext::OnFileTaskPacket(std::span<const uint8_t> packet) {
    if (packet.size() < sizeof(FileTaskPacket)) return -1;
    return RecvOffer(*this, packet).Run();
}
