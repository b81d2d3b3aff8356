#pragma once
// The files a hub keeps after their delivery, for a receiver that asks for one
// again (its status 1): on disk, one file each in a folder, so that what the hub
// keeps over a day costs its memory a few dozen bytes a file. Each file on disk
// is the task's 473 bytes followed by the file's bytes, and is read back only
// after checking that it is what was written there.
//
// The folder's files are bounded in bytes: beyond the bound the oldest go first,
// each with a line. Files of its naming that an earlier hub left in the folder go
// when it starts; its own go when it ends.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "hub/FileBytes.h"

namespace testhub {

class KeptFiles {
public:
    struct Options {
        // Made when missing; empty: a temporary folder of its own, removed with it.
        std::string folder;
        // Bytes of the files on disk, tasks included.
        uint64_t maxBytes = 1ull << 30;
        // Where its lines go; null: standard error.
        std::function<void(const std::string&)> log;
    };

    explicit KeptFiles(Options options);
    ~KeptFiles();
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;

    // Writes a complete file under its task (nothing when that task's file is kept
    // already). False, with a line, when it is not kept: no folder, larger than the
    // bound, or the write failed.
    bool Keep(const Bytes& task, const FileBytes& bytes);
    // The size of the file kept under the task, if one is.
    std::optional<size_t> SizeOf(const Bytes& task);
    // Reads the file kept under the task into out, whose length is its size. False
    // when none is kept, or when what is on disk is not what was written there: it
    // is then dropped, with a line.
    bool Load(const Bytes& task, FileBytes& out);

    size_t Count();
    uint64_t DiskBytes();
    const std::string& Folder() const { return m_folder; }

private:
    using Digest = std::array<uint8_t, 32>;
    struct Entry {
        uint64_t number;   // its name, and its age: the lower, the older
        uint64_t diskBytes;
    };

    static Digest DigestOf(const Bytes& task);
    static std::string NameOf(uint64_t number);
    bool OpenFolder();
    void RemoveLeftovers();
    bool WriteFile(const std::string& name, const Bytes& task, const FileBytes& bytes);
    bool ReadFile(const std::string& name, const Bytes& task, FileBytes& out);
    // The file leaves the folder, with a line that says why and names its task
    // (task: null, the one written at its head); m_lock not held.
    void Remove(uint64_t number, const std::string& why, const Bytes* task = nullptr);
    void Log(const std::string& line);

    Options m_options;
    std::string m_folder;   // empty: nothing is kept
    bool m_ownFolder = false;
    int m_folderFd = -1;

    std::mutex m_lock;   // everything below
    std::map<Digest, Entry> m_entries;
    std::map<uint64_t, Digest> m_byAge;
    uint64_t m_diskBytes = 0;
    uint64_t m_nextNumber = 1;
};

}  // namespace testhub
