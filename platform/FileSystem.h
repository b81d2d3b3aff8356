#pragma once
// Files and folders in place of the Win32 file services: status, times,
// attributes, copy/move/delete, folder creation and walks, the program folder.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp GetFileStamp(const std::string& path);

struct FileInfo {
    bool exists = false;
    bool directory = false;
    bool readOnly = false;   // no write permission for us
    int64_t size = 0;
    time_t mtime = 0;
    time_t atime = 0;
};
FileInfo GetFileInfo(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// Sets access and modification time (seconds since 1970).
bool SetFileTimes(const std::string& path, time_t atime, time_t mtime);
// The same for an open file: the file itself, whatever its name leads to now.
bool SetOpenFileTimes(std::FILE* file, time_t atime, time_t mtime);
// Closes the file and then gives it these times, through a descriptor of its own
// taken before the close: nothing the close still writes changes them, and they
// go to the file itself, whatever its name leads to by then. fclose's result,
// with errno as the close left it; the times are set as far as they can be, unreported.
int CloseWithFileTimes(std::FILE* file, time_t atime, time_t mtime);
// A stream over the open descriptor fd, which it then owns; null when none can be
// made, with fd closed and errno as fdopen left it.
std::FILE* StreamOver(int fd, const char* mode);
// A stream closed when its holder goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using HeldFile = std::unique_ptr<std::FILE, FileCloser>;
bool SetReadOnly(const std::string& path, bool readOnly);

bool ReadWholeFile(const std::string& path, std::string& out);
// fwrite in parts of at most 1 MiB; the bytes written. One write of several MiB
// into a new file can be ten times slower than the same bytes in 1 MiB writes
// (seen on Linux 6.18 with ext4: 300 MB/s against 3 GB/s), so large buffers go
// out in parts. errno is cleared first: a short write that sets none reads as
// EIO in FailedCallError, not as what an earlier call left.
size_t WriteInParts(std::FILE* file, const void* data, size_t length);
// The error number a failed file call left; EIO where it left none (a short
// fwrite need not set one), so a failure always has a reason to report. errno
// must have been cleared before a call that may fail without setting it.
int FailedCallError();
// A write past the process's file-size limit (RLIMIT_FSIZE, which `ulimit -f` or
// `prlimit` can set on a running program) raises SIGXFSZ, whose default action
// ends the process without a word. From this call on the signal is caught by a
// handler that does nothing, so the write fails with EFBIG and its caller reports
// it as it reports any failed write. A handler, not SIG_IGN: an ignored signal
// stays ignored in the programs this one starts, a handler does not. A
// disposition the program chose itself is left alone.
void CatchFileSizeSignal();
// Writes under a temporary name in the same folder, flushes and renames, so a crash
// never leaves a half-written file under the final name.
bool WriteWholeFileAtomic(const std::string& path, const std::string& data);

// failIfExists as CopyFile: when false an existing target is replaced. The copy
// keeps the source's modification time.
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists);
// Rename, or copy and delete across file systems. An existing target is replaced
// only when replaceExisting is set.
bool MoveFileTo(const std::string& from, const std::string& to, bool replaceExisting);
bool DeleteFileAt(const std::string& path);
bool RemoveEmptyDirectory(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateDirectories(const std::string& path);

struct DirEntry {
    std::string name;   // the bare name
    bool directory = false;
    int64_t size = 0;
    time_t mtime = 0;
};
// The entries of one folder (no "." or ".."), in no particular order; false when the
// folder cannot be read.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>& entries);

// The program folder: MIRVO_HOME when set, else the folder of the executable.
std::string GetProgramDir();
// The executable's own path.
std::string GetProgramPath();

std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
