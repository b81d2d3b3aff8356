#pragma once
// Files that the program finds on disk rather than makes itself are used only as
// what they claim to be: regular files. A FIFO of that name would hold the thread
// that opens or reads it for good, a device could be read without end (/dev/zero)
// or do something on being opened, and a directory reads as nothing. So the name
// is looked at first and whatever plainly is no regular file is never opened;
// what is opened is opened without waiting (O_NONBLOCK) and checked once more on
// the descriptor, as the name may have been replaced in between.
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace platform {

// What OpenRegularFile found under the name.
enum class FoundFile {
    kRegular,   // a regular file: opened
    kNone,      // nothing of that name, or no folder on its way
    kOther,     // a directory, FIFO, device or socket, or with O_NOFOLLOW a link
    kFailed,    // a regular file that could not be opened, or could not be looked at: errno says why
};

// Opens path with open(2)'s flags (O_CLOEXEC is added) only when it is a regular
// file; O_NOFOLLOW takes the name itself, a link included, as what is found.
// With O_CREAT a missing file is made with mode (O_EXCL: only a new one). The
// descriptor, blocking as usual, or -1 with found saying why; status, when given,
// receives what was seen of the name (the descriptor's own status when opened).
int OpenRegularFile(const std::string& path, int flags, FoundFile& found, struct stat* status = nullptr,
                    mode_t mode = 0666);

// What ReadRegularFile made of the file.
enum class FileRead {
    kRead,         // out holds the whole file
    kNone,         // nothing of that name
    kNotRegular,   // no regular file: not read
    kTooLarge,     // more than maxBytes: not read (or not beyond maxBytes)
    kFailed,       // could not be opened or read: errno says why
};

// The whole of a regular file of at most maxBytes, following links; anything else
// is not read. out is empty unless the result is kRead.
FileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out);

}  // namespace platform
