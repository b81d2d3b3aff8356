#pragma once
// A queue of received packets under a lock of its own, in arrival order. Each
// item owns its bytes; what is still queued at destruction is freed with it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct QueueItem {
    std::vector<uint8_t> packet;   // header and payload, 12 + sent length bytes
    int Length() const { return static_cast<int>(packet.size()); }
};

class LockedQueue {
public:
    // 0 when appended at the tail.
    int Push(QueueItem item);
    // 0 and the head item; non-zero (nothing taken) when empty.
    int Pop(QueueItem& item);
    int Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::deque<QueueItem> m_items;
};
