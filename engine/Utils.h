#pragma once
// The string, path and file functions the engine and the dialogs share. Local
// paths are POSIX paths ('/' separates); wire paths are converted at the boundary
// (platform/TextCodec.h).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

int TodayYmd();
int FileExists(const std::string& path);
// 64-bit size: a file of 4 GiB or more must not wrap past a size limit.
int StatFileSize(const std::string& path, int64_t& size);
int StatFileMTime(const std::string& path, time_t& mtime);
// caseSensitive 1 compares exactly, 0 ignores ASCII case.
std::string TrimSuffix(const std::string& s, const std::string& suffix, int caseSensitive);
// Milliseconds from b to a on the wrapping 32-bit tick count.
uint32_t TickDiff(uint32_t a, uint32_t b);

std::string JoinStringArray(const std::vector<std::string>& items);
// Pieces between commas, each trimmed; runs of commas give no piece, a blank
// piece gives an empty one. Re-entrant.
void SplitStringArray(const std::string& text, std::vector<std::string>& items);

std::string ExtractFileName(const std::string& path);
std::string ExtractFileDir(const std::string& path);
std::string ExtractFolderPath(const std::string& path);
// Index of the last '/' or '\\', or std::string::npos.
size_t FindLastSeparator(const std::string& path);
void SortStringArrayNoCase(std::vector<std::string>& items);

int MakeDirs(const std::string& path);
bool DeleteFileWithLog(const std::string& path, const std::string& description);
bool MakeOkFile(const std::string& path);
int SetFileTimeRetry(const std::string& path, time_t t);
time_t GetFileMTime(const std::string& path);
int GetCurTime();
