#include "engine/CommandThread.h"

#include <chrono>
#include <system_error>

#include "engine/Logger.h"
#include "engine/TransferContext.h"

namespace {

thread_local CommandThread* t_current = nullptr;

}  // namespace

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
        JoinReaders(false);
        if (!entry.job) continue;   // a pass without a job
        entry.job();
        std::lock_guard<std::mutex> guard(m_lock);
        m_current = 0;
        if (entry.part) {
            for (const TaskRef& task : entry.tasks)
                if (--m_held[task] <= 0) m_held.erase(task);
            --m_readsOut;
        }
        PieceEnded(entry.number);
    }
    JoinReaders(true);
    t_current = nullptr;
    return 0;
}

bool CommandThread::Held(const TaskRef& task) const { return m_held.find(task) != m_held.end(); }

bool CommandThread::MayRun(const Entry& entry, const std::vector<const Tasks*>& waitingBefore) const {
    if (entry.part) return true;   // its tasks are held for it
    for (const TaskRef& task : entry.tasks) {
        if (Held(task)) return false;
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
    // A post, a read's end or Finish wakes the wait.
    m_posted.wait_for(lock, std::chrono::milliseconds(20));
    if (take()) return true;
    if ((running && !m_finishing) || !m_jobs.empty() || m_readsOut > 0) return true;   // an empty pass
    m_ended = true;
    return false;
}

uint64_t CommandThread::Post(Job job, Tasks tasks) {
    if (!job) return 0;
    uint64_t number;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finishing || m_ended) return 0;
        number = ++m_postedCount;
        m_pieces[number] = 1;
        m_jobs.push_back(Entry{std::move(job), std::move(tasks), number, false});
    }
    m_posted.notify_one();
    return number;
}

void CommandThread::Detach(Tasks tasks, Job read, Job then) {
    if (Current() != this) {   // not a job of this thread: nothing to go on with meanwhile
        read();
        then();
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    StartRead(std::move(tasks), std::move(read), std::move(then), m_current);
}

// m_lock held.
void CommandThread::StartRead(Tasks tasks, Job read, Job then, uint64_t number) {
    for (const TaskRef& task : tasks) ++m_held[task];
    ++m_pieces[number];
    ++m_readsOut;
    m_readers.push_back(std::make_unique<Reader>());
    Reader* reader = m_readers.back().get();
    try {
        reader->thread = std::thread([this, reader, tasks, read = std::move(read), then = std::move(then), number] {
            read();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_jobs.push_back(Entry{then, tasks, number, true});
                reader->ended = true;
            }
            m_posted.notify_one();
        });
    } catch (const std::system_error&) {
        // No thread to read on: the read and its part wait their turn here instead.
        LOG_MAIN(3, "无法创建读文件线程,命令在命令处理线程中读取文件");
        reader->ended = true;
        m_jobs.push_back(Entry{[read, then] {
                                   read();
                                   then();
                               },
                               tasks, number, true});
    }
}

void CommandThread::JoinReaders(bool all) {
    std::vector<std::unique_ptr<Reader>> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_readers.begin(); it != m_readers.end();) {
            if (all || (*it)->ended) {
                ended.push_back(std::move(*it));
                it = m_readers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& reader : ended)
        if (reader->thread.joinable()) reader->thread.join();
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
