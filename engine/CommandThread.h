#pragma once
// The command thread: what the window asks of the engine that may wait on the
// link or the disk runs here, so the window's thread never does. The task
// commands (a status packet paced behind an upload, a file's CRC32, a transfer
// withdrawn while the file writer finishes its pieces), the link's end, the
// queues' clear and the connect, and the queries the window sends to the hub are
// posted as jobs; what a job has to show comes back to the window as posts.
//
// Jobs run one at a time in the order posted: a stop and then a restart of one
// task keep their order, as does the link's end before a later connect. The loop
// tests m_running at the top of every pass and waits at most 20 ms at a time for
// a job. Once the flag is cleared or Finish is called, the jobs already queued
// still run (a stop given just before the exit reaches the hub); then the loop
// ends and later posts are refused.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/ThreadBase.h"

class CTransferContext;

class CommandThread : public ThreadBase {
public:
    using Job = std::function<void()>;

    explicit CommandThread(CTransferContext* context) : m_context(context) {}
    ~CommandThread() override;
    int Run() override;

    // Queues job behind the jobs posted before it. Its number (1, 2, ... in the
    // order posted), or 0 when the thread takes no more jobs (or job is empty):
    // the job is dropped.
    uint64_t Post(Job job);
    // No more jobs are taken; Run ends once the queued ones have run.
    void Finish();
    // Whether the job of that number has run (true for 0, no job).
    bool HasRun(uint64_t job) const;
    // Jobs taken and jobs run so far: equal when nothing waits or runs.
    uint64_t Posted() const;
    uint64_t Done() const;

private:
    // The next job, waiting at most 20 ms for one; false when there is none and
    // the loop is to end (running false or Finish called).
    bool Next(bool running, Job& job);

    CTransferContext* m_context;
    mutable std::mutex m_lock;   // everything below
    std::condition_variable m_posted;
    std::deque<Job> m_jobs;
    uint64_t m_postedCount = 0;
    uint64_t m_doneCount = 0;
    bool m_finishing = false;   // Finish called: no more jobs taken
    bool m_ended = false;       // the loop has ended
};
