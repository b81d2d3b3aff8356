#pragma once
// The thread of one compression worker slot. The job it runs is shared between the
// slot and the thread, so releasing the slot never frees what a running worker
// still reads; and the slot knows when its thread has really ended (not merely
// reported its result), which is when the slot may be reused.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct CCompressElmt;

class CompressWorkerThread {
public:
    using Proc = int (*)(CCompressElmt* job);

    CompressWorkerThread() = default;
    // Waits for a thread still running: it must not outlive what it uses.
    ~CompressWorkerThread();
    CompressWorkerThread(const CompressWorkerThread&) = delete;
    CompressWorkerThread& operator=(const CompressWorkerThread&) = delete;

    // Runs proc(job) on a new thread; false when no thread can be made.
    bool Start(Proc proc, std::shared_ptr<CCompressElmt> job);
    // The slot holds a thread, running or ended but not yet released.
    bool InUse() const { return m_thread.joinable(); }
    bool HasEnded() const;
    // True when the thread ends within timeoutMs (at once when it has already).
    bool WaitForEnd(uint32_t timeoutMs);
    // Joins the thread (waiting for it if it still runs) and frees the slot.
    void Release();

private:
    struct EndState {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    std::thread m_thread;
    std::shared_ptr<EndState> m_end;
};
