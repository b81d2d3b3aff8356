#include "engine/receive/RecvHold.h"

namespace {
std::string KeyOf(const FileTask& task) { return std::string(reinterpret_cast<const char*>(&task), sizeof task); }
}  // namespace

void RecvHold::Hold(const FileTask& task, time_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_until[KeyOf(task)] = now + kQuietSeconds;
}

bool RecvHold::Held(const FileTask& task, time_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_until.find(KeyOf(task));
    if (it == m_until.end()) return false;
    if (now < it->second) return true;
    m_until.erase(it);
    return false;
}
