#include "ssl/DataChunk.h"

#include <algorithm>
#include <cstring>

DataChunk::DataChunk(int capacity) : m_base(new char[std::max(capacity, 0)]), m_capacity(std::max(capacity, 0)) {}

DataChunk::~DataChunk() { Clear(); }

void DataChunk::Clear() {
    // explicit_bzero: a clearing the compiler may not drop as a dead store.
    if (m_base && m_written > 0) explicit_bzero(m_base.get(), static_cast<size_t>(m_written));
    m_written = 0;
}

void DataChunk::Free() {
    Clear();
    m_base.reset();
    m_read = m_write = m_capacity = 0;
}

void DataChunk::Consume(int n) { m_read += std::clamp(n, 0, Size()); }

void DataChunk::Commit(int n) {
    m_write += std::clamp(n, 0, Room());
    m_written = std::max(m_written, m_write);
}

void DataChunk::Reset() {
    Clear();
    m_read = m_write = 0;
}

int DataChunk::Compact() {
    if (m_read == 0) return 0;
    const int size = Size();
    // The bytes behind the moved ones stay within m_written, so they are cleared
    // with the rest.
    if (size > 0) memmove(m_base.get(), m_base.get() + m_read, static_cast<size_t>(size));
    m_read = 0;
    m_write = size;
    return 0;
}

void DataChunk::Grow(int n) {
    const int size = Size();
    const int length = size + std::max(n, 0) + 32;
    std::unique_ptr<char[]> storage(new char[length]);
    if (size > 0) memcpy(storage.get(), ReadPtr(), static_cast<size_t>(size));
    Clear();   // the old storage goes
    m_base = std::move(storage);
    m_read = 0;
    m_write = size;
    m_written = size;
    m_capacity = length;
}

int DataChunk::Append(const void* data, int n) {
    if (n <= 0) return 0;
    Compact();
    if (Room() < n) Grow(n);
    memcpy(WritePtr(), data, static_cast<size_t>(n));
    m_write += n;
    m_written = std::max(m_written, m_write);
    return 0;
}
