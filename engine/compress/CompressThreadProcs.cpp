#include "engine/compress/CompressThreadProcs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressElmt.h"
#include "engine/compress/CompressQueue.h"
#include "engine/compress/FileCompressor.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"
#include "platform/OpenFileName.h"
#include "platform/RegularFile.h"

namespace {

// The job's paths came from 128-byte fields of the hub's code page.
constexpr long kMaxInputPath = 128;
constexpr int kFileTimeRetries = 10;   // what SetFileTimeRetry tries

bool IsTaskJob(const CCompressElmt* job) { return job->m_origin == CompressOriginTask; }

bool PathTooLong(const std::string& path) {
    long n = HubByteLength(path);
    return (n < 0 ? static_cast<long>(path.size()) : n) >= kMaxInputPath;
}

void SetStatus(const CCompressElmt* job, int status) { g_compressQueue.SetStatus(job->m_sInputPath, status); }

// The owner of a job: the engine that queued it.
CTransferContext& OwnerOf(const CCompressElmt* job) { return job->m_pOwner ? *job->m_pOwner : g_context; }

void Signal(const CCompressElmt* job) {
    CTransferContext& owner = OwnerOf(job);
    if (owner.m_hCompressEndEvent) owner.m_hCompressEndEvent->Set();
}

int Finish(const CCompressElmt* job, int status) {
    SetStatus(job, status);
    Signal(job);
    return 0;
}

// Points the send task (and every task of its group send) at the compressed file.
bool UpdateSendTask(const CCompressElmt* job) {
    const std::string& output = job->m_sOutputPath;
    int64_t size = 0;
    if (StatFileSize(output, size) != 0) {
        LOG_MAIN(3, "重取压缩文件大小、时间等属性失败[%s]", output.c_str());
        return false;
    }
    FileTask compressed = job->m_task.FileTask;
    size_t len = strnlen(compressed.SrcFilePath, sizeof compressed.SrcFilePath);
    if (len + 4 >= sizeof compressed.SrcFilePath) {   // the scan admits no such name
        LOG_MAIN(3, "压缩后文件名[%s]长度超过[%d]位,请缩短文件名或者路径长度!", job->m_sInputPath.c_str(),
                 static_cast<int>(sizeof compressed.SrcFilePath));
        return false;
    }
    std::memcpy(compressed.SrcFilePath + len, ".bz2", 4);   // ASCII in the code page too
    compressed.Length = static_cast<uint32_t>(size);
    g_sendTasks.UpdateCompressedTask(job->m_task.FileTask, job->m_task.GroupIndex, compressed, CompressJobDone);
    return true;
}

// ---- decompression ------------------------------------------------------------------

int DecompressionStopped(const CCompressElmt* job) {
    // Stopped from outside: whoever stopped it collects it; no end signal.
    LOG_MAIN(3, "解压缩线程被用户中断[%s]", job->m_sInputPath.c_str());
    SetStatus(job, CompressJobFailed);
    if (IsTaskJob(job)) g_recvTasks.SetCompressState(job->m_task.FileIndex, CompressJobWaiting);
    return 0;
}

int DecompressionFailed(const CCompressElmt* job) {
    LOG_MAIN(3, "解压文件失败[%s]", job->m_sInputPath.c_str());
    SetStatus(job, CompressJobFailed);
    if (IsTaskJob(job)) g_recvTasks.SetCompressState(job->m_task.FileIndex, CompressJobFailed);
    Signal(job);
    return 0;
}

using platform::HeldFile;

// The received ".bz2" as the transfer left it under its temporary name, whoever
// else can write the receive folder: opened only when the name itself is a
// regular file with no other name (no link is followed; a second name may be an
// outside file's own). Null with found saying why (kOther for a second name).
HeldFile OpenReceivedFile(const std::string& path, platform::FoundFile& found) {
    struct stat status {};
    const int fd = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, found, &status);
    if (fd < 0) return nullptr;
    if (status.st_nlink != 1) {
        ::close(fd);
        found = platform::FoundFile::kOther;
        return nullptr;
    }
    HeldFile file(platform::StreamOver(fd, "rb"));
    if (!file) found = platform::FoundFile::kFailed;
    return file;
}

// The job's task as it stands now, claimed as an unfinished receive: what the
// publish or the resume moves on only while no one else has moved it meanwhile.
TaskStamp UnfinishedClaim(const CCompressElmt* job) {
    FileTaskRecord now;
    TaskStamp stamp;
    g_recvTasks.GetTask(job->m_task.FileIndex, now, &stamp);
    return CTransferContext::UnfinishedStamp(stamp);
}

// What has the temporary name is not the file the transfer wrote: nothing of it is
// read or published, and the task waits to be asked for again, as the publish
// leaves one whose name changed (CTransferContext::ResumeUnpublished). The job is
// over, and no compression is due for the task until its file comes again.
int LeaveUnpublished(const CCompressElmt* job) {
    OwnerOf(job).ResumeUnpublished(UnfinishedClaim(job), job->m_sInputPath);
    g_recvTasks.SetCompressState(job->m_task.FileIndex, CompressJobNone);
    return Finish(job, CompressJobDone);
}

// A received ".bz2": decompressed from the file opened here, into a file the
// compressor makes new, which has the sender's time before it has a name and is
// named only when its CRC32 (when the task carries one) is the sender's. The
// ".bz2" is then published through the same open file: no name is followed.
int DecompressReceivedFile(CCompressElmt* job, const std::string& output) {
    const char* input = job->m_sInputPath.c_str();
    // The transfer's own file when it handed it over, while its name is still its
    // own (else, changed meanwhile, it is not published either); else the name.
    std::shared_ptr<std::FILE> file = job->m_receivedFile;
    if (file && !platform::IsOnlyNameOf(file.get(), job->m_sInputPath)) return LeaveUnpublished(job);
    if (!file) {
        platform::FoundFile found;
        HeldFile opened = OpenReceivedFile(job->m_sInputPath, found);
        if (!opened) {
            if (found == platform::FoundFile::kNone || found == platform::FoundFile::kOther) return LeaveUnpublished(job);
            LOG_MAIN(3, "about compress:Can't open input file [%s]:[%s].", input, std::strerror(errno));
            return DecompressionFailed(job);
        }
        file = std::move(opened);
    }
    const uint32_t expected = job->m_task.FileTask.Crc32;
    const bool check = expected != 0;
    uint32_t crc = 0;
    const int result = DecompressOpenFile(file.get(), input, job->m_sOutputPath.c_str(), job->m_fileTime,
                                          &job->m_runFlag, check ? &expected : nullptr, &crc);
    if (result == kCompressStopped) return DecompressionStopped(job);
    if (check && (result == kCompressDone || result == kCompressCrcMismatch))
        LOG_MAIN(1, "文件[%s]CRC32校验值[0x%x]", output.c_str(), crc);
    if (result == kCompressCrcMismatch) {
        LOG_MAIN(3, "解压后,CRC32校验和不同，接收文件中的校验和[0x%x]与任务中的校验和[0x%x]不同![%s]", crc, expected,
                 output.c_str());
        g_compressQueue.SetStatusByTask(job->m_task.FileTask, CompressJobFailed);
        Signal(job);
        return 0;
    }
    if (result != kCompressDone) return DecompressionFailed(job);
    LOG_MAIN(1, "重置文件[%s]修改时间成功", output.c_str());
    // The decompressed file has passed: the received ".bz2" takes its final name
    // and the task is done.
    g_recvTasks.SetCompressState(job->m_task.FileIndex, CompressJobDone);
    OwnerOf(job).PublishReceivedFile(job->m_task, UnfinishedClaim(job), file.get());
    LOG_MAIN(1, "文件解压缩操作已经完成[%s]", input);
    return Finish(job, CompressJobDone);
}

}  // namespace

int CompressThreadProc(CCompressElmt* job) {
    const char* input = job->m_sInputPath.c_str();
    const char* output = job->m_sOutputPath.c_str();
    LOG_MAIN(1, "开始压缩文件[%s]", input);
    if (PathTooLong(job->m_sInputPath)) {
        LOG_MAIN(3, "文件名过长，不能压缩该文件[%s]", input);
        return Finish(job, CompressJobFailed);
    }
    int result = CompressFile(input, output, &job->m_runFlag);
    if (result == kCompressStopped) {
        // Stopped from outside: whoever stopped it collects it; no end signal.
        LOG_MAIN(3, "压缩线程被用户中断[%s]", input);
        SetStatus(job, CompressJobFailed);
        if (IsTaskJob(job)) g_sendTasks.SetCompressState(job->m_task.FileIndex, CompressJobWaiting);
        return 0;
    }
    if (result != kCompressDone) {
        LOG_MAIN(3, "压缩文件失败[%s]", input);
        return Finish(job, CompressJobFailed);
    }
    if (SetFileTimeRetry(output, job->m_fileTime) != 0) {
        LOG_MAIN(3, "重置压缩文件时间[%d]次都失败[%s]", kFileTimeRetries, output);
        return Finish(job, CompressJobFailed);
    }
    if (IsTaskJob(job) && !UpdateSendTask(job)) return Finish(job, CompressJobFailed);
    LOG_MAIN(1, "文件压缩操作已经完成[%s]", input);
    return Finish(job, CompressJobDone);
}

int DecompressThreadProc(CCompressElmt* job) {
    const char* input = job->m_sInputPath.c_str();
    // The file written: the output path less a ".bz2" it may end with.
    const std::string output = TrimSuffix(job->m_sOutputPath, ".bz2", 1);
    LOG_MAIN(1, "开始解压缩文件[%s]", input);
    // A received file is read under its temporary name, a few bytes longer than the
    // final name the task's record holds; that name is the one the limit is for.
    const std::string& named = IsTaskJob(job) ? job->m_task.GetLocalPath() : job->m_sInputPath;
    if (PathTooLong(named)) {
        LOG_MAIN(3, "文件名过长，不能解压该文件[%s]", input);
        return Finish(job, CompressJobFailed);
    }
    if (IsTaskJob(job)) return DecompressReceivedFile(job, output);
    // A file the user picked in the dialog: read and written by the names picked.
    const int result = DecompressFile(input, job->m_sOutputPath.c_str(), &job->m_runFlag);
    if (result == kCompressStopped) return DecompressionStopped(job);
    if (result != kCompressDone) return DecompressionFailed(job);
    if (SetFileTimeRetry(output, job->m_fileTime) != 0) {
        LOG_MAIN(3, "重置压缩文件时间[%d]次都失败[%s]", kFileTimeRetries, output.c_str());
        return Finish(job, CompressJobFailed);
    }
    LOG_MAIN(1, "重置文件[%s]修改时间成功", output.c_str());
    LOG_MAIN(1, "文件解压缩操作已经完成[%s]", input);
    return Finish(job, CompressJobDone);
}
