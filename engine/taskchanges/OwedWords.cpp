/*
 * Puts the words that records owe into the engine's word queue, each tagged with enough of its
 * record to settle or log it later. It also handles the queue's answers. PutOwedWord sends one
 * record's word right after its change. PutAllOwedWords walks both databases after a log-on,
 * holding each direction's word lock across its walk. OwedWordsHeard clears marks through
 * SettleOwed, while OwedWordsLost only logs and leaves the marks for the next log-on.
 */
#include "engine/taskchanges/OwedWords.h"

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"

namespace {

// Any direction other than send is taken to mean the receive database.
TaskArray& DatabaseOf(int direction) { return direction == TaskDirSend ? g_sendTasks : g_recvTasks; }

std::string ShownPath(const OwedTag& tag) {
    FileTaskRecord record;
    // The database's current path is preferred; when the task cannot be read, the tag's own copy
    // supplies the path.
    if (DatabaseOf(tag.direction).GetTask(tag.fileIndex, record) == 0) return record.GetShownPath();
    return tag.task.GetSrcFilePath();
}

OwedTag TagOf(const FileTaskRecord& record, bool again) {
    OwedTag tag;
    tag.direction = record.Direction;
    tag.fileIndex = record.FileIndex;
    tag.code = record.OwedWord;
    // The code and serial travel with the tag, so SettleOwed can tell this word apart from a newer
    // one of the same task.
    tag.serial = record.OwedSerial;
    tag.again = again;
    tag.task = record.FileTask;
    return tag;
}

void Put(CTransferContext& engine, const FileTaskRecord& record, bool again) {
    TaskStatusPacket packet = MakeFileTaskPacket<TaskStatusPacket>(PKT_TASK_STATUS, kFileTaskFlags, record.FileTask);
    packet.status = record.OwedWord;
    const OwedTag tag = TagOf(record, again);
    engine.m_words.Put(&packet, sizeof packet, &tag);
}

}  // namespace

bool OwableWord(int direction, int code) {
    // A stop is owable in both directions; the at-hub and delivered codes only for a receive. For
    // example, (send, StatusAtHub) gives false.
    if (code == StatusTerminated) return direction == TaskDirSend || direction == TaskDirRecv;
    return direction == TaskDirRecv && (code == StatusAtHub || code == StatusDelivered);
}

void PutOwedWord(CTransferContext& engine, const FileTaskRecord& record) {
    if (!OwableWord(record.Direction, record.OwedWord)) return;
    // It logs but still puts the word: the queue holds it for the link.
    if (!engine.m_registered)
        LOG_MAIN(2, "未登录主站,文件任务[%s]的状态[%d]将在登录后发送", record.GetShownPath().c_str(), record.OwedWord);
    Put(engine, record, false);
}

void PutAllOwedWords(CTransferContext& engine) {
    int put = 0;
    for (const int direction : {TaskDirSend, TaskDirRecv}) {
        TaskArray& db = DatabaseOf(direction);
        TaskWord word(db.WordLock());
        const int size = db.GetSize();
        for (int i = 0; i < size; ++i) {
            FileTaskRecord record;
            if (db.GetAt(i, record) != 0 || !OwableWord(record.Direction, record.OwedWord)) continue;
            LOG_MAIN(1, "向主站补发文件任务[%s]的状态[%d]", record.GetShownPath().c_str(), record.OwedWord);
            // Put with again set to true, so that OwedWordsHeard counts it in the pane's summary.
            Put(engine, record, true);
            ++put;
        }
    }
    if (put > 0) LOG_MAIN(2, "登录后向主站补发文件任务状态[%d]个", put);
}

void OwedWordsHeard(const std::vector<OwedTag>& tags) {
    int waited = 0;
    for (const OwedTag& tag : tags) {
        // A non-zero result means the mark was not cleared by this tag; such a tag is neither
        // logged nor counted.
        if (DatabaseOf(tag.direction).SettleOwed(tag.fileIndex, tag.task, tag.code, tag.serial) != 0) continue;
        LOG_MAIN(1, "主站已收到文件任务[%s]的状态[%d]", ShownPath(tag).c_str(), tag.code);
        waited += tag.again ? 1 : 0;
    }
    // What had to wait is told in the window's pane when it has gone.
    if (waited > 0) LOG_MAIN(2, "主站已收到补发的文件任务状态[%d]个", waited);
}

void OwedWordsLost(const std::vector<OwedTag>& tags) {
    for (const OwedTag& tag : tags)
        LOG_MAIN(1, "连接已断开,主站未确认文件任务[%s]的状态[%d],将在重新登录后发送", ShownPath(tag).c_str(),
                 tag.code);
    LOG_MAIN(2, "连接已断开,主站未确认的文件任务状态[%d]个将在重新登录后发送", static_cast<int>(tags.size()));
}

void NoteOldOwedFile(const std::string& programDir) {
    const std::string old = programDir + "/owedstatus";
    if (programDir.empty() || !platform::PathExists(old)) return;
    LOG_MAIN(2, "旧版本的待发送状态文件[%s]已不再使用,已忽略:待发送的状态记录在文件任务库中", old.c_str());
}
