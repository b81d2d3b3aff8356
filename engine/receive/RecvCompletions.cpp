#include "engine/receive/RecvCompletions.h"

#include <algorithm>

namespace {
std::mutex g_hookLock;
ReceivedFileHook g_hook;
}  // namespace

bool RecvCompletions::Has(const FileTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](const FileTask& t) { return SameFileTask(&t, &task); });
}

RecvCompletions::Scope::Scope(RecvCompletions& set, const FileTask& task) : m_set(set), m_task(task) {
    std::lock_guard<std::mutex> guard(m_set.m_lock);
    m_set.m_tasks.push_back(m_task);
}

RecvCompletions::Scope::~Scope() {
    std::lock_guard<std::mutex> guard(m_set.m_lock);
    auto it = std::find_if(m_set.m_tasks.begin(), m_set.m_tasks.end(),
                           [&](const FileTask& t) { return SameFileTask(&t, &m_task); });
    if (it != m_set.m_tasks.end()) m_set.m_tasks.erase(it);
}

void OnReceivedFileHandedOver(ReceivedFileHook hook) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook = std::move(hook);
}

void ReceivedFileHandedOver(const std::string& tempPath) {
    ReceivedFileHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook;
    }
    if (hook) hook(tempPath);
}
