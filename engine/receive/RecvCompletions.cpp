/*
 * Tracks receive tasks whose files are being completed, in a vector guarded by one mutex. A Scope
 * adds an entry for its task when built and erases one matching entry when destroyed; its
 * HandedOver flags that entry, while Has and HandedOver answer from other threads.
 */
#include "engine/receive/RecvCompletions.h"

#include <algorithm>

platform::TestSeam<const std::string&> g_fileHandedOverSeam;

// Callers hold m_lock. This returns the first entry that matches by SameFileTask, so when a task
// is entered twice, a Scope's destructor or HandedOver acts on the oldest entry, which need not be
// its own.
std::vector<RecvCompletions::Completing>::iterator RecvCompletions::Find(const FileTask& task) {
    return std::find_if(m_tasks.begin(), m_tasks.end(),
                        [&](const Completing& c) { return SameFileTask(&c.task, &task); });
}

bool RecvCompletions::Has(const FileTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    return Find(task) != m_tasks.end();
}

bool RecvCompletions::HandedOver(const FileTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [&](const Completing& c) { return c.handedOver && SameFileTask(&c.task, &task); });
}

RecvCompletions::Scope::Scope(RecvCompletions& set, const FileTask& task) : m_set(set), m_task(task) {
    std::lock_guard<std::mutex> guard(m_set.m_lock);
    m_set.m_tasks.push_back(Completing{m_task});
}

RecvCompletions::Scope::~Scope() {
    std::lock_guard<std::mutex> guard(m_set.m_lock);
    auto it = m_set.Find(m_task);
    if (it != m_set.m_tasks.end()) m_set.m_tasks.erase(it);
}

void RecvCompletions::Scope::HandedOver() {
    std::lock_guard<std::mutex> guard(m_set.m_lock);
    auto it = m_set.Find(m_task);
    if (it != m_set.m_tasks.end()) it->handedOver = true;
}
