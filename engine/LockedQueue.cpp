/*
 * Every operation holds the queue's own mutex for its whole body, so a push and a pop from
 * different threads never overlap.
 */
#include "engine/LockedQueue.h"

int LockedQueue::Push(QueueItem item) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(std::move(item));
    return 0;
}

int LockedQueue::Pop(QueueItem& item) {
    std::lock_guard<std::mutex> guard(m_lock);
    // When empty, item is left untouched and -1 returned.
    if (m_items.empty()) return -1;
    item = std::move(m_items.front());
    m_items.pop_front();
    return 0;
}

int LockedQueue::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_items.size());
}

void LockedQueue::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.clear();
}
