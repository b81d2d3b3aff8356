/*
 * Runs one job per thread and records its end in a shared EndState, which the thread marks done
 * after proc returns. HasEnded and WaitForEnd read that flag under its lock, and Release joins the
 * thread and drops the state.
 */
#include "engine/compress/CompressWorkerThread.h"

#include <chrono>
#include <exception>

CompressWorkerThread::~CompressWorkerThread() { Release(); }

bool CompressWorkerThread::Start(Proc proc, std::shared_ptr<CCompressElmt> job) {
    if (InUse()) return false;
    std::shared_ptr<EndState> end;
    try {
        end = std::make_shared<EndState>();
        // The lambda holds its own copies of job and end, so both stay alive until the thread
        // finishes.
        m_thread = std::thread([proc, job, end] {
            proc(job.get());
            std::lock_guard<std::mutex> guard(end->lock);
            end->done = true;
            end->ended.notify_all();
        });
    } catch (const std::exception&) {   // no thread or no memory for one
        return false;
    }
    // m_end is set only once the thread exists, so a failed start leaves the slot unused.
    m_end = std::move(end);
    return true;
}

bool CompressWorkerThread::HasEnded() const {
    if (!m_end) return false;
    std::lock_guard<std::mutex> guard(m_end->lock);
    return m_end->done;
}

bool CompressWorkerThread::WaitForEnd(uint32_t timeoutMs) {
    if (!m_end) return true;
    std::unique_lock<std::mutex> lock(m_end->lock);
    // The predicate returns true at once if the thread has already ended, and it ignores spurious
    // wakeups.
    return m_end->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_end->done; });
}

void CompressWorkerThread::Release() {
    if (m_thread.joinable()) m_thread.join();
    m_end.reset();
}
