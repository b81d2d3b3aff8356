#pragma once
// The command thread: what the window asks of the engine that may wait on the
// link or the disk runs here, so the window's thread never does. The task
// commands (a status packet paced behind an upload, a transfer withdrawn while
// the file writer finishes its pieces), the link's end, the queues' clear and the
// connect, and the queries the window sends to the hub are posted as jobs; what a
// job has to show comes back to the window as posts.
//
// Jobs run one at a time in the order posted, but for a whole-file read: a job
// hands one to a reader (a restart's CRC32 to its read queue) and goes on, and
// defers what it does with the result (Defer): that runs later as a part of the
// same job, on this thread, once the reader resumes it. Until then the tasks the
// read is for are reserved for it: a job posted on any of them (Post with its tasks) waits,
// and so does every later job on one of its tasks, so commands on one task keep
// their order (a restart, then a restart of the same task). A job posted to go
// ahead of reads (a stop, a delete, which call the read off) runs through that,
// though still after the jobs on its tasks that wait before it. Jobs on other
// tasks, and jobs on no task (the link's end, the connect), go on in their order
// meanwhile: a stop never waits for another task's file to be read.
//
// The loop tests m_running at the top of every pass and waits at most 20 ms at a
// time for a job. Once the flag is cleared or Finish is called, the jobs already
// queued still run (a stop given just before the exit reaches the hub), and so do
// the parts deferred, once resumed; then the loop ends and later posts are refused.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/ThreadBase.h"

class CTransferContext;

class CommandThread : public ThreadBase {
public:
    using Job = std::function<void()>;
    // A task a job works on: its direction (TaskDirSend, TaskDirRecv) and FileIndex.
    struct TaskRef {
        int direction = 0;
        int fileIndex = 0;
        bool operator==(const TaskRef&) const = default;
        auto operator<=>(const TaskRef&) const = default;
    };
    using Tasks = std::vector<TaskRef>;
    // Whether a job posted on a task reserved for a read waits for the read's
    // part (Wait), or goes ahead (GoAhead).
    enum class Reads { Wait, GoAhead };

    explicit CommandThread(CTransferContext* context) : m_context(context) {}
    ~CommandThread() override;
    int Run() override;

    // Queues job behind the jobs posted before it; tasks: the tasks it works on,
    // which it waits for while one of them is reserved for a read, unless reads says it goes
    // ahead. Its number (1, 2, ... in the order posted), or 0 when the thread takes
    // no more jobs (or job is empty): the job is dropped.
    uint64_t Post(Job job, Tasks tasks = {}, Reads reads = Reads::Wait);
    // From a job running on this thread: then is to run on this thread as a part
    // of the job once the job returned is called, from any thread, once (the
    // reader's end); the tasks stay reserved from now until then has returned. The
    // thread does not end while a part is owed: the reader must resume it,
    // whatever came of its read.
    Job Defer(Tasks tasks, Job then);
    // The command thread whose job the calling thread runs, or null.
    static CommandThread* Current();

    // No more jobs are taken; Run ends once the queued ones have run.
    void Finish();
    // Whether the job of that number has run, with every part it detached (true
    // for 0, no job).
    bool HasRun(uint64_t job) const;
    // Test seam: jobs taken and jobs run so far (with their parts): equal when nothing waits,
    // runs or reads.
    uint64_t Posted() const;
    uint64_t Done() const;

private:
    struct Entry {
        Job job;
        Tasks tasks;
        uint64_t number = 0;    // the job's, or the job's whose part this is
        bool part = false;      // a deferred then: its tasks are reserved for it
        bool goesAhead = false; // posted with Reads::GoAhead
    };

    // The next job that may run, waiting at most 20 ms for one; false when there
    // is none and the loop is to end (running false or Finish called, no read out).
    bool Next(bool running, Entry& entry);
    // Whether entry may run now, given the tasks of the entries before it that wait.
    bool MayRun(const Entry& entry, const std::vector<const Tasks*>& waitingBefore) const;
    bool Reserved(const TaskRef& task) const;
    // One piece of a job (the job itself or a part) has ended; m_lock held.
    void PieceEnded(uint64_t number);
    // The deferred part comes to the queue.
    void Resume(Entry part);

    CTransferContext* m_context;
    mutable std::mutex m_lock;   // everything below
    std::condition_variable m_posted;
    std::deque<Entry> m_jobs;
    std::map<TaskRef, int> m_reserved;          // tasks reserved for deferred parts
    std::map<uint64_t, int> m_pieces;           // job number -> pieces still to end
    int m_readsOut = 0;                          // deferred parts not yet run
    uint64_t m_current = 0;                      // the number of the job (or part) running
    uint64_t m_postedCount = 0;
    uint64_t m_doneCount = 0;
    bool m_finishing = false;   // Finish called: no more jobs taken
    bool m_ended = false;       // the loop has ended
};
