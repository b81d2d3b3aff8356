/*
 * Wraps one descriptor opened through OpenRegularFile, so only a regular file is ever opened, and
 * moves data with pread and pwrite at offsets the caller gives, never using the file position.
 * OpenWith closes any earlier descriptor first, so one object holds at most one file, and the
 * destructor closes whatever is still open.
 */
#include "platform/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RegularFile.h"

namespace platform {

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Open(const std::string& path, bool create) {
    return OpenWith(path, O_RDWR | (create ? O_CREAT : 0));
}

bool RecordFile::OpenForReading(const std::string& path) { return OpenWith(path, O_RDONLY); }

bool RecordFile::OpenWith(const std::string& path, int flags) {
    Close();
    FoundFile found;
    // The 0644 mode matters only when O_CREAT makes the file, and the umask still applies.
    m_fd = OpenRegularFile(path, flags, found, nullptr, 0644);
    // Set on success too, where found is kRegular and this becomes false.
    m_noFile = found == FoundFile::kNone;
    return m_fd >= 0;
}

bool RecordFile::Size(int64_t& size) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return false;
    size = static_cast<int64_t>(st.st_size);
    return true;
}

bool RecordFile::ReadAt(int64_t offset, void* data, size_t size, size_t& got) const {
    got = 0;
    if (m_fd < 0 || offset < 0) return false;
    char* out = static_cast<char*>(data);
    while (got < size) {
        // A short read continues where it stopped: asking 100 bytes and getting 60 retries for 40
        // at offset + 60.
        ssize_t n = ::pread(m_fd, out + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // End of file: got stays short and the call still succeeds.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool RecordFile::WriteAt(int64_t offset, const void* data, size_t size) {
    if (m_fd < 0 || offset < 0) return false;
    const char* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, in + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write with bytes left counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool RecordFile::Sync() { return m_fd >= 0 && ::fdatasync(m_fd) == 0; }

bool RecordFile::Close() {
    if (m_fd < 0) return true;
    int fd = m_fd;
    m_fd = -1;
    // close() is not retried on EINTR on Linux: the descriptor is gone either way.
    return ::close(fd) == 0;
}

}  // namespace platform
