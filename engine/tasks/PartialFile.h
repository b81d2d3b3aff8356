#pragma once
// Which task a receive's temporary file belongs to. The file is marked with the
// task's key when it is made, before any byte lands in it, and no write changes
// the mark: a partial file is known as its task's whatever moment the station
// stopped at, between a piece and its file time included. Where the file system
// keeps no marks, the file's modification time, which the receive sets to the
// task's after every piece, stands for the mark as it always did; a stop between
// a piece and its time then costs the resume, never the check.
//
// After a power cut: the mark is set on the new, empty file before the first
// write, so every journal transaction that gives the file bytes comes after the
// one that holds the mark, and a journalling file system (ext4, XFS, btrfs)
// recovers them in that order. A file with bytes and without the mark cannot
// come back; at worst the mark comes back alone on an empty file. A partial file
// of another task never carries this task's mark: it is deleted, and this task's
// file is a new one.
#include <cstdio>
#include <string>

#include "engine/tasks/FileTask.h"
#include "platform/FileSystem.h"

// True when the file at path (info: its status, the file existing) holds the
// start of the task's file: it carries the task's mark, or carries none and has
// the task's time.
bool IsPartialOf(const std::string& path, const platform::FileInfo& info, const FileTask& task);
// Marks the open file as the task's, before a byte of this transfer is written
// to it. False when the file system keeps no marks: the file's time has to do.
bool MarkPartial(std::FILE* file, const FileTask& task);
// A complete file loses the mark before it gets its final name: the received
// file carries nothing of the station's.
void UnmarkPartial(const std::string& path);
