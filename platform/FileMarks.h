#pragma once
// Short named marks kept with a file rather than in it: extended attributes of the
// user namespace. A mark survives writes, renames and a restart of the program,
// and no write of the file's bytes changes it. File systems without extended
// attributes (some network and removable ones) keep no marks: setting one fails
// and reading finds none, so a caller treats a mark as a help it may not have.
#include <cstdio>
#include <string>

namespace platform {

// Sets the mark name of the open file to value, replacing an older one. False
// when the file system keeps no marks or refuses this one.
bool SetFileMark(std::FILE* file, const std::string& name, const std::string& value);
// The value of the mark name of the open file; false when it has none. Read from
// the file itself, not from whatever its name leads to now.
bool GetFileMark(std::FILE* file, const std::string& name, std::string& value);
// Removes the mark of the open file, whatever its name leads to now; true when
// the file carries it no more.
bool RemoveFileMark(std::FILE* file, const std::string& name);

}  // namespace platform
