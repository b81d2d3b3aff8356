#pragma once
// The engine's lock (a recursive critical section), its scope guard, and a value
// read and written only under a lock of its own.
#include <mutex>

#include "platform/CriticalSection.h"

class CriticalSectionLock {
public:
    void Enter() { m_cs.lock(); }
    void Leave() { m_cs.unlock(); }

private:
    platform::CriticalSection m_cs;
};

class CAutoLock {
public:
    explicit CAutoLock(CriticalSectionLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CAutoLock() { m_lock.Leave(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CriticalSectionLock& m_lock;
};

template <class T>
class LockedFlag {
public:
    explicit LockedFlag(T value = T()) : m_value(value) {}
    T Get() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_value;
    }
    void Set(T value) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};
