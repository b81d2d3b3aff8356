#include "platform/ProcessRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

namespace {

constexpr const char* kOwnProgram = "/proc/self/exe";

// The arguments as the kernel received them, each ended by a zero byte. Qt takes
// its own options out of argv, but only by moving pointers: the strings the kernel
// shows here stay as they were given.
std::vector<std::string> OriginalArguments() {
    std::string text;
    ReadWholeFile("/proc/self/cmdline", text);   // unreadable: the program alone (below)
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') continue;
        args.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) args.push_back(text.substr(start));
    if (args.empty()) args.push_back(kOwnProgram);
    return args;
}

void SetCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void MarkDescriptorsCloseOnExec() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        const long limit = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) SetCloseOnExec(fd);
        return;
    }
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own) continue;
        SetCloseOnExec(static_cast<int>(fd));
    }
    closedir(dir);
}

}  // namespace

void RestartInPlace() {
    std::vector<std::string> args = OriginalArguments();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Buffered output of this run would otherwise be lost with its image.
    std::fflush(nullptr);
    MarkDescriptorsCloseOnExec();
    execv(kOwnProgram, argv.data());
}

}  // namespace platform
