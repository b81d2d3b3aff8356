/*
 * A disk store of delivered files, keyed by the SHA-256 of a task's bytes. Each file is written as
 * the task bytes followed by the file bytes, under a name made of a number and the suffix.
 * m_entries maps a digest to its number and size, and m_byAge maps a number back to its digest.
 * m_lock guards both maps, the running total m_diskBytes and the next number, while all disk work
 * happens outside the lock, so each method checks the maps again after it. Every file is opened
 * through the one folder descriptor, and the destructor unlinks the files still recorded.
 */
#include "hub/KeptFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hub/HubFiles.h"

namespace testhub {

namespace {

// Also tells RemoveLeftovers which names in the folder belong to this store.
constexpr const char* kSuffix = ".kept";
// What is copied at a time between disk and memory.
constexpr size_t kPieceBytes = 1u << 20;

// A name this store gives: digits, then the suffix.
bool IsKeptName(const std::string& name) {
    // Clamped so that a name shorter than the suffix gives zero: "12.kept" gives 2 digits, while
    // ".kept" alone gives 0 and is refused.
    const size_t digits = name.size() - std::min(name.size(), std::strlen(kSuffix));
    return digits > 0 && name.compare(digits, std::string::npos, kSuffix) == 0 &&
           std::all_of(name.begin(), name.begin() + static_cast<long>(digits), [](char c) { return c >= '0' && c <= '9'; });
}

// Retries on EINTR and continues after a short write; a write of zero bytes counts as a failure so
// the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t written = write(fd, data, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// An end of file before n bytes have been read returns false, so a truncated file fails here.
bool ReadAll(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t got = read(fd, data, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// "A1 to B2, \out\a.bin" of a task's bytes.
std::string Describe(const Bytes& task) {
    const TaskFields f = ReadTaskFields(task);
    return f.srcId + " to " + f.destId + ", " + f.srcPath;
}

}  // namespace

// Leftovers are only looked for once the folder has opened.
KeptFiles::KeptFiles(Options options) : m_options(std::move(options)) {
    if (OpenFolder()) RemoveLeftovers();
}

KeptFiles::~KeptFiles() {
    if (m_folderFd < 0) return;
    // Only numbers still in m_byAge are unlinked; Remove and Load have already taken the files
    // they dropped out of it.
    for (const auto& [number, digest] : m_byAge) unlinkat(m_folderFd, NameOf(number).c_str(), 0);
    close(m_folderFd);
    if (m_ownFolder) rmdir(m_folder.c_str());
}

// The folder, made when missing, and opened once: every file is made and read
// through that descriptor, so a name swapped for the folder later changes nothing.
bool KeptFiles::OpenFolder() {
    std::string folder = m_options.folder;
    if (folder.empty()) {
        // mkdtemp fills in the Xs in place, so pattern then names the folder it made, which the
        // destructor removes because of m_ownFolder.
        std::string pattern = (std::filesystem::temp_directory_path() / "testhub-kept-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            Log("kept files: no temporary folder (" + std::string(std::strerror(errno)) + "): delivered files are forgotten");
            return false;
        }
        folder = pattern;
        m_ownFolder = true;
    } else if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Log("kept files: cannot make " + folder + " (" + std::strerror(errno) + "): delivered files are forgotten");
        return false;
    }
    m_folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderFd < 0) {
        Log("kept files: " + folder + " is no folder (" + std::strerror(errno) + "): delivered files are forgotten");
        if (m_ownFolder) rmdir(folder.c_str());
        return false;
    }
    m_folder = folder;
    return true;
}

// Files of this store's naming left by a hub that ended without removing them
// (killed): no task is known for them now. Anything else in the folder stays.
void KeptFiles::RemoveLeftovers() {
    // fdopendir takes the descriptor and closedir closes it, so a copy is listed and m_folderFd
    // stays open.
    const int listFd = dup(m_folderFd);
    DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return;
    }
    size_t removed = 0;
    while (const dirent* e = readdir(dir)) {
        struct stat st {};
        // The entry is stat'ed without following links, so a link with a kept name is unlinked
        // itself and its target is left alone; folders and other kinds stay.
        if (!IsKeptName(e->d_name) || fstatat(m_folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && unlinkat(m_folderFd, e->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    if (removed) Log("kept files: " + std::to_string(removed) + " left by an earlier hub removed from " + m_folder);
}

bool KeptFiles::Keep(const Bytes& task, const FileBytes& bytes) {
    // Returns true both when the file is written and when its task is already kept; the bound
    // counts the task head as well as the file bytes.
    if (m_folderFd < 0 || task.size() != kTaskBytes) return false;
    const uint64_t diskBytes = kTaskBytes + bytes.Size();
    if (diskBytes > m_options.maxBytes) {
        Log("kept files: not kept, larger than the bound of " + std::to_string(m_options.maxBytes) +
            " bytes: " + Describe(task) + " (" + std::to_string(diskBytes) + " bytes)");
        return false;
    }
    const Digest digest = DigestOf(task);
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.count(digest)) return true;
        // The number is taken under the lock, so two writers never open the same name.
        number = m_nextNumber++;
    }
    if (!WriteFile(NameOf(number), task, bytes)) return false;
    std::vector<std::pair<uint64_t, uint64_t>> dropped;   // number, bytes
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The write ran unlocked, so the same task may have been kept in the meantime.
        if (!m_entries.emplace(digest, Entry{number, diskBytes}).second) {
            // A size of 0 marks the loser's own file, which is unlinked without a log line.
            dropped.emplace_back(number, 0);   // kept meanwhile by another writer
        } else {
            m_byAge.emplace(number, digest);
            m_diskBytes += diskBytes;
        }
        // The oldest first; the one just written fits the bound alone.
        while (m_diskBytes > m_options.maxBytes) {
            const auto oldest = m_byAge.begin();
            const auto entry = m_entries.find(oldest->second);
            dropped.emplace_back(oldest->first, entry->second.diskBytes);
            m_diskBytes -= entry->second.diskBytes;
            m_entries.erase(entry);
            m_byAge.erase(oldest);
        }
    }
    // Unlinking and logging happen after the lock is released.
    for (const auto& [gone, size] : dropped) {
        if (size == 0) unlinkat(m_folderFd, NameOf(gone).c_str(), 0);
        else Remove(gone, "the oldest beyond the bound of " + std::to_string(m_options.maxBytes) + " bytes");
    }
    return true;
}

// Under a name no file has (O_EXCL), never through a link; a failed write leaves
// nothing behind.
bool KeptFiles::WriteFile(const std::string& name, const Bytes& task, const FileBytes& bytes) {
    const int fd = openat(m_folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && WriteAll(fd, task.data(), task.size());
    // For empty file bytes the piece is empty and the loop never runs, so only the task head is
    // written.
    Bytes piece(std::min(kPieceBytes, bytes.Size()));
    for (size_t at = 0; ok && at < bytes.Size(); at += piece.size()) {
        const size_t n = std::min(piece.size(), bytes.Size() - at);
        bytes.Read(at, piece.data(), n);
        ok = WriteAll(fd, piece.data(), n);
    }
    // Saved before close, which can change errno; when openat failed, it holds openat's error.
    const int error = errno;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok) return true;
    if (fd >= 0) unlinkat(m_folderFd, name.c_str(), 0);
    Log("kept files: cannot write " + m_folder + "/" + name + " (" + std::strerror(error) + "): " + Describe(task) +
        " is forgotten");
    return false;
}

// Gives the length of the file bytes alone, with the task head taken off.
std::optional<size_t> KeptFiles::SizeOf(const Bytes& task) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_entries.find(DigestOf(task));
    if (it == m_entries.end()) return std::nullopt;
    return static_cast<size_t>(it->second.diskBytes - kTaskBytes);
}

bool KeptFiles::Load(const Bytes& task, FileBytes& out) {
    if (task.size() != kTaskBytes) return false;
    const Digest digest = DigestOf(task);
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_entries.find(digest);
        if (it == m_entries.end()) return false;
        number = it->second.number;
    }
    // Any failure, including a missing file, leads to the check below.
    if (ReadFile(NameOf(number), task, out)) return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_entries.find(digest);
        // Dropped meanwhile for the bound, with its line.
        if (it == m_entries.end() || it->second.number != number) return false;
        // Still the same entry, so its record and its file both go.
        m_diskBytes -= it->second.diskBytes;
        m_entries.erase(it);
        m_byAge.erase(number);
    }
    Remove(number, "not as it was written", &task);
    return false;
}

// Only a regular file of the size written, whose task is this one.
bool KeptFiles::ReadFile(const std::string& name, const Bytes& task, FileBytes& out) {
    const int fd = openat(m_folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    Bytes head(kTaskBytes);
    // out must already have the length the file was kept with, as SizeOf gives; any other length
    // fails the size check.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == kTaskBytes + out.Length() && ReadAll(fd, head.data(), head.size()) &&
              head == task;
    Bytes piece(std::min(kPieceBytes, out.Length()));
    for (size_t at = 0; ok && at < out.Length(); at += piece.size()) {
        const size_t n = std::min(piece.size(), out.Length() - at);
        ok = ReadAll(fd, piece.data(), n) && out.Write(at, piece.data(), n);
    }
    close(fd);
    return ok;
}

// When no task is given, the description is read from the file's head, falling back to the file
// name.
void KeptFiles::Remove(uint64_t number, const std::string& why, const Bytes* task) {
    const std::string name = NameOf(number);
    std::string what = name;
    if (task) {
        what = Describe(*task);
    } else {
        // Named by the task written at its head: the store's own file, as written.
        const int fd = openat(m_folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        Bytes head(kTaskBytes);
        if (fd >= 0 && ReadAll(fd, head.data(), head.size())) what = Describe(head);
        if (fd >= 0) close(fd);
    }
    unlinkat(m_folderFd, name.c_str(), 0);
    Log("kept file dropped, " + why + ": " + what);
}

size_t KeptFiles::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

uint64_t KeptFiles::DiskBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_diskBytes;
}

KeptFiles::Digest KeptFiles::DigestOf(const Bytes& task) {
    Digest digest {};
    unsigned int size = 0;
    // The SHA-256 of the task bytes is the key of m_entries, so identical tasks share one kept
    // file.
    EVP_Digest(task.data(), task.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

std::string KeptFiles::NameOf(uint64_t number) { return std::to_string(number) + kSuffix; }

void KeptFiles::Log(const std::string& line) {
    if (m_options.log) m_options.log(line);
    else fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace testhub
