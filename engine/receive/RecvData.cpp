// Received data blocks: written through the receive queue; after the last block
// the file the transfer wrote, still open, is checked (its CRC32, or its
// decompression for a ".bz2") while it still has its temporary name, and only a
// file that passes is put under its final name, while that name still leads to
// it alone, and reported done to the hub and to the main window.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/compress/CompressElmt.h"
#include "engine/compress/CompressQueue.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/filequeue/PartialFile.h"
#include "engine/receive/RecvPath.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"
#include "platform/OpenFileName.h"
#include "platform/TickCount.h"

namespace {

using platform::HeldFile;

// The file the transfer wrote, all its bytes in, opened again for reading through
// its own descriptor (the transfer's stream only writes); null when that fails,
// and the reader opens it by its name.
std::shared_ptr<std::FILE> ReadableCopy(std::FILE* file) {
    // Close-on-exec like every descriptor of the station's: a program the window
    // starts while the job waits must not inherit it.
    const int fd = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::FILE* read = fd < 0 ? nullptr : platform::StreamOver(fd, "rb");
    if (!read) return nullptr;
    return std::shared_ptr<std::FILE>(read, platform::FileCloser{});
}

// The task ends in error with this status, told to the hub, while it is as the
// transfer left it (claim): a stop meanwhile stays, and the hub heard 18.
void FailTask(CTransferContext& engine, const FileTaskRecord& task, const TaskStamp& claim, int code) {
    engine.MoveAndAnswer(g_recvTasks, claim, TaskMove{.state = TaskError, .statusCode = code}, task.FileTask, code);
}

}  // namespace

int CTransferContext::OnFileDataPacket(std::span<const uint8_t> packet) {
    if (packet.size() < static_cast<size_t>(kDataPacketHeadSize)) return 0;
    const FileTask key = PacketTask(packet.data());
    FileTaskRecord task;
    const int found = FindDataTask(key, task);
    if (found == -2) {
        LOG_MAIN(1, "收到数据报文,但文件任务不存在");
        LogFileTask(key);
        AnswerTaskStatus(key, StatusDestRefused);
        return 0;
    }
    if (found != 0) {
        if (m_recvQueue.GetCount() == 0) {
            LOG_MAIN(1, "收到数据报文,当前接收文件句柄不存在");
            AnswerTaskStatus(key, StatusDestRefused);
            return 0;
        }
        return -1;
    }
    const int fileIndex = task.FileIndex;
    const uint32_t offset = PacketOffset(packet.data());
    const auto length = static_cast<uint32_t>(packet.size() - kDataPacketHeadSize);

    FileQueueEntry entry;
    int percent = -1;
    int speed = -1;
    BlockRefusal refusal;
    if (m_recvQueue.WriteData(packet, entry, percent, speed, &refusal) != 0) {
        // No transfer of the task is open to blocks (none asked for, or its request
        // is still being made, or it has just ended): a stray block, no drop.
        if (refusal.kind == BlockRefusal::NoEntry) return LetGoStrayBlock(task, offset, length);
        // Before the request's own stream has begun, the stream the station dropped
        // may still deliver: its blocks are late, not out of place.
        if (refusal.kind == BlockRefusal::OutOfPlace && !entry.started && m_recvHold.OfDroppedStream(key, offset)) {
            m_recvHold.Late(key, platform::GetTickCount(), offset, length);
            return 0;
        }
        LOG_MAIN(1, "文件数据写入缓冲区失败[%s]!", task.GetLocalPath().c_str());
        // A block no request can make fit ends the task; one out of place is
        // asked for again from where the file stands.
        if (refusal.kind == BlockRefusal::NeverFits)
            EndTransfer(task, entry.claim, std::string(), "写入", refusal.reason);
        else
            RequeueTransfer(task, entry.claim, offset + length);
        return -1;
    }
    int last = 0;
    int sysError = 0;
    if (m_recvQueue.NeedFlush(key) == 1 && m_recvQueue.FlushData(key, last, &sysError) != 0) {
        LOG_MAIN(1, "文件数据写入数据文件失败[%s]!", task.GetLocalPath().c_str());
        FailTransfer(task, entry.claim, sysError, "写入");
        return -1;
    }
    if (percent != -1) g_recvTasks.SetPercent(fileIndex, percent);
    if (speed != -1) g_recvTasks.SetTransSpeed(fileIndex, speed);
    if (!last) return 0;
    return CompleteReceivedFile(task, entry.claim);
}

int CTransferContext::LetGoStrayBlock(const FileTaskRecord& task, uint32_t offset, uint32_t length) {
    // Told first: a held task's quiet starts again, and the dropped stream moves on.
    if (m_recvHold.Late(task.FileTask, platform::GetTickCount(), offset, length)) return 0;
    FileTaskRecord now = task;
    g_recvTasks.GetTask(task.FileIndex, now);   // the data thread's copy may be older
    if (now.State == TaskWaiting || now.State == TaskTransferring)
        LOG_MAIN(1, "文件[%s]的数据块[位置%u]到达时没有打开的接收文件,丢弃", task.GetLocalPath().c_str(), offset);
    return 0;
}

void CTransferContext::RequeueTransfer(const FileTaskRecord& task, const TaskStamp& claim, uint32_t streamNext) {
    TaskWord word(g_recvTasks.WordLock());
    // Only the transfer's own entry: a block that met none is no drop of a transfer.
    if (m_recvQueue.RemoveTask(task.FileTask, claim) != 0) return;
    // Where the file stands now that what the entry held is in it.
    const std::string temp = RecvTempPath(task.GetLocalPath());
    const auto at = static_cast<uint32_t>(platform::GetFileInfo(temp).size);
    const int drops = m_recvHold.Drop(task.FileTask, at, streamNext, platform::GetTickCount());
    if (drops >= RecvHold::kDropsWithoutProgress) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "数据块%d次不在文件所在的位置[%u]", drops, at);
        EndTransfer(task, claim, temp, "写入", reason);
        return;
    }
    if (g_recvTasks.SetTaskStateFrom(claim, TaskWaiting) != 0) return;
    LOG_MAIN(1, "接收文件[%s]的数据位置不符,将从已收到的位置重新申请", task.GetLocalPath().c_str());
    // The file waits for this station again: the hub stops feeding the dropped
    // transfer and offers the file anew, and nothing of the task ends.
    AnswerTaskStatus(task.FileTask, StatusAtHub);
}

void CTransferContext::FailTransfer(const FileTaskRecord& task, const TaskStamp& claim, int sysError,
                                    const std::string& what, const std::string& file) {
    if (sysError == 0) {
        RequeueTransfer(task, claim);
        return;
    }
    EndTransfer(task, claim, file, what, std::strerror(sysError));
}

void CTransferContext::EndTransfer(const FileTaskRecord& task, const TaskStamp& claim, const std::string& file,
                                   const std::string& what, const std::string& reason) {
    TaskWord word(g_recvTasks.WordLock());
    m_recvQueue.RemoveTask(task.FileTask, claim);
    // Only the transfer that failed ends here: a task the user stopped meanwhile,
    // or one already failed by an earlier block, is not reported again.
    if (g_recvTasks.SetTaskStateFrom(claim, TaskMove{.state = TaskError, .statusCode = StatusFailedTask}) != 0) return;
    const std::string concerned = file.empty() ? RecvTempPath(task.GetLocalPath()) : file;
    LOG_MAIN(3, "接收文件[%s]%s失败:%s", concerned.c_str(), what.c_str(), reason.c_str());
    AnswerTaskStatus(task.FileTask, StatusFailedTask);
}

int CTransferContext::FindDataTask(const FileTask& key, FileTaskRecord& task) {
    if (m_lastDataIndex >= 0 && SameFileTask(&key, &m_lastDataKey) && g_recvTasks.GetTask(m_lastDataIndex, task) == 0 &&
        SameFileTask(&task.FileTask, &key))
        return 0;
    int fileIndex = -1;
    if (g_recvTasks.FindFileIndex(key, fileIndex) != 0 || fileIndex < 0) return -2;
    if (g_recvTasks.GetTask(fileIndex, task) != 0) return -1;
    m_lastDataKey = key;
    m_lastDataIndex = fileIndex;
    return 0;
}

int CTransferContext::CompleteReceivedFile(const FileTaskRecord& task, const TaskStamp& claim) {
    // From before the entry leaves until the task has moved on, an offer of the
    // task finds it being completed (RecvCompletions.h).
    RecvCompletions::Scope completing(m_recvCompleting, task.FileTask);
    // Taken as the bytes came when this transfer wrote the whole file, which then
    // need not be read back for its check.
    uint32_t crc = 0;
    const bool crcKnown = m_recvQueue.WholeFileCrc(task.FileTask, crc) == 1;
    int closeError = 0;
    std::FILE* handed = nullptr;
    if (m_recvQueue.FinishTask(task.FileTask, handed, &closeError, [&completing] { completing.HandedOver(); }) != 0) {
        // The failure's one level-3 line, with its reason, is FailTransfer's.
        LOG_MAIN(1, "关闭文件失败!");
        // Without an error the entry had gone already: whoever took it out (a stop,
        // a new link) has moved the task on.
        if (closeError) FailTransfer(task, claim, closeError, "关闭");
        return -1;
    }
    // The file the transfer wrote, open: its check and publication are of it.
    const HeldFile file(handed);
    const std::string local = task.GetLocalPath();
    const std::string temp = RecvTempPath(local);
    const FileTask& key = task.FileTask;
    g_fileHandedOverSeam.Call(temp);

    if (key.Options & kOptionCompressed) return HandToDecompression(task, claim, file.get());
    if (key.Crc32 != 0) {
        // Of the open file itself; a failure gives 0, which no task carries as a CRC.
        if (!crcKnown) crc = OpenFileCrc(fileno(file.get())).value_or(0);
        LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", local.c_str(), crc);
        if (crc != key.Crc32) {
            LOG_MAIN(3, "无压缩,CRC32校验和不同，接收文件中的校验和[0x%x]与任务中的校验和[0x%x]不同![%s]", crc, key.Crc32,
                     local.c_str());
            // A whole wrong copy is no start for the next attempt.
            platform::DeleteFileAt(temp);
            FailTask(*this, task, claim, StatusFailedTask);
            return -1;
        }
    }
    return PublishReceivedFile(task, claim, file.get());
}

// The worker decompresses from the file the transfer wrote, not its name, and
// checks the CRC32 before the output gets its name; the task is published when
// that has passed.
int CTransferContext::HandToDecompression(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file) {
    const std::string local = task.GetLocalPath();
    std::string plain;
    if (!DecompressedPath(local, plain)) {   // the offer refuses such names; an old record may hold one
        LOG_MAIN(3, "压缩传送的文件[%s]没有.bz2后缀,无法解压", local.c_str());
        FailTask(*this, task, claim, StatusFailedTask);
        return -1;
    }
    CCompressElmt job;
    job.m_origin = CompressOriginTask;
    job.m_kind = CompressKindDecompress;
    job.m_task = task;
    job.m_sInputPath = RecvTempPath(local);
    job.m_sOutputPath = plain;
    job.m_receivedFile = ReadableCopy(file);
    job.m_fileTime = task.FileTask.time;
    job.m_status = CompressJobWaiting;
    job.m_workerSlot = -1;
    job.m_pOwner = this;
    job.m_runFlag = 1;
    g_compressQueue.AddCompressTask(job);
    g_recvTasks.SetCompressState(task.FileIndex, CompressJobWaiting);
    if (m_hCompressStartEvent) m_hCompressStartEvent->Set();
    LOG_MAIN(1, "文件[%s]接收完毕,等待解压缩校验", local.c_str());
    return 0;
}

int CTransferContext::PublishReceivedFile(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file) {
    if (!NameReceivedFile(task, claim, file)) return -1;
    // The file has its name whatever happens now; the task is done only when it is
    // still as the transfer left it. A stop meanwhile stays, and the hub, told 18,
    // hears nothing more. The 2 is owed until the hub is known to have read it:
    // a link that ends before leaves it owed, not the file to be fetched again.
    const std::string local = task.GetLocalPath();
    if (!Delivered(task, claim)) {
        LOG_MAIN(1, "文件任务[%s]的状态已经改变,不再报告接收完成", local.c_str());
        return -1;
    }
    LOG_MAIN(2, "从连接人[%s]发来的文件[%s]接收完毕", task.FileTask.GetSrcId().c_str(), local.c_str());
    FileTaskRecord done = task;
    g_recvTasks.GetTask(task.FileIndex, done);
    LogTransferSuccess(done);
    TellWindowOfHubFile(task);
    return 0;
}

bool CTransferContext::NameReceivedFile(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file) {
    const FileTask& key = task.FileTask;
    const std::string local = task.GetLocalPath();
    const std::string temp = RecvTempPath(local);
    LOG_MAIN(1, "原命名[%s] 新命名[%s]", temp.c_str(), local.c_str());
    if (platform::PathExists(local) && !platform::DeleteFileAt(local)) {
        LOG_MAIN(3, "无法覆盖文件[%s],同名文件存在,请检查该文件属性是否允许被删除", local.c_str());
        MoveAndAnswer(g_recvTasks, claim, TaskMove{.state = TaskError}, key, StatusFailedTask);
        return false;
    }
    // The file itself sheds the station's mark and takes the sender's time before
    // it has its name, so it appears whole; nothing the temporary name may lead
    // to by now is touched. The entry has gone with the last block: a failure here
    // ends the task, or nothing would ever move it again. Its one level-3 line is
    // FailTransfer's.
    UnmarkPartial(file);
    if (!platform::SetOpenFileTimes(file, key.time, key.time)) {
        const int error = platform::FailedCallError();
        LOG_MAIN(1, "更新文件[%s]修改时间失败!", local.c_str());
        FailTransfer(task, claim, error, "修改时间");
        return false;
    }
    switch (platform::RenameOpenFile(file, temp, local)) {
    case platform::OpenFileRename::kRenamed: break;
    case platform::OpenFileRename::kNotTheFile: ResumeUnpublished(claim, temp); return false;
    case platform::OpenFileRename::kFailed: {
        const int error = platform::FailedCallError();
        LOG_MAIN(1, "重命名文件失败Src=[%s],Dest=[%s]errno=%d", temp.c_str(), local.c_str(), error);
        FailTransfer(task, claim, error, "重命名为[" + local + "]");
        return false;
    }
    }
    LOG_MAIN(1, "重置文件[%s]修改时间成功", local.c_str());
    return true;
}

void CTransferContext::TellWindowOfHubFile(const FileTaskRecord& task) {
    const FileTask& key = task.FileTask;
    const std::string local = task.GetLocalPath();
    if (key.Flag == FileFlagNotice) {
        LOG_MAIN(3, "收到主站通知文件...");
        platform::PostMessageTo(nullptr, UM_HUB_NOTICE, 0, 0, std::string(local));
    } else if (key.Flag == FileFlagUpdate) {
        LOG_MAIN(3, "收到需要更新的文件...");
        {
            CAutoLock lock(m_newVersionLock);
            m_sNewVersionFile = local;
        }
        platform::PostMessageTo(nullptr, UM_NEW_VERSION);
    }
}

bool CTransferContext::Delivered(const FileTaskRecord& task, const TaskStamp& claim) {
    TaskWord word(g_recvTasks.WordLock());
    const TaskMove delivered{.state = TaskDone,
                             .statusCode = StatusDelivered,
                             .finishTime = static_cast<int32_t>(Now()),
                             .owe = StatusDelivered};
    if (g_recvTasks.SetTaskStateFrom(claim, delivered) != 0) {
        // Only the link's end or a new connection sets a transfer that handed its
        // whole file over back to waiting (a user's stop moves it elsewhere, an
        // offer leaves it to this end): it raced the hand-over, and the file is in.
        FileTaskRecord now;
        TaskStamp seen;
        if (g_recvTasks.GetTask(task.FileIndex, now, &seen) != 0 || now.State != TaskWaiting ||
            g_recvTasks.SetTaskStateFrom(seen, delivered) != 0)
            return false;
    }
    FileTaskRecord done;
    if (g_recvTasks.GetTask(task.FileIndex, done) == 0) PutOwedWord(*this, done);
    return true;
}

void CTransferContext::ResumeUnpublished(const TaskStamp& claim, const std::string& tempPath) {
    LOG_MAIN(3, "接收文件[%s]已不是本站写入的文件,不予发布,将重新接收", tempPath.c_str());
    g_recvTasks.SetTaskStateFrom(claim, TaskWaiting);
}

void CTransferContext::FailReceivedDecompression(const FileTaskRecord& task, const std::string& tempPath) {
    // The record the job carries may be older than the database's: found by key.
    FileTaskRecord stored = task;
    TaskStamp now;
    if (g_recvTasks.GetTaskByKey(task.FileTask, stored, &now) != 0) return;
    platform::DeleteFileAt(tempPath);
    FailTask(*this, stored, UnfinishedStamp(now), StatusFailedTask);
}

std::string CTransferContext::GetNewVersionFile() {
    CAutoLock lock(m_newVersionLock);
    return m_sNewVersionFile;
}
