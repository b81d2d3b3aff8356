#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool NoFolderOnTheWay(int error) { return error == ENOENT || error == ENOTDIR; }

// An open that failed: the name may have been replaced since it was looked at.
FoundFile OpenFailure(int error, bool noFollow) {
    if (NoFolderOnTheWay(error)) return FoundFile::kNone;
    // A directory, a FIFO without a reader or a device without its driver, a link.
    if (error == EISDIR || error == ENXIO || (noFollow && error == ELOOP)) return FoundFile::kOther;
    return FoundFile::kFailed;
}

// Closes fd keeping the errno of the failure that made it go.
void CloseKeepingError(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, FoundFile& found, struct stat* status, mode_t mode) {
    struct stat own {};
    struct stat& st = status ? *status : own;
    st = {};
    const bool noFollow = (flags & O_NOFOLLOW) != 0;
    // A look at the name first: what plainly is no regular file is never opened.
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
        if (!NoFolderOnTheWay(errno)) {
            found = FoundFile::kFailed;
            return -1;
        }
        if (!(flags & O_CREAT)) {
            found = FoundFile::kNone;
            return -1;
        }
    } else if (!S_ISREG(st.st_mode)) {
        found = FoundFile::kOther;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        found = OpenFailure(errno, noFollow);
        return -1;
    }
    // What the descriptor is decides: the name may have changed since the look.
    if (::fstat(fd, &st) != 0) {
        CloseKeepingError(fd);
        found = FoundFile::kFailed;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        found = FoundFile::kOther;
        return -1;
    }
    // A regular file blocks as usual from here on.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags != -1) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    found = FoundFile::kRegular;
    return fd;
}

FileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
    out.clear();
    FoundFile found;
    struct stat st {};
    const int fd = OpenRegularFile(path, O_RDONLY, found, &st);
    if (fd < 0) {
        if (found == FoundFile::kNone) return FileRead::kNone;
        return found == FoundFile::kOther ? FileRead::kNotRegular : FileRead::kFailed;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileRead::kTooLarge;
    }
    // Never more than one piece past the bound, whatever the file grows to meanwhile.
    std::string bytes;
    char piece[65536];
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            CloseKeepingError(fd);
            return FileRead::kFailed;
        }
        if (n == 0) break;
        bytes.append(piece, static_cast<size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > maxBytes) return FileRead::kTooLarge;
    out = std::move(bytes);
    return FileRead::kRead;
}

}  // namespace platform
