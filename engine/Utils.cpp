/*
 * Standalone helpers for the engine, with no shared state: today's date as yyyymmdd, a file's
 * existence, size and time read by stat, path splitting, comma lists, case-free sorting, and
 * folder creation. It also deletes files and makes ".ok" flags, writing a log line when either
 * fails, and sets a file's time with retries. The stat readers return -1 for an empty path or a
 * failed stat.
 */
#include "engine/Utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/Logger.h"
#include "platform/FileSystem.h"
#include "platform/StringUtil.h"

// Reads the system clock and local time zone, not the engine's Now(). tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1 before packing year, month and day as decimal digits.
int TodayYmd() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int FileExists(const std::string& path) { return platform::PathExists(path) ? 1 : 0; }

// On failure size is set to 0, whereas StatFileMTime leaves its mtime untouched.
int StatFileSize(const std::string& path, int64_t& size) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        size = 0;
        return -1;
    }
    size = static_cast<int64_t>(st.st_size);
    return 0;
}

int StatFileMTime(const std::string& path, time_t& mtime) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    mtime = st.st_mtime;
    return 0;
}

// Only the last suffix.size() characters are compared: TrimSuffix("a.BZ2", ".bz2", 0) gives "a",
// while a nonzero caseSensitive returns "a.BZ2" as it was.
std::string TrimSuffix(const std::string& s, const std::string& suffix, int caseSensitive) {
    if (suffix.empty() || s.size() < suffix.size()) return s;
    std::string tail = s.substr(s.size() - suffix.size());
    bool match = caseSensitive ? tail == suffix : platform::EqualsNoCase(tail, suffix);
    return match ? s.substr(0, s.size() - suffix.size()) : s;
}

// Unsigned subtraction is exact across the wrap: 5 - 0xFFFFFFF0 is 21.
uint32_t TickDiff(uint32_t a, uint32_t b) { return a - b; }

std::string JoinStringArray(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out;
}

// An empty piece between adjacent commas is skipped before trimming, so "a,,b" gives two items,
// but a piece of blanks only is kept as an empty string.
void SplitStringArray(const std::string& text, std::vector<std::string>& items) {
    items.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > pos) items.push_back(platform::Trim(std::string_view(text).substr(pos, end - pos)));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
}

std::string ExtractFileName(const std::string& path) {
    size_t pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExtractFileDir(const std::string& path) {
    size_t pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Unlike the two above, which split at '/' alone, this prefers the last '\\' even when a '/'
// follows it: "a/b\\c/d" gives "a/b".
std::string ExtractFolderPath(const std::string& path) {
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos) pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

size_t FindLastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// stable_sort keeps names that differ only in case in their input order.
void SortStringArrayNoCase(std::vector<std::string>& items) {
    std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return platform::ToLowerAscii(a) < platform::ToLowerAscii(b);
    });
}

// One trailing separator is dropped unless the path is a single character; an empty path counts as
// success.
int MakeDirs(const std::string& path) {
    if (path.empty()) return 0;
    std::string p = path;
    if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return platform::CreateDirectories(p) ? 0 : -1;
}

bool DeleteFileWithLog(const std::string& path, const std::string& description) {
    if (platform::DeleteFileAt(path)) return true;
    LOG_MAIN(3, "删除[%s][%s]失败，请手工删除之,错误码[%d]", description.c_str(), path.c_str(), errno);
    return false;
}

// Mode "a" creates a missing flag and leaves an existing flag's contents as they are.
bool MakeOkFile(const std::string& path) {
    std::string flag = path + ".ok";
    if (FILE* f = fopen(flag.c_str(), "a")) {
        fclose(f);
        return true;
    }
    LOG_MAIN(3, "生成ok标志文件[%s]出错", flag.c_str());
    return false;
}

namespace {

// The attempts of SetFileTimeRetry on a file that was there: 0, or the system's
// error number of the last failed call (EPERM when none failed and the time still
// would not stay).
int RetryFileTime(const std::string& path, time_t t) {
    int error = EPERM;
    // A failed set still goes on to the stat, and a stored time within 5 seconds either side of t
    // counts as set.
    for (int attempt = 0; attempt < 10; ++attempt) {
        time_t mtime = 0;
        if (!platform::SetFileTimes(path, t, t)) {
            error = platform::FailedCallError();
            LOG_MAIN(1, "第[%d]次,修改文件[%s]文件时间失败", attempt, path.c_str());
        }
        if (StatFileMTime(path, mtime) != 0) {
            error = platform::FailedCallError();
            LOG_MAIN(1, "第[%d]次,更改文件时间时,文件[%s]不存在", attempt, path.c_str());
        } else if (mtime >= t - 5 && mtime <= t + 5) {
            return 0;
        }
        LOG_MAIN(1, "第[%d]次,重置文件的修改时间[%s]失败", attempt, path.c_str());
    }
    return error;
}

}  // namespace

// A file missing from the start gets one level-3 line and -1 without any retry; the error number
// from RetryFileTime is folded into -1.
int SetFileTimeRetry(const std::string& path, time_t t) {
    time_t mtime = 0;
    if (StatFileMTime(path, mtime) != 0) {
        LOG_MAIN(3, "更新文件时间,但文件不存在[%s]", path.c_str());
        return -1;
    }
    return RetryFileTime(path, t) == 0 ? 0 : -1;
}

// A missing file gives -1 after a level-0 line.
time_t GetFileMTime(const std::string& path) {
    time_t mtime = 0;
    if (StatFileMTime(path, mtime) != 0) {
        LOG_MAIN(0, "文件不存在[%s]", path.c_str());
        return -1;
    }
    return mtime;
}

int GetCurTime() { return static_cast<int>(time(nullptr)); }
