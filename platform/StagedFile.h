#pragma once
// An output file that gets its name only once it is complete. While it is being
// written it has no name at all (an O_TMPFILE inode in the target's folder), so
// nothing that lists the folder (a send-folder scan, a program waiting for a
// received file) sees half a file, and a crash or a failure leaves nothing behind.
// Where the file system cannot make unnamed files, a hidden temporary name beside
// the target stands in and is renamed at the end.
#include <cstdio>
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
