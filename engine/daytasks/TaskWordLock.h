#pragma once
// The word lock: one per direction (TaskArray::WordLock), ordering a task's
// changes and the words they owe the hub. A "word" is a packet that tells the hub
// about one task: a status (a stop's 18, an answer), an announcement (31) or a
// request (35). Whoever changes a task and then tells the hub holds the lock from
// the read its change is decided from until that word is in the word queue
// (engine/wire/WordQueue.h), so no other change and word of the direction comes
// between, and the hub hears them in the order they were made. The queue's own
// thread sends them, paced, with no word lock held: holding this lock never
// means waiting for the upload.
//
// Recursive: an engine step that holds it may end a transfer whose own step takes
// it again. Fair: threads get it in the order they asked, so a command that takes
// it row after row (a stop of many rows) lets a thread that came meanwhile (a
// receive's end) in after the row it is on, not after the whole command.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TaskWordLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_owner == self) {
            ++m_depth;
            return;
        }
        const uint64_t ticket = m_nextTicket++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
        Own(self);
    }
    bool try_lock() {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_owner == self) {
            ++m_depth;
            return true;
        }
        // Free only when nobody holds it and nobody waits for it.
        if (m_serving != m_nextTicket) return false;
        ++m_nextTicket;
        Own(self);
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_depth > 0) return;
            m_owner = std::thread::id();
            ++m_serving;
        }
        --t_held;
        m_turn.notify_all();
    }
    // Whether the calling thread holds a word lock (of either direction). Nothing
    // is sent to the hub by a thread that does: the packet layer checks it.
    static bool HeldByThisThread() { return t_held > 0; }
    // Test seam: threads blocked in lock() right now.
    int Waiting() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint64_t queued = m_nextTicket - m_serving;
        return static_cast<int>(m_owner == std::thread::id() ? queued : queued - 1);
    }

private:
    void Own(std::thread::id self) {
        m_owner = self;
        m_depth = 1;
        ++t_held;
    }

    static inline thread_local int t_held = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    std::thread::id m_owner;
    int m_depth = 0;
    uint64_t m_nextTicket = 0;   // the next thread to ask takes this turn
    uint64_t m_serving = 0;      // the turn that holds the lock, or is next
};

// Holds a direction's word lock for a scope: `TaskWord word(db.WordLock());`.
using TaskWord = std::lock_guard<TaskWordLock>;
