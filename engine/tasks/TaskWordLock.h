#pragma once
// The lock under which a change of a task and the word the hub is owed for it go
// out together (TaskArray::WordLock). Recursive: an engine step that holds it may
// end a transfer whose own step takes it again. It counts the threads waiting
// for it, so a test that holds one side can see the other arrive and wait.
#include <atomic>
#include <mutex>

class TaskWordLock {
public:
    void lock() {
        if (m_mutex.try_lock()) return;
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        m_mutex.lock();
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }
    // Threads blocked in lock() right now.
    int Waiting() const { return m_waiting.load(std::memory_order_relaxed); }

private:
    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiting{0};
};

using TaskWord = std::lock_guard<TaskWordLock>;
