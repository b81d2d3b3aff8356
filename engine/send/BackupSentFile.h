#pragma once
// Backup of a file once it has been sent: copied or moved into the backup folder
// under a name that keeps when it was backed up, when it was last changed and
// where it came from:
//
//   <now %Y%m%d_%H%M%S>.<mtime %Y%m%d_%H%M%S>.<folder, '/' as '-' and ':' as '$'>-<name, '-' as "--">
//
// so /out/a-b.txt becomes 20240102_030405.20240101_100000.-out-a--b.txt.
#include <ctime>
#include <string>

// Mode 1 moves the file, any other mode copies it (replacing a backup of the same
// name). A missing backup folder is created. True when the backup was made;
// failures are logged at level 3, except a source that cannot be queried.
bool BackupSentFile(const std::string& path, int mode, const std::string& backupFolder, time_t now);

// The name the backup of path gets (without the folder).
std::string BackupFileName(const std::string& path, time_t modified, time_t now);
