#pragma once
// The wait behind the hub parts' WaitFor: a test's condition, tested unlocked
// (it reads through the part's own locked accessors), until it holds or time
// runs out. The part signals `changed` when what it records changes; the short
// bound on each wait catches a change made between the test and the wait, and
// changes the condition sees elsewhere (the station's own state).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace testhub {

inline bool WaitForChange(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& condition,
                          int timeoutMs, std::chrono::milliseconds pollBound) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, pollBound);
    }
    return true;
}

}  // namespace testhub
