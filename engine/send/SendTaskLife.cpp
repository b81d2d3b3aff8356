// A send task from waiting to the hub: compressed first when wanted, announced,
// requested by the hub, cut into blocks by the send-data thread, and dropped when
// a transfer falls silent.
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"

namespace {

constexpr time_t kReannounceSeconds = 900;
// Announcements are a second apart at least.
constexpr uint32_t kSendStepMs = 1000;

}  // namespace

// --- the send-queue check --------------------------------------------------------

int CTransferContext::CheckSendQue() {
    LOG_MAIN(0, "Enter CheckSendQue");
    if (!m_loggedOn.Get() || g_sendTasks.GetUnDoneTaskSize() == 0) return 0;
    const time_t now = Now();
    const uint32_t tick = platform::GetTickCount();
    if (m_lastSendStep && TickDiff(tick, *m_lastSendStep) < kSendStepMs) return 0;

    int recordIndex = -1;
    FileTaskRecord task;
    TaskStamp seen;
    const int found = m_sendCursor == -1 ? g_sendTasks.GetFirstUnDoneTask(recordIndex, task, &seen)
                                         : g_sendTasks.GetNextUnDoneTask(m_sendCursor, recordIndex, task, &seen);
    if (found != 0) {
        m_sendCursor = -1;
        return 0;
    }
    m_sendCursor = recordIndex;
    const FileTask& key = task.FileTask;
    if (key.GetSrcId() != m_config.USERID) {
        LOG_MAIN(4, "发送任务源发送方[%s]不是本方小站号[%s]，请删除发送文件任务库,并重起程序!", key.GetSrcId().c_str(),
                 m_config.USERID.c_str());
        return -1;
    }

    if (task.State == TaskWaiting && !task.SentFlag) {
        if ((key.Options & kOptionCompressed) && task.CompressState != CompressJobDone) {
            QueueCompression(task);
            return 0;
        }
        // From the read to the 31 in the word queue, no change of the task and its
        // word (a stop's 18) comes between: the task is read again under the word
        // lock and announced only as it was when the check decided.
        TaskWord word(g_sendTasks.WordLock());
        if (!StillAsSeen(task.FileIndex, seen)) return 0;
        const FileTaskPacket packet = MakeFileTaskPacket<FileTaskPacket>(PKT_FILE_TASK, kFileTaskFlags, key);
        m_words.Put(&packet, sizeof packet);
        if (!DestIsHub(key))
            LOG_MAIN(1, "发送文件任务:接收人[%s],文件名[%s]", key.GetDestId().c_str(), key.GetSrcFilePath().c_str());
        // Marked announced only as the task was when read: a stop and restart
        // meanwhile told the hub 18 after this, and the task must go out again. A
        // word the link never carried is announced again after the next connect
        // (TaskArray::ResetTaskStates).
        g_sendTasks.SetTaskSentFlagFrom(seen, 1);
        m_lastSendStep = tick;
        g_sendTasks.SetStartTime(task.FileIndex, static_cast<int32_t>(now));
        g_sendTasks.SetFinishTime(task.FileIndex, 0);
        return 0;
    }

    const bool undone = task.State >= TaskWaiting && task.State <= TaskAtHub;
    if (task.SentFlag && undone && now - task.StateTime >= kReannounceSeconds) {
        // In its place among the task's words: a stop read after it is heard after it.
        TaskWord word(g_sendTasks.WordLock());
        if (!StillAsSeen(task.FileIndex, seen)) return 0;
        ResendFileTask(task);
        g_sendTasks.TouchTask(task.FileIndex);
    }
    return 0;
}

bool CTransferContext::StillAsSeen(int fileIndex, const TaskStamp& seen) {
    FileTaskRecord current;
    TaskStamp still;
    return g_sendTasks.GetTask(fileIndex, current, &still) == 0 && still == seen;
}

// The task waits while its file is compressed; the worker then points it at the
// ".bz2" file, which a later step announces.
void CTransferContext::QueueCompression(const FileTaskRecord& task) {
    const std::string source = task.FileTask.GetSrcFilePath();
    if (g_compressQueue.Contains(source)) return;
    CCompressElmt job;
    job.m_origin = CompressOriginTask;
    job.m_kind = CompressKindCompress;
    job.m_task = task;
    job.m_sInputPath = source;
    job.m_sOutputPath = source + ".bz2";
    job.m_fileTime = task.FileTask.time;
    job.m_status = CompressJobWaiting;
    job.m_workerSlot = -1;
    job.m_pOwner = this;
    job.m_runFlag = 1;
    if (g_compressQueue.AddCompressTask(job) != 0) {
        LOG_MAIN(3, "无法加入压缩队列[%s]", source.c_str());
        return;
    }
    if (m_hCompressStartEvent) m_hCompressStartEvent->Set();
}

// --- the hub's file request ------------------------------------------------------

// One request, from the packet to the answer.
class FileRequestHandler {
public:
    FileRequestHandler(CTransferContext& engine, std::span<const uint8_t> packet)
        : m_engine(engine), m_offset(PacketOffset(packet.data())) {
        m_task.FileTask = PacketTask(packet.data());
        m_task.Direction = TaskDirSend;
        m_key = m_task.FileTask;
        m_hub = DestIsHub(m_key);
        m_path = m_key.GetSrcFilePath();
    }

    void Run() {
        if (m_hub)
            LOG_MAIN(1, "主站申请文件");
        else
            LOG_MAIN(1, "主站申请文件[%s]", m_path.c_str());
        int fileIndex = -1;
        if (g_sendTasks.FindFileIndex(m_key, fileIndex) != 0 || fileIndex < 0) {
            LOG_MAIN(1, "主站申请文件任务报文,文件任务不存在");
            m_engine.LogFileTask(m_key);
            m_engine.AnswerTaskStatus(m_key, StatusFailedTask);
            return;
        }
        if (g_sendTasks.GetTask(fileIndex, m_task, &m_seen) != 0) {
            if (m_hub)
                LOG_MAIN(1, "无法取得发送队列信息");
            else
                LOG_MAIN(3, "无法取得发送队列信息[%s]", m_path.c_str());
            m_task.FileIndex = fileIndex;   // the checks go on with the packet's task
        }
        if (!Admissible() || !FileUnchanged()) return;
        Open();
    }

private:
    // A stopped or deleted task, or one the send queue cannot take now.
    bool Admissible() {
        if (m_task.State == TaskStopped) {
            LOG_MAIN(1, "主站申请文件任务报文,文件任务已经停止[%s]", m_path.c_str());
            AnswerStopped();
            return false;
        }
        if (m_task.State == TaskDeleted) {
            LOG_MAIN(1, "主站申请文件任务报文,文件任务已经删除[%s]", m_path.c_str());
            m_engine.AnswerTaskStatus(m_key, StatusFailedTask);
            return false;
        }
        // No answer: the hub asks again later.
        if (m_engine.m_sendQueue.IsFull()) {
            LOG_MAIN(1, "主站申请文件,但当前发送任务队列已满!");
            return false;
        }
        if (m_engine.m_sendQueue.HasTask(m_key)) {
            LOG_MAIN(1, "主站申请文件,申请的文件已经在队列中!");
            return false;
        }
        return true;
    }

    // The file as the task describes it, and the offset within it.
    bool FileUnchanged() {
        const platform::FileInfo info = platform::GetFileInfo(m_path);
        // A folder under the task's name cannot be read as its file either.
        if (!info.exists || info.directory) {
            LOG_MAIN(1, "无法取得发送文件属性!");
            return Fail(StatusSrcFileMissing);
        }
        if (info.mtime != m_key.time) {
            if (m_hub)
                LOG_MAIN(1, "待发送的文件已经被修改!");
            else
                LOG_MAIN(3, "待发送的文件[%s]已经被修改!发送文件任务终止", m_path.c_str());
            return Fail(StatusSrcFileChanged);
        }
        if (info.size != m_key.Length) {
            if (m_hub)
                LOG_MAIN(1, "待发送的文件已经被修改!");
            else
                LOG_MAIN(3, "待发送的文件[%s]已经被修改,长度[%d]!发送文件任务终止", m_path.c_str(),
                         static_cast<int>(info.size));
            return Fail(StatusSrcFileChanged);
        }
        if (m_offset > info.size) {
            if (m_hub)
                LOG_MAIN(1, "主站申请文件任务报文,申请文件的起始位置[%d]大于文件长度[%d]", static_cast<int>(m_offset),
                         static_cast<int>(info.size));
            else
                LOG_MAIN(1, "主站申请文件任务报文,申请文件[%s]的起始位置[%d]大于文件长度[%d]", m_path.c_str(),
                         static_cast<int>(m_offset), static_cast<int>(info.size));
            MoveAndAnswer(TaskError, -1, StatusFailedTask);
            return false;
        }
        return true;
    }

    bool Fail(int code) {
        MoveAndAnswer(TaskError, code, code);
        return false;
    }

    // The hub hears 18, in its place among the task's words: the stop's own word
    // when it still owes it (and that is settled as any owed word), else an answer.
    void AnswerStopped() {
        TaskWord word(g_sendTasks.WordLock());
        FileTaskRecord now;
        if (m_seen.Empty() || g_sendTasks.GetTask(m_task.FileIndex, now) != 0 || now.State != TaskStopped) {
            m_engine.AnswerTaskStatus(m_key, StatusTerminated);
            return;
        }
        g_sendTasks.SetStatusCode(now.FileIndex, StatusTerminated);
        if (now.OwedWord == StatusTerminated) PutOwedWord(m_engine, now);
        else m_engine.AnswerTaskStatus(m_key, StatusTerminated);
    }

    // The move and its answer go out together (TaskArray::WordLock).
    void MoveAndAnswer(int state, int code, int answer) {
        TaskWord word(g_sendTasks.WordLock());
        if (Move(state, code)) m_engine.AnswerTaskStatus(m_key, answer);
    }

    // The user may stop, restart or delete the task on the window's thread while
    // the request is handled: a change is made only while the task is as it was
    // read, so theirs is never overwritten (their command answers the hub itself).
    // Without a record read there is nothing of the station's to change; the hub
    // still hears why its request fails.
    bool Move(int state, int code = -1) {
        if (m_seen.Empty()) return true;
        return g_sendTasks.SetTaskStateFrom(m_seen, TaskMove{.state = state, .statusCode = code}) == 0;
    }

    // The file opens in the send queue out of the send-data thread's sight; the
    // transfer starts only when the claim of the task as it was read succeeds.
    void Open() {
        FileQueueEntry entry;
        entry.record = m_task;
        entry.localPath = m_path;
        entry.doneOffset = m_offset;
        entry.claim = m_seen;
        if (m_engine.m_sendQueue.AddTask(entry) != 0) {
            if (m_hub)
                LOG_MAIN(1, "主站申请文件,无法加入发送队列中");
            else
                LOG_MAIN(1, "主站申请文件,无法加入发送队列中[%s]", m_path.c_str());
            return;
        }
        TaskStamp claim;
        if (m_seen.Empty() || g_sendTasks.SetTaskStateFrom(m_seen, TaskTransferring, &claim) != 0) {
            m_engine.m_sendQueue.RemoveTask(m_key, m_seen);
            LOG_MAIN(1, "文件任务[%s]的状态已经改变,不再发送文件", m_path.c_str());
            return;
        }
        // Taken out since the claim: whoever did so changed the task after it (a
        // command), or a new connection resets it.
        if (m_engine.m_sendQueue.Activate(m_key, claim) != 0) {
            LOG_MAIN(1, "文件任务[%s]的状态已经改变,不再发送文件", m_path.c_str());
            return;
        }
        if (m_hub)
            LOG_MAIN(1, "主站申请文件成功");
        else
            LOG_MAIN(1, "主站申请文件[%s]成功", m_path.c_str());
    }

    CTransferContext& m_engine;
    FileTaskRecord m_task;
    TaskStamp m_seen;   // the task as read; empty when it could not be read
    FileTask m_key;
    const uint32_t m_offset;
    bool m_hub = false;
    std::string m_path;
};

void CTransferContext::OnHubFileRequest(std::span<const uint8_t> packet) {
    if (packet.size() < sizeof(FileRequestPacket)) return;
    FileRequestHandler(*this, packet).Run();
}

// --- silent transfers ------------------------------------------------------------

// Each transfer moves its task only from the stamp its claim left: a task the
// user or the hub has changed since keeps that change. The silent entry goes
// either way; nothing would send or write through it again.
int CTransferContext::RemoveTimedOutTasks(uint32_t now) {
    // Signed: a block handled by another thread since now was read is no silence.
    const auto silent = [now](const FileQueueEntry& entry) {
        return static_cast<int32_t>(TickDiff(now, entry.activityTick)) > static_cast<int32_t>(kSilenceSeconds) * 1000;
    };
    // A receive task goes back to waiting: the receive-queue check asks for the rest
    // of the file, from what the temporary file already holds.
    for (int i = m_recvQueue.GetCount() - 1; i >= 0; --i) {
        FileQueueEntry entry;
        if (m_recvQueue.GetAt(i, entry) != 0 || !silent(entry)) continue;
        g_recvTasks.SetTaskStateFrom(entry.claim, TaskMove{.state = TaskWaiting, .unsent = true});
        if (m_recvQueue.RemoveTask(entry.record.FileTask, entry.claim) != 0)
            LOG_MAIN(3, "删除超时接收任务失败[%s]", entry.localPath.c_str());
        LOG_MAIN(3, "删除超时接收任务[%s]", entry.localPath.c_str());
        LOG_MAIN(1, "删除超时接收任务[%s]ret=%d", entry.localPath.c_str(), m_recvQueue.GetCount());
    }
    // A send task ends: the hub has stopped asking for its blocks.
    for (int i = m_sendQueue.GetCount() - 1; i >= 0; --i) {
        FileQueueEntry entry;
        if (m_sendQueue.GetAt(i, entry) != 0 || !silent(entry)) continue;
        g_sendTasks.SetTaskStateFrom(entry.claim, TaskError);
        if (m_sendQueue.RemoveTask(entry.record.FileTask, entry.claim) != 0)
            LOG_MAIN(3, "删除超时发送任务失败[%s]", entry.localPath.c_str());
        LOG_MAIN(3, "删除超时发送任务[%s]", entry.localPath.c_str());
        LOG_MAIN(1, "删除超时发送任务[%s]ret=%d", entry.localPath.c_str(), m_sendQueue.GetCount());
    }
    return 0;
}
