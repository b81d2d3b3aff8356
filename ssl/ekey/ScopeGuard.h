#pragma once
// Runs a clean-up on the way out of a scope unless dismissed: the failure paths
// that build an SSL context free it this way. An exception thrown by the
// clean-up is swallowed, as a destructor must not throw.
#include <functional>
#include <mutex>

#include "platform/CriticalSection.h"

class ScopeGuard {
public:
    explicit ScopeGuard(std::function<void()> action) : m_action(std::move(action)) {}
    template <class F, class A>
    ScopeGuard(F function, A argument) : m_action([function, argument] { function(argument); }) {}
    ~ScopeGuard() { Execute(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void Dismiss() { m_dismissed = true; }
    // Runs the clean-up now (once) unless dismissed.
    void Execute() noexcept {
        if (m_dismissed) return;
        m_dismissed = true;
        try {
            if (m_action) m_action();
        } catch (...) {
        }
    }

private:
    bool m_dismissed = false;
    std::function<void()> m_action;
};

// Holds a critical section until Unlock or the end of the scope.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(platform::CriticalSection& cs) : m_cs(&cs) { m_cs->lock(); }
    ~CriticalSectionGuard() { Unlock(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

    void Unlock() {
        if (m_held) {
            m_held = false;
            m_cs->unlock();
        }
    }

private:
    platform::CriticalSection* m_cs;
    bool m_held = true;
};
