#pragma once
// What the folder scans share about the entries they walk.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A path to send must fit SrcFilePath of the task with its terminator, counted in
// bytes of the hub's code page.
constexpr long kSendPathFieldBytes = 128;
// The longest paths taken, in those bytes: one sent as it is, and one sent
// compressed (".bz2" is appended to it, 4 bytes more).
constexpr long kMaxPlainPathBytes = 126;
constexpr long kMaxCompressedPathBytes = 122;
// The largest file sent: the task's lengths are 32 bits and must stay positive.
constexpr int64_t kMaxSendFileSize = 2147483645;

// The entries of a folder in name order, so files are taken in the same order at
// every scan (Linux lists them in no particular order); none when it cannot be read.
std::vector<platform::DirEntry> SortedEntries(const std::string& folder);

// A ".ok" flag's name: the suffix matched ignoring case, as flag names always have
// been, and a name before it (".ok" alone marks nothing).
bool IsOkFlagName(const std::string& name);

// The path of the file a flag marks: the flag's path without its last three bytes,
// whatever their case.
std::string FlaggedFile(const std::string& flagPath);

// Only a regular file can be sent: opening a pipe to read it would wait for a
// writer for ever, and a device has no end. False after a log line.
bool IsSendableKind(const std::string& path);
