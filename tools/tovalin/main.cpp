// tovalin: creates, for each path given, an empty flag file named as the path with
// ".ok" appended, so that a send folder in the interval mode picks the file up.
// No options; nothing is printed; the exit code is always 0.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = std::string(argv[i]) + ".ok";
        // Always created anew: an existing flag is truncated to 0 bytes. A flag that
        // cannot be created (missing folder, no right to write) is skipped.
        int fd = ::open(flag.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return 0;
}
