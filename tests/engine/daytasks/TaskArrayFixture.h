#pragma once
// A day task database in a temporary program folder, with a clock the test
// moves, a recording main window and the system log in a file of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "support/TestSupport.h"

namespace task_test {

inline time_t g_now = 0;
inline time_t FakeNow() { return g_now; }

// Noon of today, so whole-day arithmetic is safe from daylight-saving shifts.
inline time_t TodayNoon() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

inline int Ymd(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

inline std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

class TaskArrayTest : public ::testing::Test {
protected:
    testing_support::ProgramHome home;
    testing_support::RecordingTarget window{true};

    void SetUp() override {
        g_mainLog.SetFile("test.log");
        g_now = TodayNoon();
    }

    // A database on the fake clock; several may exist at once, as two processes.
    std::unique_ptr<TaskArray> Open(int mode, int expectInit = 0) {
        auto db = std::make_unique<TaskArray>();
        db->SetClock(&FakeNow);
        EXPECT_EQ(db->Init(mode), expectInit);
        return db;
    }

    std::string FileOf(int mode, time_t day) const {
        return home.ProgramDir() + (mode == 2 ? "/recv" : "/send") + std::to_string(Ymd(day));
    }
    std::string TodayFile(int mode) const { return FileOf(mode, g_now); }

    static FileTaskRecord MakeTask(int n, int direction = TaskDirSend) {
        FileTaskRecord r;
        r.Direction = static_cast<uint8_t>(direction);
        r.FileTask.Date = Ymd(g_now);
        EXPECT_TRUE(r.FileTask.SetSrcId(direction == TaskDirSend ? "STA001" : "STA009"));
        EXPECT_TRUE(r.FileTask.SetDestId(direction == TaskDirSend ? "STA009" : "STA001"));
        EXPECT_TRUE(r.FileTask.SetSrcFilePath("/发送/报表" + std::to_string(n) + ".txt"));
        EXPECT_TRUE(r.FileTask.SetType("日报"));
        r.FileTask.Length = r.FileTask.FileSize = 1000 + static_cast<uint32_t>(n);
        r.FileTask.time = 1700000000 + n;
        r.FileTask.Crc32 = 0x1000u * static_cast<uint32_t>(n);
        r.StateTime = r.CreateTime = static_cast<int32_t>(g_now);
        return r;
    }

    // The records as the database holds them, in file order.
    static std::vector<FileTaskRecord> All(TaskArray& db) {
        std::vector<FileTaskRecord> out;
        for (int i = 0; i < db.GetSize(); ++i) {
            FileTaskRecord r;
            EXPECT_EQ(db.GetAt(i, r), 0);
            out.push_back(r);
        }
        return out;
    }

    // The record stored in slot i of a database file.
    static FileTaskRecord Stored(const std::string& path, int i) {
        std::string data = testing_support::ReadFile(path);
        FileTaskRecord r;
        size_t off = 8 + static_cast<size_t>(i) * 652;
        EXPECT_GE(data.size(), off + 652) << path;
        if (data.size() >= off + 652) std::memcpy(static_cast<void*>(&r), data.data() + off, 652);
        return r;
    }

    static int32_t HeaderField(const std::string& path, int which) {
        std::string data = testing_support::ReadFile(path);
        int32_t v = 0;
        if (data.size() >= 8) std::memcpy(&v, data.data() + 4 * which, 4);
        return v;
    }

    std::vector<std::string> LogLines() { return testing_support::ReadLines(g_mainLog.Path()); }
    bool Logged(const std::string& text) {
        for (const auto& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void ClearLog() { testing_support::WriteFile(g_mainLog.Path(), ""); }
};

}  // namespace task_test
