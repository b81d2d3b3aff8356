/*
 * Helpers the folder scans share: a listing sorted by name, the ".ok" flag test and stripping, and
 * a regular-file check that logs a refusal.
 */
#include "engine/send/ScanEntries.h"

#include <algorithm>

#include "engine/Logger.h"
#include "platform/StringUtil.h"

std::vector<platform::DirEntry> SortedEntries(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    // Whatever a failed listing put into entries is dropped, so the result is empty.
    if (!platform::ListDirectory(folder, entries)) entries.clear();
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    return entries;
}

bool IsOkFlagName(const std::string& name) { return name.size() > 3 && platform::EndsWithNoCase(name, ".ok"); }

std::string FlaggedFile(const std::string& flagPath) {
    // A flag path of three bytes or fewer yields an empty path; "a.ok" yields "a".
    return flagPath.size() > 3 ? flagPath.substr(0, flagPath.size() - 3) : std::string();
}

bool IsSendableKind(const std::string& path) {
    if (platform::IsRegularFile(path)) return true;
    LOG_MAIN(3, "[%s]不是一个普通文件", path.c_str());
    return false;
}
