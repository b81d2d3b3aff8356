#include "hub/FileBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testhub {

namespace {

// A few megabytes: a large file is a few hundred chunks, a small one a part of one.
constexpr size_t kChunkBytes = 4u << 20;

}  // namespace

FileBytes::FileBytes(size_t length) : m_length(length), m_chunks((length + kChunkBytes - 1) / kChunkBytes) {}

FileBytes::~FileBytes() {
    for (size_t i = 0; i < m_chunks.size(); ++i)
        if (uint8_t* chunk = m_chunks[i].load()) munmap(chunk, ChunkSize(i));
}

size_t FileBytes::ChunkSize(size_t index) const { return std::min(kChunkBytes, m_length - index * kChunkBytes); }

// The chunk, mapped by whichever side needs it first; its pages come when they
// are touched, or when MakeRoom makes them. Null when there is no memory.
uint8_t* FileBytes::Chunk(size_t index) {
    uint8_t* chunk = m_chunks[index].load(std::memory_order_acquire);
    if (chunk) return chunk;
    void* made = mmap(nullptr, ChunkSize(index), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (made == MAP_FAILED) return nullptr;
    if (m_chunks[index].compare_exchange_strong(chunk, static_cast<uint8_t*>(made), std::memory_order_acq_rel))
        return static_cast<uint8_t*>(made);
    munmap(made, ChunkSize(index));   // the other side's came first
    return chunk;
}

bool FileBytes::Write(size_t offset, const uint8_t* data, size_t n) {
    if (offset > Size() || n > m_length - offset) return false;
    for (size_t i = offset / kChunkBytes; i * kChunkBytes < offset + n; ++i)
        if (!Chunk(i)) return false;
    for (size_t done = 0; done < n;) {
        const size_t at = offset + done;
        const size_t part = std::min(n - done, kChunkBytes - at % kChunkBytes);
        std::memcpy(m_chunks[at / kChunkBytes].load(std::memory_order_relaxed) + at % kChunkBytes, data + done, part);
        done += part;
    }
    m_size.store(offset + n, std::memory_order_release);
    return true;
}

void FileBytes::Read(size_t offset, uint8_t* out, size_t n) const {
    for (size_t done = 0; done < n;) {
        const size_t at = offset + done;
        const size_t part = std::min(n - done, kChunkBytes - at % kChunkBytes);
        std::memcpy(out + done, m_chunks[at / kChunkBytes].load(std::memory_order_acquire) + at % kChunkBytes, part);
        done += part;
    }
}

Bytes FileBytes::Copy() const {
    Bytes all(Size());
    Read(0, all.data(), all.size());
    return all;
}

size_t FileBytes::Footprint() const {
    size_t bytes = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i)
        if (m_chunks[i].load(std::memory_order_relaxed)) bytes += ChunkSize(i);
    return bytes;
}

size_t FileBytes::RoomAhead() const {
    const size_t end = m_roomEnd.load(std::memory_order_relaxed), size = Size();
    return end > size ? end - size : 0;
}

// Whole chunks the writer has not reached, each made and its pages written
// before it is put in place, so the writer never meets a half-made one. A
// fresh page's cost is its first write (the system behind a virtual machine
// backs it only then), so each page gets one: a zero, where all is zero yet.
void FileBytes::MakeRoom(size_t ahead) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = Size();
    const size_t end = size + std::min(ahead, m_length - size);
    for (size_t index = size / kChunkBytes; index * kChunkBytes < end; ++index) {
        const size_t bytes = ChunkSize(index);
        if (!m_chunks[index].load(std::memory_order_acquire)) {
            void* made = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (made == MAP_FAILED) return;
            auto* chunk = static_cast<uint8_t*>(made);
            madvise(chunk, bytes, MADV_POPULATE_WRITE);   // the faults in one go, where the system can
            for (size_t at = 0; at < bytes; at += page) static_cast<volatile uint8_t*>(chunk)[at] = 0;
            uint8_t* none = nullptr;
            if (!m_chunks[index].compare_exchange_strong(none, chunk, std::memory_order_acq_rel))
                munmap(chunk, bytes);   // the writer got there first
        }
        m_roomEnd.store(index * kChunkBytes + bytes, std::memory_order_relaxed);
    }
}

}  // namespace testhub
