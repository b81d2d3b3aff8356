#pragma once
// A byte buffer of the socket's send and receive lists: unread bytes between a
// read and a write position, room behind them, and growth when a send does not
// fit. Positions are offsets, so base <= read <= write <= base + capacity always
// holds. No terminator is kept behind the data: nothing reads past it.
//
// A chunk leaves no copy of what it carried: the bytes it held are cleared when
// it is reset for reuse, when it grows into new storage and when it is freed. The
// send chunks come back to a pool and live as long as the socket, and one of them
// carries the connect request with the system password.
#include <memory>

class DataChunk {
public:
    explicit DataChunk(int capacity);
    ~DataChunk();
    DataChunk(const DataChunk&) = delete;
    DataChunk& operator=(const DataChunk&) = delete;

    // Releases the storage; the chunk is then empty with no capacity.
    void Free();
    int Size() const { return m_write - m_read; }
    int Capacity() const { return m_capacity; }
    char* ReadPtr() { return m_base.get() + m_read; }
    // Where bytes read straight into the chunk go; Room() of them fit.
    char* WritePtr() { return m_base.get() + m_write; }
    int Room() const { return m_capacity - m_write; }
    // The whole storage, data or not (Capacity() bytes), for checks that no
    // secret lingers.
    const char* Storage() const { return m_base.get(); }

    void Consume(int n);   // after a partial write or read
    void Commit(int n);    // after n bytes were read in at WritePtr()
    // Empties the chunk for reuse, clearing every byte it has held.
    void Reset();
    // Moves the unread bytes to the start. 0.
    int Compact();
    // New storage of Size() + n + 32 bytes holding the unread bytes.
    void Grow(int n);
    // Appends n bytes, growing when they do not fit. 0.
    int Append(const void* data, int n);

private:
    void Clear();   // clears what has been written since the last clearing

    std::unique_ptr<char[]> m_base;
    int m_read = 0;
    int m_write = 0;
    int m_capacity = 0;
    int m_written = 0;   // end of the bytes ever written since the last clearing
};
