/*
 * Writes an output file that appears under its final name only after Commit. Open first tries an
 * unnamed O_TMPFILE inode in the target's folder and otherwise creates a hidden, randomly numbered
 * ".part" file beside the target; m_tempPath stays empty in the first case, and Commit and Discard
 * branch on it. Commit links the unnamed inode in through /proc or renames the temporary file;
 * Discard closes the stream and removes any temporary name. Each failure path restores errno from
 * the step that failed.
 */
#include "platform/StagedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/FileSystem.h"

namespace platform {

namespace {
// Examples: "a.txt" gives ".", "/a" gives "/", "x/y/z" gives "x/y".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the stream, keeping the first error seen.
bool CloseStream(FILE*& stream) {
    if (!stream) return true;
    bool ok = std::fclose(stream) == 0;
    stream = nullptr;
    return ok;
}
}  // namespace

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string& finalPath) {
    Discard();
    m_finalPath = finalPath;
    // 0666 as fopen would create it, less the umask.
    int fd = ::open(FolderOf(finalPath).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Only errors meaning unnamed files are unsupported lead to the fallback; others, such as
        // EACCES, fail here.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        return OpenNamedTemporary();
    }
    m_stream = ::fdopen(fd, "wb");
    if (!m_stream) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    return true;
}

bool StagedFile::OpenNamedTemporary() {
    // Seeded once per thread; names look like ".report.txt.123456.part" in the target's folder.
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::string folder = FolderOf(m_finalPath);
    // O_EXCL makes a clash fail with EEXIST, which tries another number; after 100 clashes the
    // call fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "/." + NameOf(m_finalPath) + "." + std::to_string(rng() % 1000000) + ".part";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        m_stream = ::fdopen(fd, "wb");
        if (!m_stream) {
            int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return false;
        }
        m_tempPath = temp;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool StagedFile::SetTimes(time_t atime, time_t mtime) {
    if (!m_stream) {
        errno = EBADF;
        return false;
    }
    return std::fflush(m_stream) == 0 && SetOpenFileTimes(m_stream, atime, mtime);
}

bool StagedFile::Commit() {
    if (!m_stream) {
        errno = EBADF;
        return false;
    }
    // ferror also catches a write error from before, which this flush alone would not report.
    if (std::fflush(m_stream) != 0 || std::ferror(m_stream)) {
        int saved = errno;
        Discard();
        errno = saved;
        return false;
    }
    if (!m_tempPath.empty()) {
        // rename replaces any file already under the final name in one step; on failure the
        // temporary name is removed.
        bool ok = CloseStream(m_stream) && ::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
        int saved = errno;
        if (!ok) ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        errno = saved;
        return ok;
    }
    // Give the unnamed inode its name through its descriptor's /proc entry. A file
    // that took the name meanwhile is replaced, as the caller asked.
    std::string self = "/proc/self/fd/" + std::to_string(::fileno(m_stream));
    // AT_SYMLINK_FOLLOW makes linkat take the inode the /proc entry points to rather than the
    // entry itself.
    bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_finalPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && errno == EEXIST && ::unlink(m_finalPath.c_str()) == 0)
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_finalPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
    int saved = errno;
    if (!linked) {
        Discard();
        errno = saved;
        return false;
    }
    // The file is already named here, so a failed close removes that name to leave nothing behind.
    if (!CloseStream(m_stream)) {
        saved = errno;
        ::unlink(m_finalPath.c_str());
        errno = saved;
        return false;
    }
    return true;
}

void StagedFile::Discard() {
    // errno is kept so that calling this on a failure path or from the destructor leaves the
    // caller's error as it was.
    int saved = errno;
    CloseStream(m_stream);
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    errno = saved;
}

}  // namespace platform
