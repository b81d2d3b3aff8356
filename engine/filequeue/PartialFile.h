#pragma once
// Which version of a file a receive's temporary file holds the start of. The file
// is marked with the version's key when it is made, before any byte lands in it,
// and no write changes the mark: a partial file is known as that version's
// whatever moment the station stopped at, between a piece and its file time
// included. Where the file system keeps no marks, the file's modification time,
// which the receive sets to the task's after every piece, stands for the mark as
// it always did; a stop between a piece and its time then costs the resume, never
// the check.
//
// The key is what makes the bytes the same, not the task that asked for them: the
// sending station, the source's time, size and CRC32, and the length and form
// (plain or bzip2) of what travels. The same file offered again under a new task
// (queued again on a later day, under another task number) continues from the
// partial file; its date, number and paths say where and when it was queued, not
// what its bytes are. Whatever a mark lets through, a wrong start is never
// published: the whole file's CRC32 is checked first.
//
// After a power cut: the mark is set on the new, empty file before the first
// write, so every journal transaction that gives the file bytes comes after the
// one that holds the mark, and a journalling file system (ext4, XFS, btrfs)
// recovers them in that order. A file with bytes and without the mark cannot
// come back; at worst the mark comes back alone on an empty file.
//
// The receive folder may be shared with others, so what is found under the
// temporary name is used only when it is a regular file of the folder with no
// other name (no link is followed, a FIFO is never waited on). Anything else there
// is removed, the name itself and never what it leads to, and a new file made; so
// is a regular file the station may not write to (read-only), unless it carries
// this version's mark: then the task fails on it, the user's to settle.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/daytasks/FileTask.h"

// The task's temporary file at path, open for this transfer's writes: the partial
// file there continued when it holds the start of the task's file (its mark, or
// no mark and its time, and not longer than the task), else a new, empty one made
// in place of whatever was there. offset receives where the transfer starts. Null
// after the failure's one level-3 line, which names the file.
std::FILE* OpenPartialFile(const std::string& path, const FileTask& task, uint32_t& offset);
// True when the open regular file (status: its fstat) holds the start of the
// task's file: it carries the key of the task's version, or carries no mark and
// has the task's time.
bool IsPartialOf(std::FILE* file, const struct stat& status, const FileTask& task);
// Marks the open file as the task's version's, before a byte of this transfer is
// written to it. False when the file system keeps no marks: the file's time has to do.
bool MarkPartial(std::FILE* file, const FileTask& task);
// A received file loses the mark as it is given its final name: it carries
// nothing of the station's. Taken off the open file itself.
void UnmarkPartial(std::FILE* file);
