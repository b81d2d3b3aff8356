#pragma once
// The name a file was made under is no hold on the file: whoever can write its
// folder can rename the file away and put a link or a file of their own under the
// name. So what the program does to a file it wrote and still holds open (its
// check, its time, its mark) is done through the descriptor, and only the step
// that has to go by name, giving the file its final name, is made while the name
// still leads to that very file, and checked once made.
#include <cstdio>
#include <string>

namespace platform {

// What RenameOpenFile did.
enum class OpenFileRename {
    kRenamed,      // the open file itself has the name to now
    kNotTheFile,   // from named no longer the open file alone (a link, another
                   // file, or the file had a second name): nothing of it was
                   // published; what took the name meanwhile was taken off to again
    kFailed,       // the rename failed: errno says why
};

// Renames from to to, replacing a file of that name, when from is the open file
// itself: a regular file, not a link, and the file's only name. After the rename
// to must be that file; a file or link put under from between the look and the
// rename is removed from to (the name, never what it leads to).
OpenFileRename RenameOpenFile(std::FILE* file, const std::string& from, const std::string& to);

// Whether name leads to the open file alone, as RenameOpenFile wants it: a
// regular file, not a link, and the file's only name.
bool IsOnlyNameOf(std::FILE* file, const std::string& name);

// Whether the open file still has a name in some folder, looked at through the
// descriptor alone. False with errno ENOENT once every name it had is gone (the
// file deleted, or its folder removed with it: writes go on into it unseen), or
// with the reason it could not be looked at.
bool OpenFileHasName(std::FILE* file);

}  // namespace platform
