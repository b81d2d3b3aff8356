// The words the station says about its tasks as the engine puts them in its word
// queue (engine/wire/WordQueue.h), and the queue's sender.
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/wire/FileTaskPackets.h"

// Tries the packet sender once. On failure it logs only for a task status packet, recognised by
// its exact size and first byte, then returns false.
bool CTransferContext::SendWord(const void* packet, int length) {
    if (SendPacket(packet, length)) return true;
    if (length == static_cast<int>(sizeof(TaskStatusPacket)) &&
        static_cast<const uint8_t*>(packet)[0] == PKT_TASK_STATUS) {
        // The packet is copied into a local so its fields are read from a properly aligned struct,
        // not through the byte pointer.
        TaskStatusPacket status;
        memcpy(&status, packet, sizeof status);
        // The status goes through int8_t so a negative code logs as negative.
        LOG_MAIN(1, "发送文件任务[%s]状态包失败,状态[%d]", status.task.GetSrcFilePath().c_str(),
                 static_cast<int>(static_cast<int8_t>(status.status)));
    }
    return false;
}

// Put with no tag: the word is not owed, so no query follows it.
void CTransferContext::SendTaskStatus(const TaskStatusPacket& packet) { m_words.Put(&packet, sizeof packet); }

void CTransferContext::AnswerTaskStatus(const FileTask& task, int code) {
    TaskStatusPacket answer = MakeFileTaskPacket<TaskStatusPacket>(PKT_TASK_STATUS, kFileTaskFlags, task);
    answer.status = static_cast<uint8_t>(code);
    SendTaskStatus(answer);
}

bool CTransferContext::MoveAndAnswer(TaskArray& db, const TaskStamp& seen, const TaskMove& move, const FileTask& task,
                                     int code) {
    // The word lock is held across the state change and the Put, so the queue's order matches the
    // order of the changes.
    TaskWord word(db.WordLock());
    // If the state change fails, nothing is said to the hub.
    if (db.SetTaskStateFrom(seen, move) != 0) return false;
    AnswerTaskStatus(task, code);
    return true;
}

void CTransferContext::ResendFileTask(const FileTaskRecord& record) {
    const FileTaskPacket packet = MakeFileTaskPacket<FileTaskPacket>(PKT_FILE_TASK_AGAIN, kFileTaskFlags, record.FileTask);
    // Also put untagged, so it is never settled or lost.
    m_words.Put(&packet, sizeof packet);
}

