#pragma once
// The word lock: one per direction (TaskArray::WordLock), ordering a task's
// changes and the words they send. A "word" is a packet that tells the hub about
// one task: a status (a stop's 18, an answer), an announcement (31) or a request
// (35). Whoever changes a task and then tells the hub holds the lock from the read
// its change is decided from until that word is on the link, so no other change
// and word of the direction comes between, and the hub hears them in order.
// Recursive: an engine step that holds it may end a transfer whose own step takes
// it again. It counts the threads waiting for it, so a test that holds one side
// can see the other arrive and wait.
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

// Holds a direction's word lock for a scope: `TaskWord word(db.WordLock());`.
using TaskWord = std::lock_guard<TaskWordLock>;
