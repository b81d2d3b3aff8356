#include "platform/OpenFileName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

enum class Names { kThisFile, kOther, kFailed };

// Whether path itself, never what a link there leads to, is the file of status own.
Names NameOf(const std::string& path, const struct stat& own) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Names::kOther : Names::kFailed;
    const bool same = S_ISREG(st.st_mode) && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
    return same ? Names::kThisFile : Names::kOther;
}

}  // namespace

OpenFileRename RenameOpenFile(std::FILE* file, const std::string& from, const std::string& to) {
    struct stat own {};
    if (!file) {
        errno = EBADF;
        return OpenFileRename::kFailed;
    }
    if (::fstat(fileno(file), &own) != 0) return OpenFileRename::kFailed;
    // A second name (a hard link made meanwhile) would be a way into the published
    // file that the station never gave.
    if (own.st_nlink != 1) return OpenFileRename::kNotTheFile;
    switch (NameOf(from, own)) {
    case Names::kThisFile: break;
    case Names::kOther: return OpenFileRename::kNotTheFile;
    case Names::kFailed: return OpenFileRename::kFailed;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return OpenFileRename::kFailed;
    // The name may have changed hands between the look and the rename.
    if (NameOf(to, own) == Names::kThisFile) return OpenFileRename::kRenamed;
    ::unlink(to.c_str());
    return OpenFileRename::kNotTheFile;
}

bool IsOnlyNameOf(std::FILE* file, const std::string& name) {
    struct stat own {};
    return file && ::fstat(fileno(file), &own) == 0 && own.st_nlink == 1 && NameOf(name, own) == Names::kThisFile;
}

bool OpenFileHasName(std::FILE* file) {
    struct stat own {};
    if (!file) {
        errno = EBADF;
        return false;
    }
    if (::fstat(fileno(file), &own) != 0) return false;
    if (own.st_nlink > 0) return true;
    errno = ENOENT;
    return false;
}

}  // namespace platform
