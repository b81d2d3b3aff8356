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
        if (!m_mutex.try_lock()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            m_mutex.lock();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        ++t_held;
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        ++t_held;
        return true;
    }
    void unlock() {
        --t_held;
        m_mutex.unlock();
    }
    // Threads blocked in lock() right now.
    int Waiting() const { return m_waiting.load(std::memory_order_relaxed); }
    // Whether the calling thread holds a word lock (of either direction). A sender
    // that does never waits for the upload pacing: its packet is counted and the
    // next paced sender waits for it, so every other thread that needs the lock
    // is not held up behind the upload.
    static bool HeldByThisThread() { return t_held > 0; }

private:
    static inline thread_local int t_held = 0;
    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiting{0};
};

using TaskWord = std::lock_guard<TaskWordLock>;
