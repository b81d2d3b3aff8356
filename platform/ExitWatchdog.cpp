#include "platform/ExitWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Event.h"

namespace platform {

struct ExitWatchdog::State {
    std::mutex lock;
    std::condition_variable changed;
    bool disarmed = false;
};

namespace {

// How long before the end the last word is said: a fifth of the bound, at most
// 200 ms. Once it is said the end is decided; nothing disarms it any more.
uint32_t LastWordShare(uint32_t ms) { return std::min<uint32_t>(ms / 5, 200); }

// The last word on a thread of its own, waited for at most ms: a word stuck on a
// lock or a hung disk does not hold the end.
void SayLastWord(const std::function<void()>& last, uint32_t ms) {
    if (!last) return;
    auto said = std::make_shared<Event>(true, false);
    try {
        std::thread([last, said] {
            last();
            said->Set();
        }).detach();
    } catch (const std::system_error&) {
        return;   // no thread for it: the word is lost, the end is not
    }
    said->Wait(ms);
}

// Waits until the last word's share of the bound is left (returning at once if
// state is disarmed meanwhile), says the last word and ends the process at the
// bound.
void Watch(uint32_t ms, const std::function<void()>& last, ExitWatchdog::State* state) {
    const uint32_t share = LastWordShare(ms);
    const auto start = std::chrono::steady_clock::now();
    if (state) {
        std::unique_lock<std::mutex> lock(state->lock);
        if (state->changed.wait_for(lock, std::chrono::milliseconds(ms - share), [state] { return state->disarmed; }))
            return;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms - share));
    }
    const auto end = start + std::chrono::milliseconds(ms);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    SayLastWord(last, static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
    ::_exit(kForcedExitStatus);
}

}  // namespace

void ArmExitWatchdog(uint32_t ms, std::function<void()> last) {
    static std::atomic<bool> armed{false};
    if (ms == 0 || armed.exchange(true)) return;
    try {
        std::thread([ms, last = std::move(last)] { Watch(ms, last, nullptr); }).detach();
    } catch (const std::system_error&) {
        armed = false;   // no thread to watch with: no bound
    }
}

ExitWatchdog::ExitWatchdog(uint32_t ms, std::function<void()> last) {
    if (ms == 0) return;
    m_state = std::make_unique<State>();
    try {
        m_watch = std::thread([ms, last = std::move(last), state = m_state.get()] { Watch(ms, last, state); });
    } catch (const std::system_error&) {
        m_state.reset();   // no thread to watch with: no bound
    }
}

ExitWatchdog::~ExitWatchdog() {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->disarmed = true;
    }
    m_state->changed.notify_all();
    // At once, unless the end was decided before the disarm: the process ends in
    // the join.
    m_watch.join();
}

}  // namespace platform
