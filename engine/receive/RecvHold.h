#pragma once
// Receive tasks whose transfer the station dropped because a block came out of
// place. Blocks the hub had already sent for that transfer keep coming for a
// while; a new request made among them would meet them in its fresh entry, find
// them out of place again and be dropped in turn. So such a task is asked again
// only once its blocks have stopped arriving for a short while, and never later
// than the silence after which a transfer is dropped anyway: a hub that goes on
// feeding a dropped transfer holds the task no longer than a silent one would.
// Times are the steady tick count, so a clock set back or forward holds nothing.
//
// The table also counts the drops of each task at one file offset: a refusal
// that a new request does not cure would otherwise ask again from there for ever.
// A drop at another offset (progress) starts the count again. And it follows the
// dropped stream, so that its late blocks meeting the next request's entry, before
// that request's own stream has begun, are known for what they are and not
// counted as drops of the new request.
//
// The data thread drops and renews, the message thread asks and prunes; the table
// locks itself and calls nothing outside while it holds its lock.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "engine/daytasks/FileTask.h"

class RecvHold {
public:
    // Quiet milliseconds after the last block of a dropped transfer.
    static constexpr uint32_t kQuietMs = 2000;
    // Drops at one offset, in a row, after which the task is not asked again.
    static constexpr int kDropsWithoutProgress = 3;
    // A drop whose stream has ended, or cannot be followed.
    static constexpr uint32_t kNoStream = std::numeric_limits<uint32_t>::max();

    // longestMs: the longest a task is held from its drop.
    explicit RecvHold(uint32_t longestMs) : m_longestMs(longestMs) {}

    // The task's transfer was dropped with its file at offset, its stream's next
    // block due at streamNext: it is held from now on. The number of drops at this
    // offset in a row, this one included.
    int Drop(const FileTask& task, uint32_t offset, uint32_t streamNext, uint32_t now);
    // A block (at offset, length bytes) of a task without a transfer: true when the
    // task was dropped and not forgotten since (the hub has heard what the task
    // needs, so its blocks are let go without a word); while the task is held, its
    // quiet starts again (within the longest hold). A block that is the dropped
    // stream's next moves that stream on.
    bool Late(const FileTask& task, uint32_t now, uint32_t offset, uint32_t length);
    // The block at offset is the next of the stream the station dropped: a late
    // block of it, whatever entry it meets.
    bool OfDroppedStream(const FileTask& task, uint32_t offset);
    // True while the task is held; a hold that has run out is forgotten.
    bool Held(const FileTask& task, uint32_t now);
    // The task starts afresh (offered again after it had left waiting): its hold
    // and its count go.
    void Forget(const FileTask& task);
    // Forgets the tasks whose state (stateOf, read without the table's lock) is
    // neither waiting nor transferring: done, failed, stopped, deleted or gone.
    void Prune(const std::function<int(const FileTask&)>& stateOf);

private:
    struct Entry {
        bool held = false;
        uint32_t since = 0;       // tick count of the drop
        uint32_t lastBlock = 0;   // tick count of its last late block
        uint32_t offset = 0;      // where the file stood at the last drop
        uint32_t next = kNoStream;   // the offset of the dropped stream's next block
        int drops = 0;            // drops at that offset in a row
    };
    bool StillHeld(Entry& entry, uint32_t now) const;

    const uint32_t m_longestMs;
    std::mutex m_lock;
    std::map<std::string, Entry> m_tasks;   // by the task's 473 bytes
};
