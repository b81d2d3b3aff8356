#pragma once
// The packets a session has cut from its stream, opened and handled on a thread of
// their own, one at a time in the order they came, while the session's thread goes
// on reading and decrypting: a station that uploads fast needs both, and one thread
// doing the two set the pace instead of the station. A full inbox asks the reader to
// hold off, so a slow handler holds the station back through TCP rather than
// filling memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "hub/HubWire.h"

namespace testhub {

class PacketInbox {
public:
    // handle takes each packet on the inbox's thread; room is called there when an
    // inbox the reader found full is down to half of limit bytes again.
    PacketInbox(std::function<void(Bytes)> handle, std::function<void()> room, size_t limit);
    ~PacketInbox();
    PacketInbox(const PacketInbox&) = delete;
    PacketInbox& operator=(const PacketInbox&) = delete;

    void Start();
    void Push(Bytes packet);
    // True from the moment the inbox holds limit bytes until it is down to half of
    // them: the reader reads nothing meanwhile.
    bool Full();
    // Ends the thread once it has handled what is queued, or, without
    // handleQueued, once it is done with the packet in hand: what is queued is
    // dropped.
    void Close(bool handleQueued = true);

private:
    void Run();

    const std::function<void(Bytes)> m_handle;
    const std::function<void()> m_room;
    const size_t m_limit;
    std::mutex m_lock;   // everything below
    std::condition_variable m_changed;
    std::deque<Bytes> m_packets;
    size_t m_bytes = 0;
    bool m_held = false;
    bool m_closing = false;
    bool m_dropQueued = false;
    std::thread m_thread;
};

}  // namespace testhub
