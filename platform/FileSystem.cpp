/*
 * Wraps POSIX and std::filesystem calls for file status, times, reading and writing, copying,
 * moving and directory listing. Writes that replace a file go to a random temporary name beside it
 * and are renamed or linked into place only once complete, so a failure removes the temporary and
 * leaves the target as it was.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

namespace platform {

namespace fs = std::filesystem;

FileStamp GetFileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // The modification time in nanoseconds: 5 s and 7 ns give 5000000007.
    return {true, static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

FileInfo GetFileInfo(const std::string& path) {
    struct stat st {};
    FileInfo info;
    if (::stat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.directory = S_ISDIR(st.st_mode);
    // Whether this process may write it, not the mode bits alone.
    info.readOnly = ::access(path.c_str(), W_OK) != 0;
    info.size = static_cast<int64_t>(st.st_size);
    info.mtime = st.st_mtime;
    info.atime = st.st_atime;
    return info;
}

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
struct FileTimes {
    struct timespec times[2];
    // Whole seconds: the nanosecond parts are set to zero.
    FileTimes(time_t atime, time_t mtime) : times{{atime, 0}, {mtime, 0}} {}
};
}  // namespace

bool SetFileTimes(const std::string& path, time_t atime, time_t mtime) {
    return ::utimensat(AT_FDCWD, path.c_str(), FileTimes(atime, mtime).times, 0) == 0;
}

bool SetOpenFileTimes(std::FILE* file, time_t atime, time_t mtime) {
    return file && ::futimens(fileno(file), FileTimes(atime, mtime).times) == 0;
}

// The descriptor is closed when fdopen fails, so ownership always leaves the caller; errno is kept
// across the close.
std::FILE* StreamOver(int fd, const char* mode) {
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// fclose flushes buffered bytes, which would change the times again, so they are set after the
// close on a duplicate descriptor.
int CloseWithFileTimes(std::FILE* file, time_t atime, time_t mtime) {
    const FileTimes times(atime, mtime);
    const int held = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        // No descriptor to spare: the times after the file's last bytes, before the close.
        std::fflush(file);
        ::futimens(fileno(file), times.times);
        return std::fclose(file);
    }
    const int closed = std::fclose(file);
    // The caller sees fclose's errno, not one from futimens or close.
    const int error = errno;
    ::futimens(held, times.times);
    ::close(held);
    errno = error;
    return closed;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    // Read-only clears every write bit; writable adds only the owner's: 0664 becomes 0444, and
    // 0444 becomes 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    // out is emptied even when the file cannot be opened.
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

size_t WriteInParts(std::FILE* file, const void* data, size_t length) {
    constexpr size_t kPart = 1u << 20;
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    // Writes in 1 MiB parts and stops at the first short one; errno is cleared first, so it is 0
    // afterwards unless fwrite set it.
    errno = 0;
    while (written < length) {
        const size_t part = std::min(kPart, length - written);
        const size_t n = std::fwrite(bytes + written, 1, part, file);
        written += n;
        if (n != part) break;
    }
    return written;
}

namespace {
// Retries interrupted and partial writes until all len bytes are written.
bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string TempNameBeside(const std::string& path) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    // A suffix from 0 to 999999; the generator is per thread, so threads share no state.
    return path + ".tmp" + std::to_string(rng() % 1000000);
}
}  // namespace

bool WriteWholeFileAtomic(const std::string& path, const std::string& data) {
    std::string tmp = TempNameBeside(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // fsync comes before the rename, so the new name never points at bytes not yet on disk.
    bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (failIfExists && PathExists(to)) return false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // Copy under a temporary name so a failed copy never replaces the target.
    std::string tmp = TempNameBeside(to);
    // Created with the source's permission bits; the source's times are copied once the bytes are
    // in.
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = (::close(out) == 0) && ok;
    if (ok) ok = SetFileTimes(tmp, st.st_atime, st.st_mtime);
    // The temporary name is removed in both outcomes; on success the target is the link that
    // remains.
    if (ok && failIfExists) {
        // link() fails when the target appeared meanwhile, unlike rename().
        ok = ::link(tmp.c_str(), to.c_str()) == 0;
        ::unlink(tmp.c_str());
        return ok;
    }
    if (ok) ok = ::rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool MoveFileTo(const std::string& from, const std::string& to, bool replaceExisting) {
    if (!replaceExisting && PathExists(to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a move across file systems falls back to copy and delete; failIfExists is the reverse
    // of replaceExisting.
    if (errno != EXDEV) return false;
    if (!CopyFileTo(from, to, !replaceExisting)) return false;
    return ::unlink(from.c_str()) == 0;
}

bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveEmptyDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // The error code is ignored and the result checked instead, so an existing directory counts as
    // success.
    return IsDirectory(path);
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries) {
    // entries is cleared first; an error during iteration returns false with the entries read so
    // far.
    entries.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        DirEntry e;
        e.name = it->path().filename().string();
        struct stat st {};
        // stat follows links, so a link to a folder is listed as a directory.
        if (::stat(it->path().c_str(), &st) != 0) continue;   // vanished meanwhile
        e.directory = S_ISDIR(st.st_mode);
        e.size = static_cast<int64_t>(st.st_size);
        e.mtime = st.st_mtime;
        entries.push_back(std::move(e));
    }
    return true;
}

std::string GetProgramPath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string GetProgramDir() {
    if (const char* home = std::getenv("MIRVO_HOME"); home && *home) {
        std::string dir = home;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return fs::path(GetProgramPath()).parent_path().string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A failed call that left errno 0 is reported as EIO.
int FailedCallError() { return errno ? errno : EIO; }

namespace {
void OnFileSizeSignal(int) {}
}  // namespace

// A handler that does nothing makes a write past the file size limit fail with EFBIG instead of
// ending the process; it is installed once, and only when SIGXFSZ still has its default action.
void CatchFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction caught {};
        caught.sa_handler = &OnFileSizeSignal;
        sigemptyset(&caught.sa_mask);
        caught.sa_flags = SA_RESTART;
        ::sigaction(SIGXFSZ, &caught, nullptr);
    });
}

}  // namespace platform
