#pragma once
// An output file that gets its name only once it is complete. While it is being
// written it has no name at all (an O_TMPFILE inode in the target's folder), so
// nothing that lists the folder (a send-folder scan, a program waiting for a
// received file) sees half a file, and a crash or a failure leaves nothing behind.
// Where the file system cannot make unnamed files, a hidden temporary name beside
// the target stands in and is renamed at the end.
#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();   // discards what was not committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Opens the stream for writing ("wb"); false with errno set when it cannot.
    bool Open(const std::string& finalPath);
    // The stream to write to; null when not open.
    FILE* Stream() const { return m_stream; }
    // Flushes what was written and gives the file these times through its
    // descriptor, so it has them before it has its name and no name is followed
    // to set them. Call it when the writing is over: a later write moves the
    // modification time again. False with errno set when it fails.
    bool SetTimes(time_t atime, time_t mtime);
    // Flushes, closes and puts the file under its final name, replacing a file of
    // that name. False with errno set when any step fails; nothing is left then.
    bool Commit();
    // Closes and drops the data; the final name is not touched.
    void Discard();

private:
    bool OpenNamedTemporary();

    std::string m_finalPath;
    std::string m_tempPath;   // empty for an unnamed file
    FILE* m_stream = nullptr;
};

}  // namespace platform
