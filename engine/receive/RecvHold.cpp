/*
 * Keeps, for each receive task, a hold after its transfer was dropped, a count of drops at one
 * offset, and where the dropped stream's next block is due. Drop creates or renews the entry, Late
 * and OfDroppedStream follow that stream's late blocks, Held ends a hold once it has run out, and
 * Forget and Prune remove entries. Each method takes the lock, and Prune calls stateOf outside it.
 */
#include "engine/receive/RecvHold.h"

#include <cstring>
#include <vector>

#include "engine/Utils.h"

namespace {
// Two tasks share an entry only when all their bytes match.
std::string KeyOf(const FileTask& task) { return std::string(reinterpret_cast<const char*>(&task), sizeof task); }
}  // namespace

int RecvHold::Drop(const FileTask& task, uint32_t offset, uint32_t streamNext, uint32_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    Entry& e = m_tasks[KeyOf(task)];
    // A fresh entry has 0 drops, so it counts 1; drops at 100, then 100, give 2, and a later one
    // at 200 gives 1.
    e.drops = e.drops > 0 && e.offset == offset ? e.drops + 1 : 1;
    e.offset = offset;
    e.next = streamNext;
    e.held = true;
    e.since = e.lastBlock = now;
    return e.drops;
}

bool RecvHold::StillHeld(Entry& e, uint32_t now) const {
    // Once ended, the hold stays off until the next Drop.
    if (e.held && (TickDiff(now, e.since) >= m_longestMs || TickDiff(now, e.lastBlock) >= kQuietMs)) e.held = false;
    return e.held;
}

bool RecvHold::Late(const FileTask& task, uint32_t now, uint32_t offset, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_tasks.find(KeyOf(task));
    if (it == m_tasks.end()) return false;
    Entry& e = it->second;
    if (StillHeld(e, now)) e.lastBlock = now;
    // A 1024-byte block at next 4096 moves next to 5120; blocks at any other offset leave it.
    if (e.next != kNoStream && offset == e.next) e.next += length;
    return true;
}

bool RecvHold::OfDroppedStream(const FileTask& task, uint32_t offset) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_tasks.find(KeyOf(task));
    return it != m_tasks.end() && it->second.next != kNoStream && it->second.next == offset;
}

bool RecvHold::Held(const FileTask& task, uint32_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_tasks.find(KeyOf(task));
    return it != m_tasks.end() && StillHeld(it->second, now);
}

void RecvHold::Forget(const FileTask& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.erase(KeyOf(task));
}

void RecvHold::Prune(const std::function<int(const FileTask&)>& stateOf) {
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Keys are copied so that stateOf runs without the lock.
        for (const auto& [key, entry] : m_tasks) keys.push_back(key);
    }
    for (const std::string& key : keys) {
        FileTask task;
        std::memcpy(static_cast<void*>(&task), key.data(), sizeof task);
        const int state = stateOf(task);
        if (state == TaskWaiting || state == TaskTransferring) continue;
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.erase(key);
    }
}
