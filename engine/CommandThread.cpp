#include "engine/CommandThread.h"

#include <chrono>

#include "engine/Logger.h"
#include "engine/TransferContext.h"

CommandThread::~CommandThread() {
    Finish();
    Join();
    m_context = nullptr;
}

int CommandThread::Run() {
    LOG_MAIN(1, "启动命令处理线程...");
    for (;;) {
        const bool running = m_context->m_running.Get();
        Job job;
        if (!Next(running, job)) break;
        if (!job) continue;   // a pass without a job
        job();
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_doneCount;
    }
    return 0;
}

bool CommandThread::Next(bool running, Job& job) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_jobs.empty())
        m_posted.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_jobs.empty() || m_finishing; });
    if (m_jobs.empty()) {
        if (running && !m_finishing) return true;   // an empty pass: job stays empty
        m_ended = true;
        return false;
    }
    job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return true;
}

uint64_t CommandThread::Post(Job job) {
    if (!job) return 0;
    uint64_t number;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finishing || m_ended) return 0;
        m_jobs.push_back(std::move(job));
        number = ++m_postedCount;
    }
    m_posted.notify_one();
    return number;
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
    return job <= m_doneCount;
}

uint64_t CommandThread::Posted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_postedCount;
}

uint64_t CommandThread::Done() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_doneCount;
}
