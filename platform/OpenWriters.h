#pragma once
// Whether a file is still held open for writing by some process. On Windows a
// reader that denies write sharing cannot open such a file, and the send-folder
// scan relies on that to leave a file alone while its writer is at work. Linux has
// no share modes; a read lease, which the kernel grants only while no descriptor of
// the file is open for writing, tells the same thing.
#include <string>

namespace platform {

enum class WriterState {
    None,      // nobody holds the file open for writing
    Open,      // a process (this one included) holds it open for writing
    Unknown,   // cannot tell: no lease on this file system, not our file, ...
};

WriterState FindOpenWriter(const std::string& path);

}  // namespace platform
