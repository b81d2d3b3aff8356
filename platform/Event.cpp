/*
 * Implements events with one shared mutex and a condition variable per waiter. WaitForAny
 * registers its waiter on every listed event, Set notifies the waiters registered on that event,
 * and each woken waiter rechecks the list in order, consuming an auto-reset event it finds set.
 */
#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
// One lock for the state of every event keeps multi-event waits simple and free of
// lock-order problems; each waiter has its own condition variable, so a Set wakes
// only the threads that wait on that event.
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

struct Event::Waiter {
    std::condition_variable cv;
};

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_signalled(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> guard(EventLock());
    m_signalled = true;
    // Every waiter is woken; for an auto-reset event only the first to take the lock consumes it,
    // and the rest find it clear and wait again.
    for (Waiter* w : m_waiters) w->cv.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(EventLock());
    m_signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(EventLock());
    return m_signalled;
}

bool Event::TryConsume() {
    if (!m_signalled) return false;
    if (!m_manualReset) m_signalled = false;
    return true;
}

bool Event::Wait(uint32_t timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(EventLock());
    auto firstSet = [&]() -> int {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i]->TryConsume()) return static_cast<int>(i);
        return kWaitTimeout;
    };
    int fired = firstSet();
    // A zero timeout only polls.
    if (fired != kWaitTimeout || timeoutMs == 0) return fired;

    Event::Waiter waiter;
    // Registered while the lock is held, so a Set between the check and the wait is not missed.
    for (Event* e : events) e->m_waiters.push_back(&waiter);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fired == kWaitTimeout) {
        if (timeoutMs == kInfinite) {
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            fired = firstSet();
            break;
        }
        fired = firstSet();
    }
    // The waiter lives in this stack frame, so it is removed from every event before returning.
    for (Event* e : events) {
        auto& w = e->m_waiters;
        w.erase(std::remove(w.begin(), w.end(), &waiter), w.end());
    }
    return fired;
}

}  // namespace platform
