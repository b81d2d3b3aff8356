#pragma once
// The CRC-32 that every transferred file carries in its task (reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, final complement: the CRC of zlib and ZIP),
// computed over the whole file in bounded memory.
//
// The engine takes a file's CRC32 one way, WholeFileCrc or OpenFileCrc below: with
// its thread's own calculator in mode 1, or with the one a test put in its place.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class FileCrc32 {
public:
    static constexpr int kConstantTable = 1;   // the library's fixed tables
    static constexpr int kBuiltTable = 2;      // a table this object builds

    FileCrc32() = default;
    virtual ~FileCrc32();
    FileCrc32(const FileCrc32&) = delete;
    FileCrc32& operator=(const FileCrc32&) = delete;

    // Mode 2 (re)builds the table at once; mode 1 builds and frees nothing.
    // Building the table is not safe while another thread uses this object.
    void SetMode(int mode);

    static constexpr int kRead = 0;
    static constexpr int kFailed = 1;
    static constexpr int kGivenUp = 2;

    // kRead with the file's CRC-32 in *crc; kFailed with *crc = 0 when the path is
    // null, names nothing or no regular file, cannot be opened, or a read fails
    // part-way (a prefix's checksum would pass for the whole file's). With giveUp,
    // a read that finds it set before a chunk stops there: kGivenUp, *crc = 0, so
    // that its caller can tell a read it called off from a file it cannot read.
    int GetFileCrc(const char* path, int* crc, const std::atomic<bool>* giveUp = nullptr);
    // The same over the file open at fd (readable, its position moved), from its
    // first byte: the file itself, whatever its name leads to by now.
    int GetOpenFileCrc(int fd, int* crc);

    // The running-CRC step over a buffer with a 256-entry table (no pre- or
    // post-complement), exposed for tests and benchmarks.
    static uint32_t Update(const uint32_t* table, uint32_t crc, const unsigned char* data, size_t len);

protected:
    // One read(2) with EINTR retried; a seam through which tests inject read errors.
    virtual long ReadChunk(int fd, unsigned char* buffer, size_t size);

private:
    void BuildTable();
    // The CRC of the regular file at fd from its position on, into *crc.
    int Sum(int fd, int* crc, const std::atomic<bool>* giveUp);
    uint32_t Checksum(uint32_t crc, const unsigned char* data, size_t len) const;

    std::atomic<int> m_mode{kBuiltTable};   // threads sharing an instance all set it
    uint32_t* m_table = nullptr;   // owned; built in mode 2 only
};

// The CRC32 of the whole file at path; nothing when it cannot be read whole (the
// failures of FileCrc32::GetFileCrc), or when the read was given up part-way
// (giveUp found set before a chunk).
// calculator: a test's in place of the standard one, or null for the standard
// one, each thread's own, so that reads on several threads share no calculator.
// Either reads in mode 1.
std::optional<uint32_t> WholeFileCrc(const std::string& path, FileCrc32* calculator = nullptr,
                                     const std::atomic<bool>* giveUp = nullptr);
// The same over the file open at fd, from its first byte (its position moved): the
// file itself, whatever its name leads to by now.
std::optional<uint32_t> OpenFileCrc(int fd, FileCrc32* calculator = nullptr);
