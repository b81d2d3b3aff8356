#include "engine/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "engine/LogFormat.h"
#include "engine/WindowMessages.h"
#include "platform/FileSystem.h"

const char* const g_logLevelNames[6] = {"调试", "信息", "信息", "警告", "错误", "主站提示"};

const char* LogLevelName(int level) { return (level >= 0 && level <= 5) ? g_logLevelNames[level] : ""; }

std::string ParentFolder(const std::string& path) {
    size_t pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string LogFolder() { return ParentFolder(platform::GetProgramDir()) + "/log"; }

void CLogger::SetFile(const std::string& fileName) {
    std::string folder = LogFolder();
    platform::CreateDirectories(folder);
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

int CLogger::LogV(platform::MessageTarget* target, int level, const char* fmt, va_list args) {
    if (level <= 0) return 1;
    std::lock_guard<platform::CriticalSection> guard(m_lock);
    if (m_path.empty()) return 0;
    if (!m_enabled) return 1;
    if (!fmt) return 0;

    char timeText[32];
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);
    const char* levelName = LogLevelName(level);

    // One record is one line, whatever a certificate, the hub or a file name put
    // into the arguments: their control characters are escaped, for every caller
    // at once. The format is the program's own: its line breaks stay.
    std::string message = FormatLogText(fmt, args);

    int result = 0;
    if (FILE* f = fopen(m_path.c_str(), "a")) {
        if (m_writeTime) fprintf(f, "%s : ", timeText);
        fprintf(f, " [%s] ", levelName);
        fputs(message.c_str(), f);
        fputc('\n', f);
        fclose(f);
        result = 1;
    }
    if (level >= 2) {
        platform::PostMessageTo(target, UM_LOG_LINE, 0, 0, LogLine{timeText, levelName, std::move(message)});
    }
    return result;
}
