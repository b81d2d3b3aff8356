#include "platform/OpenWriters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

WriterState FindOpenWriter(const std::string& path) {
    // Non-blocking: an open must not wait for another holder's lease to be broken.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return WriterState::Unknown;
    // While we hold the lease, a writer opening the file makes the kernel signal us;
    // its default signal, SIGIO, would end the process, SIGURG is ignored by default.
    ::fcntl(fd, F_SETSIG, SIGURG);
    WriterState state = WriterState::Unknown;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        state = WriterState::None;
    } else if (errno == EAGAIN) {
        state = WriterState::Open;
    }
    ::close(fd);
    return state;
}

}  // namespace platform
