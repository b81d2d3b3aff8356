/*
 * Runs posted jobs one at a time on a single thread, in posting order except where a job's tasks
 * are busy. A running job can split off a later part with Defer; that part holds its tasks until
 * Resume puts it back in the queue. A job counts as done for Done and HasRun only when its last
 * part has ended, which m_pieces tracks by the job's number. Next takes the first queued entry
 * that may run, or else waits up to 20 ms. The loop ends only when stopping was asked and no jobs
 * or outstanding parts remain.
 */
#include "engine/CommandThread.h"

#include <chrono>
#include <memory>
#include <utility>

#include "engine/Logger.h"
#include "engine/TransferContext.h"

namespace {

// Set while Run executes, so Defer can tell whether it is called from a job on this very thread.
thread_local CommandThread* t_current = nullptr;

}  // namespace

// Finish comes first: while the context runs and Finish is unset, Next never ends the loop.
CommandThread::~CommandThread() {
    Finish();
    Join();
    m_context = nullptr;
}

CommandThread* CommandThread::Current() { return t_current; }

int CommandThread::Run() {
    LOG_MAIN(1, "启动命令处理线程...");
    t_current = this;
    for (;;) {
        const bool running = m_context->m_running.Get();
        Entry entry;
        if (!Next(running, entry)) break;
        if (!entry.job) continue;   // a pass without a job
        entry.job();
        // After the job, under the lock, a part frees its tasks. Each task's count is erased at
        // zero so Reserved sees it free. Then one piece of the job's number ends.
        std::lock_guard<std::mutex> guard(m_lock);
        m_current = 0;
        if (entry.part) {
            for (const TaskRef& task : entry.tasks)
                if (--m_reserved[task] <= 0) m_reserved.erase(task);
            --m_readsOut;
        }
        PieceEnded(entry.number);
    }
    t_current = nullptr;
    return 0;
}

bool CommandThread::Reserved(const TaskRef& task) const { return m_reserved.find(task) != m_reserved.end(); }

bool CommandThread::MayRun(const Entry& entry, const std::vector<const Tasks*>& waitingBefore) const {
    if (entry.part) return true;   // its tasks are reserved for it
    // A task held by a deferred part blocks the entry unless it goes ahead. A task shared with any
    // entry still waiting ahead of it blocks it too. For example, if jobs 1 and 2 both name task T
    // and job 1 cannot run, job 2 waits as well.
    for (const TaskRef& task : entry.tasks) {
        if (!entry.goesAhead && Reserved(task)) return false;
        for (const Tasks* before : waitingBefore)
            for (const TaskRef& other : *before)
                if (other == task) return false;
    }
    return true;
}

bool CommandThread::Next(bool running, Entry& entry) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto take = [&] {
        std::vector<const Tasks*> waiting;
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            if (MayRun(*it, waiting)) {
                entry = std::move(*it);
                m_jobs.erase(it);
                m_current = entry.number;
                return true;
            }
            waiting.push_back(&it->tasks);
        }
        return false;
    };
    if (take()) return true;
    // A post, a part resumed or Finish wakes the wait.
    m_posted.wait_for(lock, std::chrono::milliseconds(20));
    if (take()) return true;
    // An empty pass lets Run read m_running again.
    if ((running && !m_finishing) || !m_jobs.empty() || m_readsOut > 0) return true;   // an empty pass
    m_ended = true;
    return false;
}

uint64_t CommandThread::Post(Job job, Tasks tasks, Reads reads) {
    if (!job) return 0;
    uint64_t number;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finishing || m_ended) return 0;
        number = ++m_postedCount;
        // One piece stands for the job itself, and each Defer adds one more. m_doneCount rises
        // only when all of them have ended.
        m_pieces[number] = 1;
        m_jobs.push_back(Entry{std::move(job), std::move(tasks), number, false, reads == Reads::GoAhead});
    }
    m_posted.notify_one();
    return number;
}

CommandThread::Job CommandThread::Defer(Tasks tasks, Job then) {
    if (!then) then = [] {};
    if (Current() != this) return then;   // no job of this thread to be a part of
    std::lock_guard<std::mutex> guard(m_lock);
    for (const TaskRef& task : tasks) ++m_reserved[task];
    // m_current is the number of the job now running, even when that is itself a part, so nested
    // parts add to the same job.
    ++m_pieces[m_current];
    ++m_readsOut;
    auto owed = std::make_shared<Entry>(Entry{std::move(then), std::move(tasks), m_current, true});
    // Resumed once: a second call finds the part gone.
    return [this, owed] { Resume(std::exchange(*owed, Entry{})); };
}

void CommandThread::Resume(Entry part) {
    if (!part.job) return;
    // Woken under the lock: once the lock is let go the part may run and the
    // thread end, and this object with it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_jobs.push_back(std::move(part));
    m_posted.notify_one();
}

// m_lock held.
void CommandThread::PieceEnded(uint64_t number) {
    auto it = m_pieces.find(number);
    if (it == m_pieces.end() || --it->second > 0) return;
    m_pieces.erase(it);
    ++m_doneCount;
}

void CommandThread::Finish() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finishing = true;
    }
    m_posted.notify_one();
}

bool CommandThread::HasRun(uint64_t job) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Job 0, which Post returns when it refuses a job, counts as already run.
    return job == 0 || (job <= m_postedCount && m_pieces.find(job) == m_pieces.end());
}

uint64_t CommandThread::Posted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_postedCount;
}

uint64_t CommandThread::Done() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_doneCount;
}
