/*
 * Deletes files the system leaves behind. DeleteExpiredLogs checks its settings and the program
 * folder. It then hands SweepFolder the log folder with a filter that takes every name, and the
 * program folder twice, once per prefix, with IsTaskDatabaseName. SweepFolder logs and skips
 * sub-folders, and deletes each matching file older than saveLogDay whole days, logging success or
 * failure. DeleteHubTempFiles deletes the hub's ".ok" files whatever their age.
 */
#include "engine/config/FileCleanup.h"

#include <vector>

#include "engine/Logger.h"
#include "engine/Utils.h"
#include "platform/FileSystem.h"
#include "platform/StringUtil.h"

namespace {

bool AllDigits(const std::string& s, size_t from, size_t count) {
    // A string too short is false, so callers can test a fixed-width field without checking the
    // length first.
    if (s.size() < from + count) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The texts of one sweep: the log folder has its own wording.
struct SweepTexts {
    const char* isFolder;
    const char* deleteFailed;
};
constexpr SweepTexts kLogSweep{"删除日志文件时,[%s]是一个目录", "删除日志文件[%s]失败，请手工删除"};
constexpr SweepTexts kDatabaseSweep{"删除过期日志文件时,[%s]是一个目录", "删除过期日志文件[%s]失败，请手工删除"};

template <class Match>
void SweepFolder(const std::string& folder, Match matches, const SweepTexts& texts, int saveLogDay, time_t now) {
    std::vector<platform::DirEntry> entries;
    // A folder that cannot be listed is skipped without a log line.
    if (!platform::ListDirectory(folder, entries)) return;
    for (const auto& e : entries) {
        if (!matches(e.name)) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        if (e.directory) {
            LOG_MAIN(3, texts.isFolder, path.c_str());
            continue;
        }
        // Whole days, rounded towards zero; a file dated in the future is young.
        const long long ageDays = (static_cast<long long>(now) - e.mtime) / 86400;
        // An age equal to saveLogDay is kept. With saveLogDay 7, an age of 7 days 23 hours gives 7
        // and stays, while 8 days gives 8 and goes.
        if (ageDays <= saveLogDay) continue;
        if (platform::DeleteFileAt(path)) LOG_MAIN(1, "删除日志文件[%s]成功", path.c_str());
        else LOG_MAIN(3, texts.deleteFailed, path.c_str());
    }
}

}  // namespace

bool IsTaskDatabaseName(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0 || !AllDigits(name, prefix.size(), 8)) return false;
    const size_t rest = prefix.size() + 8;
    if (name.size() == rest) return true;
    // For "recv20240131.bak143005-1" with prefix "recv", rest is 12, ".bak" sits at 12, digits at
    // 16..21 and counter is 22. Length 24 passes, name[22] is '-' and index 23 is a digit, so
    // true. "recv20240131.bak143005-" fails because a bare '-' needs a digit after it.
    if (name.size() < rest + 10 || name.compare(rest, 4, ".bak") != 0 || !AllDigits(name, rest + 4, 6)) return false;
    // A second backup within the same second carries a counter: ".bak143005-1".
    const size_t counter = rest + 10;
    return name.size() == counter ||
           (name.size() > counter + 1 && name[counter] == '-' && AllDigits(name, counter + 1, name.size() - counter - 1));
}

bool DeleteExpiredLogs(const FolderLayout& layout, int isDealLog, int saveLogDay, time_t now) {
    if (!isDealLog) {
        LOG_MAIN(1, "没有配置删除过期日志选项");
        return false;
    }
    if (saveLogDay < kMinSaveLogDay || saveLogDay > kMaxSaveLogDay) {
        LOG_MAIN(3, "配置的保存日志天数有误,应介于7至365之间");
        return false;
    }
    if (layout.ProgramDir().empty()) {
        LOG_MAIN(3, "删除过期日志文件时,无法取得日志相关路径信息");
        return false;
    }
    SweepFolder(layout.LogDir(), [](const std::string&) { return true; }, kLogSweep, saveLogDay, now);
    // The prefixes are swept one after the other, each listing the program folder again.
    for (const char* prefix : {"recv", "send"}) {
        SweepFolder(layout.ProgramDir(), [prefix](const std::string& n) { return IsTaskDatabaseName(n, prefix); },
                    kDatabaseSweep, saveLogDay, now);
    }
    LOG_MAIN(1, "删除过期日志结束");
    return true;
}

bool DeleteHubTempFiles(const FolderLayout& layout) {
    const std::string hub = layout.HubDir();
    MakeDirs(hub);
    std::vector<platform::DirEntry> entries;
    // The return value is ignored: a folder that cannot be listed leaves entries empty, and
    // nothing is deleted.
    platform::ListDirectory(hub, entries);
    for (const auto& e : entries) {
        if (!platform::EndsWithNoCase(e.name, ".ok")) continue;
        const std::string path = platform::JoinPath(hub, e.name);
        if (platform::DeleteFileAt(path)) LOG_MAIN(1, "成功删除Hub目录下的临时文件[%s]", path.c_str());
        else LOG_MAIN(1, "删除临时文件[%s]失败，请手工删除", path.c_str());
    }
    return true;
}
