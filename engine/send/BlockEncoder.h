#pragma once
// Data blocks encoded ahead of the send-data thread. A block whose file bytes are
// to be deflated is deflated by one of a few worker threads, so deflate uses more
// than one core; the sender takes the blocks back in the order it put them in, so
// they leave in file order whatever order the workers finish in. The window of
// slots is fixed: memory and read-ahead stay bounded however fast the file reads.
// Any other block (its task deflated and its file bytes copied, or nothing
// deflated) is encoded at once by the caller: that costs a copy, not a search.
//
// One thread (the sender) calls everything but the constructor's workers.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/daytasks/FileTask.h"
#include "engine/send/DeflateGate.h"
#include "engine/wire/PacketHeader.h"
#include "engine/wire/ZStream.h"

// One data block from its read to its hand-over to the link.
struct DataBlock {
    uint8_t packet[kMaxSendPacketLength];   // built by the send queue, encoded in place
    int length = 0;                         // before encoding
    int wireLength = 0;                     // after encoding
    bool encoded = false;                   // false: the encoder failed (its line is logged)
    bool deflateFile = true;                // the deflate gate's word: try the file bytes too
    bool triedDeflate = false;              // the file bytes were deflated
    bool filePaid = false;                  // ... and that beat copying them
    FileTaskRecord record;                  // the transfer's record when the block was read
    std::shared_ptr<SendTransferState> transfer;   // shared with its send-queue entry
    int last = 0;
    int percent = -1;
    int speed = -1;

    // Asks for compression; once encoded, went compressed.
    bool Compressed() const { return (packet[offsetof(PacketHeader, flags)] & PKT_FLAG_COMPRESSED) != 0; }
};

// Encodes the block in place: lengths, adler32 and, when its packet asks, the
// smallest of the payload deflated whole (when deflateFile, or the block is short),
// its task deflated with the offset and file bytes stored, and the payload as it is.
void EncodeBlock(DataBlock& block, DeflateStream& z);

class BlockEncoder {
public:
    // Worker threads for this machine: one per core beyond the first, at most four
    // (the sender and the socket's thread need cores too); none on one core.
    static int DefaultWorkers();
    static constexpr int kWindowPerWorker = 8;

    // window: blocks held at most (at least 1); workers: 0 encodes every block on
    // the caller's thread.
    BlockEncoder(int workers, int window);
    ~BlockEncoder();
    BlockEncoder(const BlockEncoder&) = delete;
    BlockEncoder& operator=(const BlockEncoder&) = delete;

    int Count() const { return static_cast<int>(m_count); }
    bool HasRoom() const { return m_count < m_slots.size(); }
    // The slot after the newest block, to be filled and then submitted (HasRoom).
    DataBlock& Reserve();
    // Takes the reserved block: queued for a worker when its file bytes are to be
    // deflated (and there are workers), else encoded at once.
    void Submit();
    // The newest block went to a worker: reading ahead lets its deflate overlap.
    bool NewestDeflates() const { return m_count > 0 && m_newestQueued; }
    // The oldest block, once encoded (waiting for its worker); null when none.
    DataBlock* Oldest();
    // Frees the oldest block's slot.
    void Pop();
    // Forgets every block, after the workers have let go of theirs.
    void Clear();

private:
    struct Slot {
        DataBlock block;
        bool done = false;   // guarded by m_lock while a worker may hold the slot
    };
    void Work();
    size_t SlotAt(size_t age) const { return (m_head + age) % m_slots.size(); }

    std::vector<Slot> m_slots;   // a ring: m_count blocks from m_head on
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_newestQueued = false;

    std::mutex m_lock;                  // m_jobs, m_busy, m_stop and Slot::done
    std::condition_variable m_jobReady;
    std::condition_variable m_jobDone;
    std::deque<size_t> m_jobs;          // slots waiting for a worker, oldest first
    int m_busy = 0;                     // slots a worker is encoding
    size_t m_awaited = SIZE_MAX;        // the slot the sender waits for, if it does
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};
