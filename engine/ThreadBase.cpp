#include "engine/ThreadBase.h"

#include <system_error>

ThreadBase::~ThreadBase() {
    // An owner that forgot to join must not take the process down with it.
    if (m_thread.joinable()) m_thread.join();
}

int ThreadBase::Start() {
    if (m_thread.joinable()) return -1;
    try {
        m_thread = std::thread([this] { m_exitCode = Run(); });
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

int ThreadBase::Join() {
    if (m_thread.joinable()) m_thread.join();
    return 0;
}
