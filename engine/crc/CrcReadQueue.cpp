/*
 * Computes whole-file CRCs, in arrival order, on one worker thread started by the first queued
 * Read. Read queues a request. Cancel drops the waiting requests of a key and flags the one being
 * read. StopAll(true) refuses new reads until StopAll(false), and the destructor cancels
 * everything and joins. m_lock guards the queue and the reading state, while m_cancelCurrent is an
 * atomic the reader is handed without the lock. Every done callback runs with m_lock released.
 */
#include "engine/crc/CrcReadQueue.h"

#include <optional>
#include <system_error>
#include <vector>

#include "engine/Logger.h"
#include "engine/crc/FileCrc32.h"

CrcReadQueue::~CrcReadQueue() {
    std::deque<Request> left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
        left.swap(m_waiting);
        // The read under way is flagged, so ReadNow reports it as Cancelled.
        if (m_reading) m_cancelCurrent = true;
    }
    m_wake.notify_all();
    for (Request& request : left) request.done(Result{Outcome::Cancelled});
    // Run wakes on m_ending, finds the queue already emptied above, and returns after any read in
    // progress.
    if (m_thread.joinable()) m_thread.join();
}

void CrcReadQueue::Read(int key, std::string path, FileCrc32* calculator, Done done) {
    Request request{key, std::move(path), calculator, std::move(done)};
    bool refused;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        refused = m_stopped || m_ending;
        if (!refused && StartThread()) {
            m_waiting.push_back(std::move(request));
            m_wake.notify_one();
            return;
        }
    }
    if (refused) {
        request.done(Result{Outcome::Cancelled});
        return;
    }
    // This fallback reads on the caller's thread with no cancel flag, so neither Cancel nor
    // StopAll can reach this read.
    LOG_MAIN(3, "无法创建读文件线程,命令在命令处理线程中读取文件");
    request.done(ReadNow(request, nullptr));
}

bool CrcReadQueue::Cancel(int key) {
    std::vector<Request> called;
    bool reading = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->key != key) {
                ++it;
                continue;
            }
            called.push_back(std::move(*it));
            it = m_waiting.erase(it);
        }
        if (m_reading && m_currentKey == key) {
            m_cancelCurrent = true;
            reading = true;
        }
    }
    for (Request& request : called) request.done(Result{Outcome::Cancelled});
    // False when the key was neither waiting nor being read.
    return reading || !called.empty();
}

void CrcReadQueue::StopAll(bool stop) {
    std::deque<Request> called;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = stop;
        if (stop) {
            called.swap(m_waiting);
            if (m_reading) m_cancelCurrent = true;
        }
    }
    for (Request& request : called) request.done(Result{Outcome::Cancelled});
}

// m_lock held.
bool CrcReadQueue::StartThread() {
    if (m_thread.joinable()) return true;
    try {
        m_thread = std::thread(&CrcReadQueue::Run, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CrcReadQueue::Run() {
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
            if (m_waiting.empty()) return;   // the end, with nothing left to read
            request = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_currentKey = request.key;
            // A flag left by a cancel of the previous read must not stop this one.
            m_cancelCurrent = false;
            m_reading = true;
        }
        const Result result = ReadNow(request, &m_cancelCurrent);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // From here Cancel no longer finds this key and returns false, and result is delivered
            // as it stands.
            m_reading = false;
        }
        request.done(result);
    }
}

// A read called off as it ends counts as called off: its caller has been told
// that nothing will come of it.
CrcReadQueue::Result CrcReadQueue::ReadNow(const Request& request, const std::atomic<bool>* cancelled) {
    const std::optional<uint32_t> crc = WholeFileCrc(request.path, request.calculator, cancelled);
    if (cancelled && cancelled->load()) return Result{Outcome::Cancelled};
    if (!crc) return Result{Outcome::Failed};
    return Result{Outcome::Read, *crc};
}
