// The engine's compression worker table: starting workers for waiting jobs,
// collecting their results (with retries), sweeping stale jobs and stopping
// workers. The table is guarded by m_workerLock, taken before the queue's lock.
//
// A job is collected once, and only after its worker thread has ended: a worker
// reports its result in the queue and then still signals and returns, so the
// status alone does not say the slot may be reused. Once collected, the queued
// job's worker slot is -1, so a finished manual job that stays queued for the
// dialog never frees a slot again; and a slot is only freed for the job whose
// worker it holds.
#include <new>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/compress/CompressQueue.h"
#include "engine/compress/CompressThreadProcs.h"
#include "engine/compress/FileCompressor.h"
#include "engine/daytasks/TaskArray.h"

namespace {

constexpr int kMaxRetries = 5;             // a job runs at most six times
constexpr uint32_t kStopWaitMs = 1000;     // how long a stop waits for its worker

bool IsTaskJob(const CCompressElmt& job) { return job.m_origin == CompressOriginTask; }
bool IsCompress(const CCompressElmt& job) { return job.m_kind == CompressKindCompress; }
TaskArray& TasksOf(const CCompressElmt& job) { return IsCompress(job) ? g_sendTasks : g_recvTasks; }

// The same run of the same job: what a slot's heap copy and a queued job share.
bool SameRun(const CCompressElmt& a, const CCompressElmt& b) {
    return a.m_origin == b.m_origin && a.m_kind == b.m_kind && a.m_task.FileIndex == b.m_task.FileIndex &&
           a.m_sInputPath == b.m_sInputPath && a.m_sOutputPath == b.m_sOutputPath;
}

bool Finished(const CCompressElmt& job) {
    return job.m_status == CompressJobDone || job.m_status == CompressJobFailed;
}

// m_workerLock held by the callers of the helpers below.

int FreeSlot(CTransferContext& ctx) {
    for (int slot = 0; slot < CTransferContext::kCompressWorkers; ++slot)
        if (!ctx.m_hWorkers[slot].InUse()) return slot;
    return -1;
}

void ReleaseSlot(CTransferContext& ctx, int slot) {
    ctx.m_hWorkers[slot].Release();
    ctx.m_pWorkerElmts[slot].reset();
}

// The slot holds the worker of this job's current run.
bool SlotRunsJob(CTransferContext& ctx, int slot, const CCompressElmt& job) {
    return ctx.m_hWorkers[slot].InUse() && ctx.m_pWorkerElmts[slot] && SameRun(*ctx.m_pWorkerElmts[slot], job);
}

void RequestStop(CTransferContext& ctx, int slot) {
    if (CCompressElmt* job = ctx.m_pWorkerElmts[slot].get()) WriteRunFlag(&job->m_runFlag, kRunFlagStop);
}

// Frees the slot of a worker asked to stop once it has ended. A worker that does
// not end within the wait (a read that blocks, a checksum of a large file) keeps
// its slot until it has; threads are never killed, since one killed inside the
// library or the task database would leave them broken.
void AwaitStop(CTransferContext& ctx, int slot) {
    if (ctx.m_hWorkers[slot].WaitForEnd(kStopWaitMs)) {
        ReleaseSlot(ctx, slot);
        return;
    }
    const CCompressElmt* job = ctx.m_pWorkerElmts[slot].get();
    LOG_MAIN(3, "压缩线程[%d]未能及时退出,将在其结束后回收[%s]", slot, job ? job->m_sInputPath.c_str() : "");
}

// Stops the workers of the slots chosen: all are asked first and then awaited, so
// they wind down together rather than one after another.
void StopSlots(CTransferContext& ctx, const bool (&chosen)[CTransferContext::kCompressWorkers]) {
    for (int slot = 0; slot < CTransferContext::kCompressWorkers; ++slot)
        if (chosen[slot]) RequestStop(ctx, slot);
    for (int slot = 0; slot < CTransferContext::kCompressWorkers; ++slot)
        if (chosen[slot]) AwaitStop(ctx, slot);
}

void LogFinalFailure(const CCompressElmt& job) {
    if (!IsTaskJob(job))
        LOG_MAIN(3, "压缩任务[%s]重试了[%d]都失败,请手工解压缩文件", job.m_sInputPath.c_str(), job.m_retryCount);
    else if (IsCompress(job))
        LOG_MAIN(3, "压缩任务重试了[%d]都失败", job.m_retryCount);
    else
        LOG_MAIN(3, "压缩任务重试了[%d]都失败,请手工解压缩文件", job.m_retryCount);
}

// A send task whose file never compressed ends in error, as it is read now and
// while still unfinished: a task the user stopped meanwhile stays stopped.
void FailCompressedTask(const CCompressElmt& job) {
    FileTaskRecord now;
    TaskStamp stamp;
    if (g_sendTasks.GetTaskByKey(job.m_task.FileTask, now, &stamp) != 0) return;
    g_sendTasks.SetTaskStateFrom(CTransferContext::UnfinishedStamp(stamp), TaskError);
}

// Acts on a collected result; true when the job left the queue.
bool HandleResult(const CCompressElmt& job) {
    if (job.m_status == CompressJobDone) {
        if (!IsTaskJob(job)) return false;   // stays for the dialog to show
        // A receive's worker has set its task's state itself: done before the
        // publish, or none when it found no file of the station's to decompress.
        if (IsCompress(job)) TasksOf(job).SetCompressState(job.m_task.FileIndex, CompressJobDone);
        g_compressQueue.Remove(job.m_sInputPath);
        return true;
    }
    if (job.m_retryCount < kMaxRetries) {
        LOG_MAIN(1, "压缩任务[%s]第[%d]次压缩操作", job.m_sInputPath.c_str(), job.m_retryCount);
        g_compressQueue.SetRetryCount(job.m_sInputPath, job.m_retryCount + 1);
        g_compressQueue.SetStatus(job.m_sInputPath, CompressJobWaiting);
        return false;
    }
    g_compressQueue.RemoveElmt(job);
    LogFinalFailure(job);
    if (IsTaskJob(job)) {
        TasksOf(job).SetCompressState(job.m_task.FileIndex, CompressJobFailed);
        // A received file that never decompressed to the file sent: the hub hears of
        // the failure, and a new offer starts from nothing.
        if (!IsCompress(job))
            (job.m_pOwner ? *job.m_pOwner : g_context).FailReceivedDecompression(job.m_task, job.m_sInputPath);
        else
            FailCompressedTask(job);
    }
    return true;
}

// A worker whose job is no longer queued for collection (stopped and removed,
// swept out) frees its slot here once it has ended.
void ReapEndedWorkers(CTransferContext& ctx) {
    for (int slot = 0; slot < CTransferContext::kCompressWorkers; ++slot) {
        if (!ctx.m_hWorkers[slot].InUse() || !ctx.m_hWorkers[slot].HasEnded()) continue;
        bool awaited = false;
        CCompressElmt job;
        for (int i = 0; !awaited && i < g_compressQueue.GetCount(); ++i)
            awaited = g_compressQueue.GetElmt(i, job) == 0 && job.m_workerSlot == slot && Finished(job) &&
                      SlotRunsJob(ctx, slot, job);
        if (!awaited) ReleaseSlot(ctx, slot);
    }
}

}  // namespace

void CTransferContext::StartCompressWorkers() {
    for (int i = 0; i < g_compressQueue.GetCount(); ++i) {
        CCompressElmt job;
        if (g_compressQueue.GetElmt(i, job) != 0 || job.m_status != CompressJobWaiting) continue;
        CAutoLock lock(m_workerLock);
        int slot = FreeSlot(*this);
        if (slot < 0) continue;   // the job keeps waiting

        const bool compress = IsCompress(job);
        const char* input = job.m_sInputPath.c_str();
        g_compressQueue.SetStatus(job.m_sInputPath, CompressJobRunning);
        std::shared_ptr<CCompressElmt> copy;
        try {
            copy = std::make_shared<CCompressElmt>(job);
        } catch (const std::bad_alloc&) {
            LOG_MAIN(3, compress ? "无法生成CCompressElmt对象，不能压缩该文件[%s]"
                                 : "无法生成CCompressElmt对象，不能解压该文件[%s]",
                     input);
            g_compressQueue.SetStatus(job.m_sInputPath, CompressJobWaiting);
            continue;
        }
        g_compressQueue.SetWorkerSlot(job.m_sInputPath, slot);
        copy->m_workerSlot = slot;
        if (IsTaskJob(job)) TasksOf(job).SetCompressState(job.m_task.FileIndex, CompressJobRunning);
        if (m_hWorkers[slot].Start(compress ? CompressThreadProc : DecompressThreadProc, copy)) {
            m_pWorkerElmts[slot] = std::move(copy);
            continue;
        }
        // No thread: the slot stays free and the job holds none.
        g_compressQueue.SetWorkerSlot(job.m_sInputPath, -1);
        if (compress) {
            LOG_MAIN(3, "无法生成压缩线程，不能压缩该文件[%s]", input);
            g_compressQueue.SetStatus(job.m_sInputPath, CompressJobFailed);
        } else {
            LOG_MAIN(3, "无法生成解压缩线程，不能压缩该文件[%s]", input);
            g_compressQueue.SetStatus(job.m_sInputPath, CompressJobWaiting);
        }
        if (IsTaskJob(job)) TasksOf(job).SetCompressState(job.m_task.FileIndex, CompressJobWaiting);
    }
}

void CTransferContext::ProcessCompressResults() {
    int count = g_compressQueue.GetCount();
    for (int i = 0; i < count && i < g_compressQueue.GetCount(); ++i) {
        CCompressElmt job;
        if (g_compressQueue.GetElmt(i, job) != 0 || !Finished(job)) continue;
        if (job.m_workerSlot >= 0 && job.m_workerSlot < kCompressWorkers) {
            CAutoLock lock(m_workerLock);
            if (SlotRunsJob(*this, job.m_workerSlot, job)) {
                if (!m_hWorkers[job.m_workerSlot].HasEnded()) continue;   // collected on a later pass
                ReleaseSlot(*this, job.m_workerSlot);
            }
            g_compressQueue.SetWorkerSlot(job.m_sInputPath, -1);
        }
        if (HandleResult(job)) {
            --i;   // the next job moved into this index
            --count;
        }
    }
    CAutoLock lock(m_workerLock);
    ReapEndedWorkers(*this);
}

void CTransferContext::CheckCompressQueue() {
    time_t now = g_compressQueue.Now();
    if (now - m_lastQueueSweep <= CCompressQueue::kStaleSeconds) return;
    m_lastQueueSweep = now;
    g_compressQueue.SweepTimedOut();
}

int CTransferContext::StopCompressWorker(int fileIndex, const char* inputPath, int origin, int kind) {
    if (fileIndex < 1 || !inputPath) return -1;
    CAutoLock lock(m_workerLock);
    if (!g_compressQueue.Contains(inputPath)) return 0;
    bool chosen[kCompressWorkers] = {};
    for (int slot = 0; slot < kCompressWorkers; ++slot) {
        const CCompressElmt* job = m_pWorkerElmts[slot].get();
        if (m_hWorkers[slot].InUse() && job && job->m_origin == origin && job->m_kind == kind &&
            job->m_task.FileIndex == fileIndex && job->m_sInputPath == inputPath) {
            chosen[slot] = true;
            break;
        }
    }
    StopSlots(*this, chosen);
    g_compressQueue.Remove(inputPath);
    return 0;
}

int CTransferContext::StopManualCompressWorkers() {
    CAutoLock lock(m_workerLock);
    bool chosen[kCompressWorkers] = {};
    for (int slot = 0; slot < kCompressWorkers; ++slot) {
        const CCompressElmt* job = m_pWorkerElmts[slot].get();
        if (!m_hWorkers[slot].InUse() || !job || IsTaskJob(*job)) continue;
        LOG_MAIN(1, "手工设置线程退出");
        chosen[slot] = true;
    }
    StopSlots(*this, chosen);
    return 0;
}

int CTransferContext::StopAllCompressWorkers() {
    CAutoLock lock(m_workerLock);
    bool chosen[kCompressWorkers] = {};
    for (int slot = 0; slot < kCompressWorkers; ++slot) chosen[slot] = m_hWorkers[slot].InUse();
    StopSlots(*this, chosen);
    return 0;
}

void CTransferContext::ShutdownCompressWorkers() {
    CAutoLock lock(m_workerLock);
    for (int slot = 0; slot < kCompressWorkers; ++slot) RequestStop(*this, slot);
    for (int slot = 0; slot < kCompressWorkers; ++slot) ReleaseSlot(*this, slot);
}
