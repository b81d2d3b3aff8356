/*
 * Keeps the jobs in a vector guarded by one lock. Each public call takes the lock, then uses the
 * private finders and Stamp, which rely on it being held. Callers receive copies, never pointers.
 * Each change of status, retries or slot restamps m_lastChange from the settable clock, and
 * SweepTimedOut drops jobs left unchanged for six hours.
 */
#include "engine/compress/CompressQueue.h"

#include <algorithm>

#include "engine/Logger.h"

namespace {
time_t SystemClock() { return ::time(nullptr); }
}  // namespace

CCompressQueue::CCompressQueue() : m_clock(&SystemClock) {}

void CCompressQueue::SetClock(Clock clock) {
    CAutoLock lock(m_lock);
    // A null clock brings back the system clock, so Stamp and SweepTimedOut always have a function
    // to call.
    m_clock = clock ? clock : &SystemClock;
}

time_t CCompressQueue::Now() {
    CAutoLock lock(m_lock);
    return m_clock();
}

// Every caller already holds m_lock, so this reads m_clock directly rather than through Now.
void CCompressQueue::Stamp(CCompressElmt& job) { job.m_lastChange = static_cast<int32_t>(m_clock()); }

// The setters pass -1 as the index because they search by path or task, not by position.
int CCompressQueue::LookupFailed(int index) {
    LOG_MAIN(1, "获取压缩任务信息失败，index[%d] Size[%d]", index, static_cast<int>(m_elmts.size()));
    return -1;
}

CCompressElmt* CCompressQueue::FindByPath(const std::string& inputPath) {
    for (auto& job : m_elmts)
        if (job.m_sInputPath == inputPath) return &job;
    return nullptr;
}

CCompressElmt* CCompressQueue::FindByTask(const FileTask& task) {
    for (auto& job : m_elmts)
        if (job.m_origin == CompressOriginTask && SameCompressTask(job.m_task.FileTask, task, false)) return &job;
    return nullptr;
}

int CCompressQueue::AddCompressTask(const CCompressElmt& job) {
    CAutoLock lock(m_lock);
    for (const auto& queued : m_elmts) {
        if (!CCompressElmt::HasSamePaths(queued, job)) continue;
        // The logged name is the input path for manual jobs, the source path for compression and
        // the local path for decompression; a duplicate returns 0 like a success.
        std::string name = job.m_origin != CompressOriginTask ? job.m_sInputPath
                           : job.m_kind == CompressKindCompress ? job.m_task.FileTask.GetSrcFilePath()
                                                                : job.m_task.GetLocalPath();
        LOG_MAIN(1, "任务已经在压缩队列中[%s]", name.c_str());
        return 0;
    }
    m_elmts.push_back(job);
    // The stale timer runs from the queue's clock at queuing, not from the job's construction
    // time.
    Stamp(m_elmts.back());
    return 0;
}

int CCompressQueue::GetCount() {
    CAutoLock lock(m_lock);
    return static_cast<int>(m_elmts.size());
}

int CCompressQueue::GetElmt(int index, CCompressElmt& out) {
    CAutoLock lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_elmts.size())) return LookupFailed(index);
    out = m_elmts[static_cast<size_t>(index)];
    return 0;
}

int CCompressQueue::GetManualElmt(int n, CCompressElmt& out) {
    CAutoLock lock(m_lock);
    for (const auto& job : m_elmts) {
        if (job.m_origin == CompressOriginTask) continue;
        // n counts down over manual jobs only: n = 1 skips the first manual job and returns the
        // second.
        if (n-- == 0) {
            out = job;
            return 0;
        }
    }
    return -1;
}

bool CCompressQueue::Contains(const std::string& inputPath) {
    CAutoLock lock(m_lock);
    return FindByPath(inputPath) != nullptr;
}

bool CCompressQueue::HasTask(const FileTask& task) {
    CAutoLock lock(m_lock);
    return std::any_of(m_elmts.begin(), m_elmts.end(), [&](const CCompressElmt& job) {
        return job.m_origin == CompressOriginTask && SameCompressTask(job.m_task.FileTask, task, true);
    });
}

int CCompressQueue::SetStatus(const std::string& inputPath, int status) {
    CAutoLock lock(m_lock);
    CCompressElmt* job = FindByPath(inputPath);
    if (!job) return LookupFailed(-1);
    job->m_status = static_cast<uint8_t>(status);
    Stamp(*job);
    return 0;
}

int CCompressQueue::SetStatusByTask(const FileTask& task, int status) {
    CAutoLock lock(m_lock);
    CCompressElmt* job = FindByTask(task);
    if (!job) return LookupFailed(-1);
    job->m_status = static_cast<uint8_t>(status);
    Stamp(*job);
    return 0;
}

int CCompressQueue::SetRetryCount(const std::string& inputPath, int count) {
    CAutoLock lock(m_lock);
    CCompressElmt* job = FindByPath(inputPath);
    if (!job) return LookupFailed(-1);
    job->m_retryCount = count;
    Stamp(*job);
    return 0;
}

int CCompressQueue::SetWorkerSlot(const std::string& inputPath, int slot) {
    CAutoLock lock(m_lock);
    CCompressElmt* job = FindByPath(inputPath);
    if (!job) return LookupFailed(-1);
    job->m_workerSlot = slot;
    Stamp(*job);
    return 0;
}

int CCompressQueue::Remove(const std::string& inputPath) {
    CAutoLock lock(m_lock);
    CCompressElmt* job = FindByPath(inputPath);
    if (!job) return LookupFailed(-1);
    // The pointer's offset from data() gives the erase position; only the first job with that path
    // goes.
    m_elmts.erase(m_elmts.begin() + (job - m_elmts.data()));
    return 0;
}

int CCompressQueue::RemoveElmt(const CCompressElmt& job) {
    CAutoLock lock(m_lock);
    auto it = std::find_if(m_elmts.begin(), m_elmts.end(), [&](const CCompressElmt& queued) {
        if (queued.m_origin == CompressOriginTask)
            return SameCompressTask(queued.m_task.FileTask, job.m_task.FileTask, false);
        return queued.m_sInputPath == job.m_sInputPath;
    });
    if (it == m_elmts.end()) {
        LookupFailed(-1);
        return 0;
    }
    m_elmts.erase(it);
    return 0;
}

int CCompressQueue::RemoveManualElmts() {
    CAutoLock lock(m_lock);
    // Removes every job whose origin is not the task origin.
    std::erase_if(m_elmts, [](const CCompressElmt& job) { return job.m_origin != CompressOriginTask; });
    return 0;
}

int CCompressQueue::SweepTimedOut() {
    CAutoLock lock(m_lock);
    const time_t now = m_clock();
    int waiting = 0, running = 0, removed = 0;
    std::erase_if(m_elmts, [&](const CCompressElmt& job) {
        waiting += job.m_status == CompressJobWaiting;
        running += job.m_status == CompressJobRunning;
        // Jobs count as waiting or running even when swept, so the log describes the queue before
        // the sweep. With kStaleSeconds 21600, a job stamped at 1000 is removed once now passes
        // 22600.
        bool stale = now - job.m_lastChange > kStaleSeconds;
        removed += stale;
        return stale;
    });
    LOG_MAIN(1, "压缩任务对列中有未处理的任务数[%d]，正在处理的任务数[%d],超时处理任务[%d]", waiting, running, removed);
    return 0;
}
