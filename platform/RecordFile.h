#pragma once
// A file of fixed-size records read and written at explicit offsets. Each write is
// one positioned write, so a record never lands anywhere but at the offset its
// caller computed, whatever the file's current length; Sync makes what was
// written survive a power cut.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens for reading and writing; create makes a missing file (empty).
    bool Open(const std::string& path, bool create);
    // Opens an existing file for reading only: nothing done through this object
    // can change the file, and other writers of it are not kept out.
    bool OpenForReading(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // Either open takes only a regular file: a FIFO, a device or a folder of that
    // name is neither waited on nor read, and the open fails.
    // After an open that failed: true when there was no file of that name (or no
    // folder on its way), false when something was there but could not be opened.
    bool OpenFoundNoFile() const { return m_noFile; }
    bool Size(int64_t& size) const;
    // Reads up to size bytes at offset; got is less than size only at the end of
    // the file. False on an I/O error.
    bool ReadAt(int64_t offset, void* data, size_t size, size_t& got) const;
    // Writes all size bytes at offset (a gap before it reads back as zeros).
    bool WriteAt(int64_t offset, const void* data, size_t size);
    // Puts the data written so far on the disk.
    bool Sync();
    // True when the file closed cleanly (a late write error shows here).
    bool Close();

private:
    bool OpenWith(const std::string& path, int flags);

    int m_fd = -1;
    bool m_noFile = false;
};

}  // namespace platform
