/*
 * Writes one record per call to the logger's current file. LogV builds a head (the time when asked
 * for, and the level name) and the escaped message under the logger's lock, appends them with a
 * newline, and posts levels 2 and above to a window as UM_LOG_LINE. TryLog never waits: it gives
 * up when the lock is busy and writes with a raw non-blocking open. SetFile must come first, since
 * both writers return 0 while the path is empty.
 */
#include "engine/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "engine/LogFormat.h"
#include "engine/WindowMessages.h"
#include "platform/FileSystem.h"

const char* const g_logLevelNames[6] = {"调试", "信息", "信息", "警告", "错误", "主站提示"};

// Levels 1 and 2 share one name; a negative level, or one above 5, gets an empty name.
const char* LogLevelName(int level) { return (level >= 0 && level <= 5) ? g_logLevelNames[level] : ""; }

std::string ParentFolder(const std::string& path) {
    // Example: "/opt/app/bin" gives "/opt/app". A path with no '/' gives "", so LogFolder then
    // becomes "/log".
    size_t pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string LogFolder() { return ParentFolder(platform::GetProgramDir()) + "/log"; }

void CLogger::SetFile(const std::string& fileName) {
    std::string folder = LogFolder();
    platform::CreateDirectories(folder);
    // The folder is created before the lock is taken, so writers on this logger do not wait on
    // that disk work.
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    m_enabled = true;
    m_path = folder + "/" + fileName;
}

std::string CLogger::Path() {
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    return m_path;
}

int CLogger::Log(platform::MessageTarget* target, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = LogV(target, level, fmt, args);
    va_end(args);
    return r;
}

std::string CLogger::Head(int level, char (&timeText)[32], const char*& levelName) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);
    levelName = LogLevelName(level);
    std::string record;
    if (m_writeTime) record += std::string(timeText) + " : ";
    record += std::string(" [") + levelName + "] ";
    return record;
}

int CLogger::LogV(platform::MessageTarget* target, int level, const char* fmt, va_list args) {
    // The checks run in this order. A level of 0 or below counts as done without taking the lock.
    // An empty path reports 0 before the enabled flag is looked at, and a null format reports 0.
    if (level <= 0) return 1;
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_path.empty()) return 0;
    if (!m_enabled) return 1;
    if (!fmt) return 0;

    char timeText[32];
    const char* levelName = nullptr;
    const std::string head = Head(level, timeText, levelName);
    // One record is one line, whatever a certificate, the hub or a file name put
    // into the arguments: their control characters are escaped, for every caller
    // at once. The format is the program's own: its line breaks stay.
    std::string message = FormatLogText(fmt, args);

    int result = 0;
    // The file is opened and closed again for each record. When it cannot be opened, the line
    // still goes to the window, but 0 is returned.
    if (FILE* f = fopen(m_path.c_str(), "a")) {
        fputs(head.c_str(), f);
        fputs(message.c_str(), f);
        fputc('\n', f);
        fclose(f);
        result = 1;
    }
    // Levels 0 and 1 go only to the file. The window gets the timeText and levelName that Head
    // filled, whether or not the file write succeeded.
    if (level >= 2) {
        platform::PostMessageTo(target, UM_LOG_LINE, 0, 0, LogLine{timeText, levelName, std::move(message)});
    }
    return result;
}

int CLogger::TryLog(int level, const char* fmt, ...) {
    // With try_to_lock, a lock held by another thread (perhaps inside a write) drops the line with
    // 0 instead of waiting.
    std::unique_lock<platform::CriticalSection> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock() || level <= 0 || !m_enabled || m_path.empty() || !fmt) return 0;
    va_list args;
    va_start(args, fmt);
    char timeText[32];
    const char* levelName = nullptr;
    const std::string line = Head(level, timeText, levelName) + FormatLogText(fmt, args) + "\n";
    va_end(args);
    // O_NONBLOCK: a FIFO with no reader refuses the open rather than wait for one.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    // Only a write of the whole line counts as 1; a short write returns 0.
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return whole ? 1 : 0;
}
