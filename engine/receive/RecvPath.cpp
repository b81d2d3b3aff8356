/*
 * Checks the file and sub-folder names a hub task offers, and builds the local receive paths from
 * them. DecodeOfferedNames decodes both fields, keeps only the last part of the source path as the
 * file name, and rejects a sub-folder that is absolute, has a drive letter or has a "." or ".."
 * part. JoinRecvPath and TrimTrailingSeparators then place those names under a receive folder.
 * RuleRecvFolder fills a folder rule with the sender and a date, and that date may be moved back
 * to yesterday by ForcedRecvDate.
 */
#include "engine/receive/RecvPath.h"

#include <cstring>

#include "engine/config/LinkUserInfo.h"
#include "engine/config/PathRules.h"
#include "platform/TextCodec.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A field must hold its terminating zero and decode in full: a name cut at the
// field's end or with bytes the code page does not know is not the name sent.
bool DecodeField(const char* field, size_t size, std::string& out) {
    return std::memchr(field, 0, size) != nullptr && platform::DecodeHubField(field, size, out);
}

bool IsDotName(const std::string& part) { return part == "." || part == ".."; }

// Splits at the separators of either kind (the text is UTF-8 by now, so a
// backslash is never the trail byte of a double-byte character).
bool CheckRelativeParts(const std::string& path, std::string& local, std::string& why) {
    local.clear();
    std::string part;
    // The loop runs one step past the end so the last part is checked and appended. Separators of
    // both kinds come out as '/', so "x\\y" gives "x/y".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) {
            part += path[i];
            continue;
        }
        if (IsDotName(part)) {
            why = "子目录含有[" + part + "]";
            return false;
        }
        local += part;
        if (i < path.size()) local += '/';
        part.clear();
    }
    return true;
}

}  // namespace

bool DecodeOfferedNames(const FileTask& task, OfferedNames& names, std::string& why) {
    names = OfferedNames();
    std::string src;
    std::string sub;
    if (!DecodeField(task.SrcFilePath, sizeof task.SrcFilePath, src)) {
        why = "文件路径无法解码";
        return false;
    }
    if (!DecodeField(task.SubDir, sizeof task.SubDir, sub)) {
        why = "子目录无法解码";
        return false;
    }
    // Either separator ends the folder part, so "C:\\out\\a.txt" and "out/a.txt" both give
    // "a.txt".
    const size_t cut = src.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? src : src.substr(cut + 1);
    if (name.empty() || IsDotName(name)) {
        why = "文件名[" + name + "]不是一个文件名";
        return false;
    }
    // Trailing separators go first, so "sub\\" is checked and stored as "sub".
    std::string trimmed = TrimTrailingSeparators(sub);
    if (!trimmed.empty() && IsSeparator(trimmed[0])) {
        why = "子目录是绝对路径";
        return false;
    }
    // A second character of ':' after a letter, as in "C:x", is a drive-relative path.
    if (trimmed.size() >= 2 && trimmed[1] == ':' &&
        ((trimmed[0] >= 'A' && trimmed[0] <= 'Z') || (trimmed[0] >= 'a' && trimmed[0] <= 'z'))) {
        why = "子目录带有盘符";
        return false;
    }
    if (!CheckRelativeParts(trimmed, names.subDir, why)) return false;
    names.fileName = name;
    return true;
}

std::string TrimTrailingSeparators(const std::string& folder) {
    size_t end = folder.size();
    while (end > 0 && IsSeparator(folder[end - 1])) --end;
    return folder.substr(0, end);
}

std::string JoinRecvPath(const std::string& folder, const std::string& subDir, const std::string& fileName) {
    std::string path = TrimTrailingSeparators(folder);
    const std::string sub = TrimTrailingSeparators(subDir);
    if (!sub.empty()) path += "/" + sub;
    return path + "/" + fileName;
}

int ForcedRecvDate(const CLinkUserInfo& user, int taskDate, time_t now) {
    if (!user.ForceDate) return taskDate;
    struct tm local {};
    localtime_r(&now, &local);
    // The time of day is hhmm. With ForceHourMinPoint 830, 08:15 gives 815, which is not past 830,
    // so the date may go back. At 09:00, 900 is past it and the task's own date stays.
    if (local.tm_hour * 100 + local.tm_min > user.ForceHourMinPoint) return taskDate;
    const time_t dayBefore = now - 86400;
    struct tm y {};
    localtime_r(&dayBefore, &y);
    // Yesterday as yyyymmdd, so 1 January 2024 gives 20240101, which can be compared with taskDate
    // directly.
    const int yesterday = (y.tm_year + 1900) * 10000 + (y.tm_mon + 1) * 100 + y.tm_mday;
    return yesterday < taskDate ? yesterday : taskDate;
}

std::string RuleRecvFolder(const std::string& rule, const FileTask& task, const std::string& senderId,
                           const CLinkUserInfo* sender, time_t now) {
    // The forced date applies only when a sender record exists and the task has no business type.
    const int date = sender && task.GetType().empty() ? ForcedRecvDate(*sender, task.Date, now) : task.Date;
    return ExpandDateWildcards(
        ExpandUserWildcards(rule, senderId, sender ? sender->UserName : std::string(), std::string()), date, now);
}

bool DecompressedPath(const std::string& path, std::string& out) {
    static const std::string kSuffix = ".bz2";
    const size_t cut = path.find_last_of('/');
    // Only the part after the last '/' is measured, so "/in/.bz2" has a name length of 4 and is
    // refused.
    const size_t nameLength = cut == std::string::npos ? path.size() : path.size() - cut - 1;
    // A file named just ".bz2" would decompress onto its own folder.
    if (nameLength <= kSuffix.size() || path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        out.clear();
        return false;
    }
    // "/in/a.txt.bz2" gives "/in/a.txt".
    out = path.substr(0, path.size() - kSuffix.size());
    return true;
}

std::string RecvTempPath(const std::string& localPath) { return localPath + ".kve!"; }
