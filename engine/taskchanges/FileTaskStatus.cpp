// The hub's status of a task applied to the station's own send or receive task.
// What each status does is a table per direction; statuses 2, 12 and 17 of a send
// task add steps of their own.
#include <cstdio>
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/FileTaskPackets.h"

namespace {

constexpr int kNone = -1;

// What a status does to a task of one direction. A rule without a state is a dash:
// nothing is done for that direction.
struct StatusRule {
    int record = kNone;      // status code recorded
    int state = kNone;       // new task state
    bool remove = false;     // the task leaves its file queue
    int answer = kNone;      // status answered to the hub
    const char* text = nullptr;       // "..., 接收人[%s],文件名称[%s]" / "..., 发送人[%s],..."
    const char* hubText = nullptr;    // the short form of a task exchanged with the hub
};

struct StatusRow {
    StatusRule send;
    StatusRule recv;
};

// Indexed by status 0..18. The send rules of 12 and 17 give their log text and mark
// the direction as acted on; what they do depends on the source file (Reannounce).
const StatusRow kStatusTable[kMaxTaskStatusCode + 1] = {
    /* 0 */ {},
    /* 1 */ {{1, TaskAtHub, false, kNone, nullptr, nullptr}, {}},
    /* 2 */ {{2, TaskDone, false, 3, "文件已经传送到目的用户，接收人[%s],文件名称[%s]", "文件已经传送到目的用户"}, {}},
    /* 3 */ {{3, TaskDone, false, kNone, "发送文件任务完成，接收人[%s],文件名称[%s]", "发送文件任务完成"},
             {3, TaskDone, false, kNone, "接收文件任务完成，发送人[%s],文件名称[%s]", "接收文件任务完成"}},
    /* 4 */ {{5, TaskError, true, kNone, "发送文件任务失败，接收人[%s],文件名称[%s]", "发送文件任务失败"},
             {5, TaskError, true, kNone, "接收文件任务失败，发送人[%s],文件名称[%s]", "接收文件任务失败"}},
    /* 5 */ {{5, TaskError, true, 4, "发送文件任务失败，接收人[%s],文件名称[%s]", "发送文件任务失败"},
             {5, TaskError, true, 4, "接收文件任务失败，发送人[%s],文件名称[%s]", "接收文件任务失败"}},
    /* 6 */ {},
    /* 7 */ {{7, TaskError, true, kNone, "发送文件任务被主站拒绝，接收人[%s],文件名称[%s]", "发送文件任务被主站拒绝"},
             {7, TaskError, true, kNone, "接收文件任务被主站拒绝，发送人[%s],文件名称[%s]", "接收文件任务被主站拒绝"}},
    /* 8 */ {{8, TaskError, true, 4, "发送文件任务被目的用户拒绝，接收人[%s],文件名称[%s]", "发送文件任务被目的用户拒绝"}, {}},
    /* 9 */ {{}, {9, TaskError, true, 4, "接收文件任务源用户不存在，发送人[%s],文件名称[%s]", "接收文件任务源用户不存在"}},
    /* 10 */ {{10, TaskError, false, kNone, "发送文件任务目的用户不存在，接收人[%s],文件名称[%s]", "发送文件任务目的用户不存在"},
              {}},
    /* 11 */ {{},
              {11, TaskError, true, 4, "接收文件任务文件在源用户端不存在，发送人[%s],文件名称[%s]",
               "接收文件任务文件在源用户端不存在"}},
    /* 12 */ {{17, TaskError, true, 4, "发送的文件在主站端不存在，接收人[%s],文件名称[%s]", "发送的文件在主站端不存在"},
              {12, TaskError, true, 4, "接收文件任务文件在主站端不存在，发送人[%s],文件名称[%s]",
               "接收文件任务文件在主站端不存在"}},
    /* 13 */ {},
    /* 14 */ {{},
              {14, TaskError, true, 4, "接收文件任务文件在源用户端被修改，发送人[%s],文件名称[%s]",
               "接收文件任务文件在源用户端被修改"}},
    /* 15 */ {{},
              {15, TaskError, true, 4, "接收文件任务文件在主站端被修改，发送人[%s],文件名称[%s]",
               "接收文件任务文件在主站端被修改"}},
    /* 16 */ {{16, TaskError, false, 4, "发送文件任务业务类型不存在，接收人[%s],业务类型[%s]", "发送文件任务业务类型不存在"},
              {}},
    /* 17 */ {{17, TaskError, true, kNone, "发送文件任务在主站端不存在，接收人[%s],文件名称[%s]", "发送文件任务在主站端不存在"},
              {17, TaskError, true, kNone, "接收文件任务在主站端不存在，发送人[%s],文件名称[%s]", "接收文件任务在主站端不存在"}},
    /* 18 */ {{18, TaskStopped, true, 4, "发送文件任务终止，接收人[%s],文件名称[%s]", "发送文件任务终止"},
              {18, TaskStopped, true, 4, "接收文件任务终止，发送人[%s],文件名称[%s]", "接收文件任务终止"}},
};

// The level of a status's long log line.
int TextLevel(int status) { return status == 2 ? 2 : status == 3 ? 1 : 3; }

}  // namespace

// One status applied to one stored task, as it was read (seen). A change of its
// state is made only while the task is still as read; Run answers false when it
// has changed since, and the status is then decided again from a fresh copy: a
// status reports what happened at the hub, which holds for the task whatever its
// state now, but what it does depends on that state.
class StatusApplier {
public:
    StatusApplier(CTransferContext& engine, const FileTaskRecord& task, const TaskStamp& seen, bool send, bool hub,
                  int status, const CTransferContext::SendSource& source)
        : m_engine(engine), m_task(task), m_seen(seen), m_send(send), m_hub(hub), m_status(status), m_source(source),
          m_db(send ? g_sendTasks : g_recvTasks), m_queue(send ? engine.m_sendQueue : engine.m_recvQueue),
          m_rule(send ? kStatusTable[status].send : kStatusTable[status].recv) {}

    bool Run() {
        if (m_rule.state == kNone) return true;   // a dash: nothing for this direction
        if (m_send && ChecksSource(m_status) && !m_engine.SendSourceStill(m_task, m_source)) {
            m_sourceStale = true;   // read the source again, with no lock held
            return true;
        }
        if (m_send && m_status == StatusAtHub) {
            if (!Move(TaskMove{.state = TaskAtHub, .statusCode = 1})) return false;
            m_db.SetPercent(m_task.FileIndex, 100);
            return true;
        }
        if (m_send && ChecksSource(m_status)) return Reannounce();
        if (!Apply(m_rule)) return false;
        const bool delivered = m_send && m_status == StatusDelivered;
        FileTaskRecord done = m_task;
        if (delivered) {
            m_db.GetTask(m_task.FileIndex, done);
            m_engine.LogTransferSuccess(done);
        }
        if (m_rule.answer != kNone) m_engine.AnswerTaskStatus(m_task.FileTask, m_rule.answer);
        // The flag and the success line follow the state change; their failure is
        // logged and changes nothing.
        if (delivered && m_engine.m_config.IsQuendaMode) m_engine.MakeSntFile(done);
        return true;
    }
    // Run ended without a change: the source read for the check is out of date.
    bool SourceStale() const { return m_sourceStale; }

    // Statuses 12 and 17 of a send task check the task's source.
    static bool ChecksSource(int status) { return status == StatusHubFileMissing || status == StatusHubTaskUnknown; }

private:
    void Log() {
        if (!m_rule.text) return;
        if (m_hub) {
            LOG_MAIN(1, "%s", m_rule.hubText);
            return;
        }
        const FileTask& t = m_task.FileTask;
        const std::string peer = m_send ? t.GetDestId() : t.GetSrcId();
        const std::string name = m_status == StatusBadBusinessType ? t.GetType()
                                 : m_send                          ? t.GetSrcFilePath()
                                                                   : m_task.GetLocalPath();
        g_mainLog.Log(nullptr, TextLevel(m_status), m_rule.text, peer.c_str(), name.c_str());
    }

    bool Move(const TaskMove& move) { return m_db.SetTaskStateFrom(m_seen, move, &m_moved) == 0; }

    bool Apply(const StatusRule& rule) {
        const int32_t finish = m_send && m_status == StatusDelivered ? static_cast<int32_t>(m_engine.Now()) : -1;
        if (!Move(TaskMove{.state = rule.state, .statusCode = rule.record, .finishTime = finish})) return false;
        Log();
        if (rule.state == TaskDone && m_send) m_db.SetPercent(m_task.FileIndex, 100);
        if (rule.remove) Remove();
        return true;
    }

    // Statuses 12 and 17 of a send task: the hub lost the file or the task. An
    // unchanged source is announced again; a changed one ends the task (the check
    // ends it and takes its entry out itself; a stopped or deleted task, which the
    // check leaves alone, the status ends here).
    bool Reannounce() {
        Log();
        const int check = m_engine.CheckSendTask(m_task, m_seen, StatusHubTaskUnknown, m_source);
        if (check == 1) return false;
        if (check == 0 && !Move(TaskMove{.state = TaskWaiting, .unsent = true})) return false;
        const bool stopped = m_task.State == TaskStopped || m_task.State == TaskDeleted;
        if (check == -1 && stopped && !Move(TaskMove{.state = TaskError, .statusCode = StatusHubTaskUnknown}))
            return false;
        if (check == -1 && m_status == StatusHubFileMissing) m_engine.AnswerTaskStatus(m_task.FileTask, 4);
        if (!m_moved.Empty()) Remove();
        return true;
    }

    // The transfer claimed before this change leaves its queue, also one whose
    // last blocks are still on their way; one the message thread could only have
    // made after it does not exist.
    void Remove() {
        if (m_queue.Withdraw(m_task.FileTask, m_moved) >= 0) return;
        g_mainLog.Log(nullptr, m_status == StatusDestRefused ? 3 : 1, "%s",
                      m_send ? "无法关闭当前发送任务!" : "无法关闭当前接收任务!");
    }

    CTransferContext& m_engine;
    const FileTaskRecord& m_task;
    const TaskStamp m_seen;
    TaskStamp m_moved;   // the task's stamp after this status's change
    const bool m_send;
    const bool m_hub;
    const int m_status;
    const CTransferContext::SendSource& m_source;
    bool m_sourceStale = false;
    TaskArray& m_db;
    CFileQueue& m_queue;
    const StatusRule& m_rule;
};

void CTransferContext::OnFileTaskStatus(std::span<const uint8_t> packet) {
    if (packet.size() < sizeof(TaskStatusPacket)) return;
    FileTaskRecord task;
    std::memset(static_cast<void*>(&task), 0, sizeof task);
    task.FileTask = PacketTask(packet.data());
    const int status = PacketStatus(packet.data());
    const FileTask& key = task.FileTask;

    const bool hub = std::strncmp(key.DestID, "#HUB#", 5) == 0;
    if (hub)
        LOG_MAIN(1, "收到文件任务状态包");
    else
        LOG_MAIN(1, "收到文件任务状态包，SrcID[%s], DestID[%s],SrcFilePath[%s],status[%d]", key.GetSrcId().c_str(),
                 key.GetDestId().c_str(), key.GetSrcFilePath().c_str(), status);

    bool send;
    if (key.GetSrcId() == m_config.USERID) {
        send = true;
    } else if (key.GetDestId() == m_config.USERID) {
        send = false;
    } else {
        if (hub)
            LOG_MAIN(3, "文件任务状态包中用户名称不符");
        else
            LOG_MAIN(3, "文件任务状态包中用户名称不符src[%s]dest[%s]", key.GetSrcId().c_str(), key.GetDestId().c_str());
        return;
    }
    TaskArray& db = send ? g_sendTasks : g_recvTasks;

    int fileIndex = -1;
    if (db.FindFileIndex(key, fileIndex) != 0) {
        g_mainLog.Log(nullptr, send ? 1 : 3, "文件任务队列中无此任务信息[%s]!", key.GetSrcFilePath().c_str());
        return;
    }
    if (fileIndex < 0) {
        LOG_MAIN(1, "处理文件任务包时,文件任务未找到");
        LogFileTask(key);
        AnswerTaskStatus(key, 4);
        return;
    }
    // A send task the hub lost is checked against its source, read whole for its
    // CRC32 first, with no lock held; under the word lock the source is only looked
    // at, and read again (the lock left) when it has changed since.
    const bool checksSource = send && StatusApplier::ChecksSource(status);
    SendSource source;
    for (;;) {
        if (checksSource) {
            FileTaskRecord now;
            if (db.GetTask(fileIndex, now) != 0) return;
            source = ReadSendSource(now);
        }
        if (ApplyStatus(db, fileIndex, task, send, hub, status, source)) return;
    }
}

// Read again for each try: another thread changed the task since the last read.
// From the read to the answer, no other change and word of the direction (a
// user's stop and its 18) comes between. False when the source read before has
// changed meanwhile.
bool CTransferContext::ApplyStatus(TaskArray& db, int fileIndex, FileTaskRecord& task, bool send, bool hub, int status,
                                   const SendSource& source) {
    const FileTask key = task.FileTask;
    TaskWord word(db.WordLock());
    for (;;) {
        TaskStamp seen;
        if (db.GetTask(fileIndex, task, &seen) != 0) return true;
        if (task.State == TaskDone) {
            LOG_MAIN(1, "文件任务已经结束");
            LogFileTask(key);
            AnswerTaskStatus(key, send ? 3 : 2);
            return true;
        }
        // A send task in error that the hub reports delivered did reach its receiver.
        if (task.State == TaskError && !(send && status == StatusDelivered)) {
            LOG_MAIN(1, "文件任务已经出现错误停止");
            LogFileTask(key);
            AnswerTaskStatus(key, 4);
            return true;
        }
        if (status < 0 || status > kMaxTaskStatusCode) {
            LOG_MAIN(1, "未知状态类型=%d", status);
            return true;
        }
        if (KeepsUsersChange(db, task, status)) return true;
        StatusApplier applier(*this, task, seen, send, hub, status, source);
        if (applier.Run()) return !applier.SourceStale();
    }
}

// What the user decided stands against a status that crossed it: a task stopped
// (or deleted) is moved by no status of the hub's. The hub hears the stop again
// (its owed word while owed); the hub's own 18 settles that word (and is
// answered as ever).
// A received file the user restarted, waiting for the hub's offer, is not made
// done again by the hub's word that it was. Under the direction's word lock.
bool CTransferContext::KeepsUsersChange(TaskArray& db, const FileTaskRecord& task, int status) {
    const bool send = task.Direction == TaskDirSend;
    const StatusRule& rule = send ? kStatusTable[status].send : kStatusTable[status].recv;
    if (rule.state == kNone) return false;   // a dash: the status does nothing to the task anyway
    const bool stopped = task.State == TaskStopped || task.State == TaskDeleted;
    const bool restarted = !send && task.State == TaskAtHub && status == StatusDone;
    if (!stopped && !restarted) return false;
    LOG_MAIN(1, "文件任务[%s]已由用户改变,主站状态[%d]不改变此任务", task.GetShownPath().c_str(), status);
    if (!stopped) return true;
    // The hub hears the stop again: the word still owed, or, heard before, an answer.
    const bool owesStop = task.OwedWord == StatusTerminated;
    if (status != StatusTerminated) {
        if (owesStop) PutOwedWord(*this, task);
        else AnswerTaskStatus(task.FileTask, StatusTerminated);
        return true;
    }
    if (owesStop && db.SettleOwed(task.FileIndex, task.FileTask, task.OwedWord, task.OwedSerial) == 0)
        LOG_MAIN(1, "主站已收到文件任务[%s]的状态[%d]", task.GetShownPath().c_str(), StatusTerminated);
    AnswerTaskStatus(task.FileTask, kStatusTable[StatusTerminated].send.answer);
    return true;
}

// The delivered flag of a send task (status 2, in the IsQuendaMode running mode).
int CTransferContext::MakeSntFile(const FileTaskRecord& record) {
    const std::string flag = record.FileTask.GetSrcFilePath() + ".snt";
    // Appending keeps the content of a flag that is already there.
    std::FILE* f = std::fopen(flag.c_str(), "ab");
    if (!f || std::fclose(f) != 0) {
        LOG_MAIN(3, "生成发送完成标志文件[%s]出错", flag.c_str());
        return -1;
    }
    return 0;
}
