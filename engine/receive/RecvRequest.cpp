// The receive-queue check and the file request: a waiting receive task gets its
// temporary file opened in the receive queue (continuing what an earlier attempt
// wrote) and the hub is asked for the data from there.
#include "engine/receive/RecvRequest.h"

#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"

namespace {
// Requests are a second apart at least.
constexpr uint32_t kRecvStepMs = 1000;
}  // namespace

platform::TestSeam<const FileTask&> g_requestClaimedSeam;

int CTransferContext::CheckRecvQue() {
    if (!m_loggedOn.Get() || g_recvTasks.GetUnDoneTaskSize() == 0) return 0;
    const uint32_t now = platform::GetTickCount();
    if ((m_lastRecvStep && TickDiff(now, *m_lastRecvStep) < kRecvStepMs) || m_recvQueue.IsFull()) return 0;
    m_recvHold.Prune([](const FileTask& key) {
        FileTaskRecord stored;
        return g_recvTasks.GetTaskByKey(key, stored) == 0 ? static_cast<int>(stored.State) : static_cast<int>(TaskNone);
    });

    int recordIndex = -1;
    FileTaskRecord task;
    TaskStamp seen;
    const int found = m_recvCursor == -1 ? g_recvTasks.GetFirstUnDoneTask(recordIndex, task, &seen)
                                         : g_recvTasks.GetNextUnDoneTask(m_recvCursor, recordIndex, task, &seen);
    if (found != 0) {
        m_recvCursor = -1;
        return 0;
    }
    m_recvCursor = recordIndex;
    if (task.FileTask.GetDestId() != m_config.USERID) {
        LOG_MAIN(4, "接收任务源目的方[%s]不是本方小站号[%s]，请删除接收文件任务库,重启程序!",
                 task.FileTask.GetDestId().c_str(), m_config.USERID.c_str());
        return -1;
    }
    if (task.State != TaskWaiting || m_recvHold.Held(task.FileTask, now)) return 0;
    // A complete ".bz2" whose decompression is queued or running is decided by it; a
    // reconnect that set the task back to waiting must not fetch it again meanwhile.
    if ((task.FileTask.Options & kOptionCompressed) && g_compressQueue.HasTask(task.FileTask)) return 0;
    // So is a file handed over whole and being checked and published.
    if (m_recvCompleting.HandedOver(task.FileTask)) return 0;
    const int result = RequestFile(task.FileIndex);
    if (result == 0) m_lastRecvStep = now;
    // Only as read: a task the user stopped meanwhile stays stopped.
    else if (result == -1) g_recvTasks.SetTaskStateFrom(seen, TaskError);
    return 0;
}

// One request, from the stored task to the type-35 packet. The user may stop the
// task on the window's thread at any moment while it is prepared, so every state
// change here is made only while the task is as it was read; a task that has
// moved on gets no request, no answer and no queue entry.
class RecvRequest {
public:
    RecvRequest(CTransferContext& engine, int fileIndex) : m_engine(engine), m_fileIndex(fileIndex) {}

    // 0 asked; -1 not readable or refused; -2 no entry, or moved on (RequestFile).
    int Run() {
        if (g_recvTasks.GetTask(m_fileIndex, m_task, &m_seen) != 0) return -1;
        if (m_task.State != TaskWaiting) return MovedOn();
        const std::string local = m_task.GetLocalPath();
        if (!PlaceReady(local)) return -1;
        uint32_t offset = 0;
        if (!OpenEntry(local, offset)) return -2;
        return ClaimAndAsk(local, offset);
    }

private:
    // The receive folder is there, made if need be, and the task has a local path;
    // otherwise the task is refused with the hub told.
    bool PlaceReady(const std::string& local) {
        const std::string folder = ExtractFileDir(local);
        if (!platform::IsDirectory(folder)) {
            if (folder.empty()) {
                LOG_MAIN(3, "向主站发送文件申请报文,但接收文件目录为空,请检查配置");
                return Refuse(StatusDestRefused);
            }
            if (MakeDirs(folder) != 0) {
                LOG_MAIN(3, "向主站发送文件申请报文,创建接收文件目录[%s]失败，请手工创建该目录", folder.c_str());
                return Refuse(StatusDestRefused);
            }
        }
        if (local.empty()) {
            LOG_MAIN(3, "向主站发送文件申请报文,发送文件请求报文时,接收路径为空");
            return Refuse(StatusFailedTask);
        }
        return true;
    }

    // The transfer's pending entry, its temporary file open, and the offset the
    // data is asked from: where an earlier attempt stopped, or 0 when what it left
    // is longer than the file.
    bool OpenEntry(const std::string& local, uint32_t& offset) {
        // What the temporary file's name holds now (a partial file, another version's,
        // a folder, or anything planted there) is dealt with as the queue opens it.
        FileQueueEntry entry;
        entry.record = m_task;
        entry.localPath = RecvTempPath(local);
        entry.claim = m_seen;
        if (m_engine.m_recvQueue.AddTask(entry) != 0) {
            Fail(StatusFailedTask);
            return false;
        }
        offset = entry.doneOffset;
        if (offset <= m_task.FileTask.Length) return true;
        LOG_MAIN(1, "发送的文件任务申请报文中的起始位置[%d]大于文件大小[%d],从新开始接收文件", static_cast<int>(offset),
                 static_cast<int>(m_task.FileTask.Length));
        // The file and the entry's count start again together; blocks from 0
        // would otherwise be refused as out of place.
        if (m_engine.m_recvQueue.RestartRecvFile(m_task.FileTask) != 0) {
            m_engine.m_recvQueue.RemoveTask(m_task.FileTask, m_seen);
            return false;
        }
        offset = 0;
        return true;
    }

    // Claimed only now that the entry exists, and the entry is the data thread's
    // only once claimed: a stop before the claim makes it fail and the entry is
    // taken out here; a stop after it takes the entry out itself. The claim
    // and the request go out together: a stop's 18 comes before the claim or
    // after the request, never between them.
    int ClaimAndAsk(const std::string& local, uint32_t offset) {
        TaskWord word(g_recvTasks.WordLock());
        TaskStamp claim;
        if (g_recvTasks.SetTaskStateFrom(m_seen, TaskTransferring, &claim) != 0) {
            m_engine.m_recvQueue.RemoveTask(m_task.FileTask, m_seen);
            return MovedOn();
        }
        g_requestClaimedSeam.Call(m_task.FileTask);
        if (m_engine.m_recvQueue.Activate(m_task.FileTask, claim) != 0) return EntryGone(local, claim);
        Ask(local, offset);
        return 0;
    }

    // The entry went without a change of the task (the queues cleared for the
    // link's end or a new connect): nothing else would move the task on, so it
    // waits again, unless that change came meanwhile.
    int EntryGone(const std::string& local, const TaskStamp& claim) {
        if (g_recvTasks.SetTaskStateFrom(claim, TaskWaiting) != 0) return MovedOn();
        LOG_MAIN(1, "文件任务[%s]的接收文件已被关闭,等待重新申请", local.c_str());
        return -2;
    }

    // The request (35) for the data from offset, into the word queue. A request
    // the link never carries leaves the transfer silent: its link's end, or the
    // silence, sends the task back to waiting.
    void Ask(const std::string& local, uint32_t offset) {
        FileRequestPacket request =
            MakeFileTaskPacket<FileRequestPacket>(PKT_FILE_REQUEST, kFileTaskFlags, m_task.FileTask);
        request.offset = offset;
        m_engine.m_words.Put(&request, sizeof request);
        LOG_MAIN(1, "成功发送文件申请包,文件名[%s]始位置[%d]", local.c_str(), static_cast<int>(offset));
    }

    // The task refused: false, for PlaceReady.
    bool Refuse(int code) {
        Fail(code);
        return false;
    }

    // The task ends in error with code, and the hub hears of it, only while it is
    // still waiting.
    void Fail(int code) {
        m_engine.MoveAndAnswer(g_recvTasks, m_seen, TaskMove{.state = TaskError, .statusCode = code}, m_task.FileTask,
                               code);
    }

    int MovedOn() {
        LOG_MAIN(1, "文件任务[%s]的状态已经改变,不再申请文件", m_task.GetLocalPath().c_str());
        return -2;
    }

    CTransferContext& m_engine;
    const int m_fileIndex;
    FileTaskRecord m_task;
    TaskStamp m_seen;
};

int CTransferContext::RequestFile(int fileIndex) { return RecvRequest(*this, fileIndex).Run(); }
