/*
 * Queues packets from a reader thread and hands them, in arrival order, to one handler thread that
 * Start launches. Push and Full hold m_lock only briefly, and Run lets it go while handling, so
 * the reader never waits on a slow handler. m_held is switched on in Full once queued bytes reach
 * the limit, and Run clears it at half the limit and then calls room.
 */
#include "hub/PacketInbox.h"

#include <pthread.h>

#include <utility>

namespace testhub {

PacketInbox::PacketInbox(std::function<void(Bytes)> handle, std::function<void()> room, size_t limit)
    : m_handle(std::move(handle)), m_room(std::move(room)), m_limit(limit) {}

PacketInbox::~PacketInbox() { Close(false); }

void PacketInbox::Start() { m_thread = std::thread(&PacketInbox::Run, this); }

void PacketInbox::Push(Bytes packet) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bytes += packet.size();
        m_packets.push_back(std::move(packet));
    }
    m_changed.notify_one();
}

bool PacketInbox::Full() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set only when the reader asks. For example, with a limit of 400, having 400 bytes queued
    // sets it, and it stays set at 300.
    if (m_bytes >= m_limit) m_held = true;
    return m_held;
}

void PacketInbox::Close(bool handleQueued) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
        // Once any Close drops the queue, a later Close cannot ask for it to be handled; the
        // destructor passes false.
        m_dropQueued = m_dropQueued || !handleQueued;
    }
    m_changed.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void PacketInbox::Run() {
    pthread_setname_np(pthread_self(), "hub-handler");
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_packets.empty(); });
        if (m_closing && m_dropQueued) {
            m_packets = {};
            m_bytes = 0;
            return;
        }
        if (m_packets.empty()) return;   // closing, and everything handled
        Bytes packet = std::move(m_packets.front());
        m_packets.pop_front();
        m_bytes -= packet.size();
        // Half the limit, not just under it: the reader wakes once for many packets.
        const bool room = m_held && m_bytes <= m_limit / 2;
        if (room) m_held = false;
        // Unlocked so that Push and Full can run during the callbacks; room is called before the
        // packet that freed the space is handled.
        lock.unlock();
        if (room) m_room();
        m_handle(std::move(packet));
        lock.lock();
    }
}

}  // namespace testhub
