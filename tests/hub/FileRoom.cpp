#include "hub/FileRoom.h"

#include <pthread.h>

#include <algorithm>

namespace testhub {

namespace {

// Made this far ahead, asked for again once less than half of it is left: at a
// few hundred megabytes a second, a tenth of a second of upload.
constexpr size_t kAhead = 32u << 20;

}  // namespace

FileRoom::FileRoom() : m_thread(&FileRoom::Run, this) {}

FileRoom::~FileRoom() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void FileRoom::Follow(const std::shared_ptr<FileBytes>& bytes) {
    if (bytes->RoomAhead() >= kAhead / 2 || bytes->Size() == bytes->Length()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (std::find(m_asked.begin(), m_asked.end(), bytes) != m_asked.end()) return;
        m_asked.push_back(bytes);
    }
    m_changed.notify_one();
}

void FileRoom::Run() {
    pthread_setname_np(pthread_self(), "hub-room");
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_asked.empty(); });
        if (m_stopping) return;
        std::shared_ptr<FileBytes> bytes = m_asked.front();
        lock.unlock();
        bytes->MakeRoom(kAhead);
        lock.lock();
        // Taken off only now: asks made meanwhile were for what was just made.
        m_asked.pop_front();
    }
}

}  // namespace testhub
