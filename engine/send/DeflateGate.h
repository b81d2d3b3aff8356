#pragma once
// Whether the file bytes of the next data block of a transfer are worth
// deflating. Deflate costs far more than the link on data that does not shrink
// (random bytes, a ".bz2" file), so a transfer whose blocks stop paying stops
// trying for a while and tries one block again now and then, in case the file has
// changed its nature. A ".bz2" file tries every block: what bzip2 leaves shrinks
// by a hundredth or two in some blocks and not in others, which rests would miss,
// and deflating it again costs a small part of what bzip2 cost. A block that is
// not tried still has the task at its head (mostly zeros) deflated and carries its
// offset and file bytes in a stored deflate block: a copy, no search, and on such
// data a packet no larger than deflating it whole would give.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/daytasks/TaskStamp.h"

class DeflateGate {
public:
    // Tried blocks in a row that did not pay before the gate rests.
    static constexpr uint32_t kMissesToRest = 4;
    // Blocks sent without trying after the misses; each probe that misses again
    // doubles the rest, up to the longest (under a megabyte of blocks).
    static constexpr uint32_t kFirstRest = 16;
    static constexpr uint32_t kLongestRest = 256;

    // packed: the file is bzip2's output; every block is tried.
    explicit DeflateGate(bool packed = false) : m_always(packed) {}

    // Whether to deflate the next block; a block not tried counts towards the rest.
    bool Try();
    // The outcome of a tried block: paid when deflating its file bytes beat
    // copying them. Outcomes come back some blocks after the
    // tries (the blocks in between are read ahead), so after a rest one probe goes
    // out and no block is tried until its outcome is in.
    void Note(bool paid);

private:
    void Rest();

    bool m_always;
    uint32_t m_misses = 0;
    uint32_t m_rest = 0;
    uint32_t m_nextRest = kFirstRest;
    bool m_probeDue = false;   // the rest is over: the next block is a probe
    bool m_probeOut = false;   // the probe went out; its outcome is awaited
};

// What a send transfer shares with its blocks on their way to the link, which may
// be handed over after the transfer has left its queue.
struct SendTransferState {
    explicit SendTransferState(bool packed) : deflate(packed) {}
    // Set when the transfer left the queue before its last block was read
    // (removed, dropped, cleared): its blocks still on their way are let go.
    std::atomic<bool> withdrawn{false};
    // Held while a block is checked and put on the link, and while withdrawn is
    // set: once the transfer has left its queue no block of it follows onto the
    // link, so what the remover sends next (18 after a stop) is the hub's last word.
    std::mutex handOver;
    // The send-data thread's alone: it reads the blocks and hands them over.
    DeflateGate deflate;
    // The task's stamp as the transfer's claim left it, set before any block is
    // read: the transfer's end moves the task on only from there.
    TaskStamp claim;
};
