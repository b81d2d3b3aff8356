#pragma once
// The bytes of a file the hub holds, kept as they arrive: in chunks made as the
// bytes reach them, so that a file takes the memory of what was received, never
// of what was announced, and nothing held is copied again as it grows. Each
// chunk is a mapping of its own, which goes back to the system with the file.
//
// A fresh page costs its first write, which on the writer (the sender's session
// handler, which sets the upload's pace) would fall on every page of the file:
// MakeRoom, on another thread, makes the chunks a little ahead of the writer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hub/HubWire.h"

namespace testhub {

class FileBytes {
public:
    // Of a file of this length: no chunk reaches past it.
    explicit FileBytes(size_t length);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    size_t Size() const { return m_size.load(std::memory_order_acquire); }
    size_t Length() const { return m_length; }
    // The writer: n bytes at offset, which is at most Size(); the bytes held then
    // end after them (a block sent again continues from its offset). False, and
    // nothing written, when they would reach past the length or the system has
    // no memory for them.
    bool Write(size_t offset, const uint8_t* data, size_t n);
    // Copies n held bytes from offset.
    void Read(size_t offset, uint8_t* out, size_t n) const;
    Bytes Copy() const;
    // Bytes of the chunks made, whether their pages are or not.
    size_t Footprint() const;

    // Bytes past Size() in chunks made.
    size_t RoomAhead() const;
    // Makes the chunks up to ahead bytes past Size(), at most to the length; on
    // any thread but the writer's, one at a time.
    void MakeRoom(size_t ahead);

private:
    uint8_t* Chunk(size_t index);
    size_t ChunkSize(size_t index) const;

    const size_t m_length;
    std::vector<std::atomic<uint8_t*>> m_chunks;   // null until made, by either side
    std::atomic<size_t> m_size {0};
    std::atomic<size_t> m_roomEnd {0};   // the chunks before it are made
};

}  // namespace testhub
