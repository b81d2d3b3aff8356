#pragma once
// The CRC32 of the files of one manual send, each read once, on a thread of its
// own: a file of up to 2 GiB, or one on a slow disk or a share, takes seconds to
// read, and the window's thread must not wait for that. The window shows how far
// the reads have got, and the user may stop them. A checksum holds only for the
// file as it stood while it was read: each read keeps that size and time, and a
// file that changed meanwhile has no checksum.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/crc/FileCrc32.h"
#include "platform/FileSystem.h"

class QWidget;

// The calculator the reads go through: it counts the bytes read, and a read after
// Stop fails (ECANCELED), which ends the file's checksum as a failed read ends it.
class CountingCrc32 : public FileCrc32 {
public:
    uint64_t BytesRead() const { return m_bytes.load(); }
    void Stop() { m_stopped = true; }

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override;

private:
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<bool> m_stopped{false};
};

struct FileToRead {
    std::string path;
    uint64_t size = 0;   // as the file stood when chosen: the progress's measure
};

// What one read found.
struct FileChecksum {
    enum class Outcome {
        kRead,         // crc is the checksum of the file as stamp describes it
        kUnreadable,   // the file could not be read whole
        kChanged,      // the file changed while it was read
    };
    Outcome outcome = Outcome::kUnreadable;
    uint32_t crc = 0;
    platform::FileStamp stamp;   // the file as it stood when its read began
};

// Each path's read.
using FileChecksums = std::map<std::string, FileChecksum>;

// Reads the files' checksums through reader on a worker thread, while the
// window's events run and a progress dialog over parent shows how far the reads
// have got. Nothing when the user cancelled the dialog (or the event loop was
// told to end): the worker then stops at its next read and ends on its own,
// unwaited for.
std::optional<FileChecksums> ReadChecksums(QWidget* parent, const std::vector<FileToRead>& files,
                                           std::shared_ptr<CountingCrc32> reader);
