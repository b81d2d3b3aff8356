#pragma once
// The day logs: the system log and the log of successful transfers. One line per
// call, the file opened for appending and closed again each time, so other
// programs can read or move it at any moment.
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/CriticalSection.h"
#include "platform/WindowMessage.h"

// Level names indexed by level 0..5; a level above 5 has an empty name.
extern const char* const g_logLevelNames[6];
const char* LogLevelName(int level);

class CLogger {
public:
    CLogger() = default;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Points the logger at fileName inside the "log" folder beside the program
    // folder (created when missing).
    void SetFile(const std::string& fileName);
    void SetWriteTime(bool on) {
        std::lock_guard<platform::CriticalSection> guard(m_lock);
        m_writeTime = on;
    }
    std::string Path();

    // Returns 1 when the line was written, for level <= 0 and when not enabled;
    // 0 when no file is set, fmt is missing or the file cannot be opened. Lines of
    // level 2 and above also go to target (or the main window) as UM_LOG_LINE.
    // Text from outside goes in as an argument ("%s"), never as the format; the
    // control characters of every argument are escaped (FormatLogText), so no
    // outside text can start a record, while the format's own line breaks stay.
    int Log(platform::MessageTarget* target, int level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    int LogV(platform::MessageTarget* target, int level, const char* fmt, va_list args);
    // A line from a caller that may not wait (the exit's last word, while another
    // thread may be stuck in a write on a hung disk): written only when the lock is
    // free now and the file opens without waiting for a reader; not shown in the
    // window. 1 when written, 0 when not.
    int TryLog(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

private:
    // What a line starts with in the file (its time when asked for, its level's
    // name); m_lock held. timeText and levelName receive what the window shows.
    std::string Head(int level, char (&timeText)[32], const char*& levelName);

    platform::CriticalSection m_lock;
    std::string m_path;
    bool m_enabled = false;
    bool m_writeTime = false;
};

extern CLogger g_mainLog;   // the system log, "mirvo<yyyymmdd>.log"
extern CLogger g_fileLog;   // the successful transfers, "file<yyyymmdd>.txt"

// The part before the last '/' (or "" when there is none).
std::string ParentFolder(const std::string& path);
// The "log" folder: in the parent of the program folder.
std::string LogFolder();

// Shorthand for the system log without a target window.
#define LOG_MAIN(level, ...) g_mainLog.Log(nullptr, (level), __VA_ARGS__)
