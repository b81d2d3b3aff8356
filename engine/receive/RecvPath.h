#pragma once
// Where a received file goes: the names a file task brings from the hub, checked
// before they touch the disk, and the receive folder's path rule filled in for the
// task.
//
// The names are untrusted. A file name must be a plain name and a sub-folder a
// relative path of plain names, so that nothing the hub sends can place or replace
// a file outside the receive folder meant for it.
#include <ctime>
#include <string>

#include "engine/daytasks/FileTask.h"

struct CLinkUserInfo;

// The names an offered task brings, decoded from the hub's code page and in local
// form: the last part of SrcFilePath, and SubDir without trailing separators.
struct OfferedNames {
    std::string fileName;
    std::string subDir;   // '/'-separated; empty for a file directly in the folder
};

// Decodes and checks the task's names. False, with the reason in why (for the log),
// when a field is not terminated or does not decode, when the file name is empty,
// "." or "..", or when the sub-folder is absolute (a leading separator or a drive)
// or holds a "." or ".." part.
bool DecodeOfferedNames(const FileTask& task, OfferedNames& names, std::string& why);

// folder + "/" + subDir + "/" + fileName, each joint free of repeated trailing
// separators; an empty subDir adds nothing.
std::string JoinRecvPath(const std::string& folder, const std::string& subDir, const std::string& fileName);

// The folder with its trailing separators cut off.
std::string TrimTrailingSeparators(const std::string& folder);

// The date a contact's file is filed under: yesterday's when the contact forces
// the date, the local time of day (hhmm) is not past ForceHourMinPoint and
// yesterday is earlier than the task's date; else the task's date.
int ForcedRecvDate(const CLinkUserInfo& user, int taskDate, time_t now);

// The folder a receive rule gives the task's file: "<USERID>" is senderId and
// "<USERNAME>" the sender's short name (none for the hub, which has no record),
// and the date is the one the file is filed under: the contact's forced date for
// a file without a business type, else the task's own.
std::string RuleRecvFolder(const std::string& rule, const FileTask& task, const std::string& senderId,
                           const CLinkUserInfo* sender, time_t now);

// The decompressed file of a received ".bz2": path less its ".bz2". False when
// the path does not end in ".bz2" (case-sensitive) or its name is ".bz2" alone:
// then there is no such file to make.
bool DecompressedPath(const std::string& path, std::string& out);

// The temporary name a file is written under until it is complete and checked.
std::string RecvTempPath(const std::string& localPath);
