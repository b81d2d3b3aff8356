#pragma once
// Win32-style events: manual- or auto-reset, set/reset/wait with a time-out, and a
// wait on several events that says which one fired (the WaitForMultipleObjects
// pattern the engine threads are written around).
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event fired within timeoutMs; an auto-reset event is consumed.
    bool Wait(uint32_t timeoutMs);

private:
    friend int WaitForAny(const std::vector<Event*>&, uint32_t);
    struct Waiter;
    bool TryConsume();   // called with the global event lock held

    bool m_manualReset;
    bool m_signalled;
    std::vector<Waiter*> m_waiters;
};

// Waits until one of the events is set or timeoutMs passes. Returns the index of
// the first set event in the list (consuming it when auto-reset), or kWaitTimeout.
int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs);
inline int WaitForAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
    return WaitForAny(std::vector<Event*>(events), timeoutMs);
}

}  // namespace platform
