#pragma once
// A send-folder scan on real folders: an engine object with a station id, today's
// send task database, both on a clock the test sets, a driven tick count, and the
// system log in a file the test reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"
#include "support/TestSupport.h"
#include "tests/engine/FixedTimeZone.h"
#include "tests/engine/MainLogCapture.h"

namespace scan_test {

inline std::atomic<time_t> g_now{0};
inline time_t FakeNow() { return g_now.load(); }

// A UTC moment (the tests run with local time = UTC).
inline time_t At(int y, int mo, int d, int h, int mi, int s = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

inline uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

using testing_support::WaitUntil;

class ScanTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStartTick = 100000000;

    UtcTimeZone utc;
    MainLogCapture log;
    CTransferContext context;
    std::string out;   // where the tests' send folders lie

    void SetUp() override {
        g_now = At(2024, 3, 15, 12, 0);
        platform::DriveTickCount(kStartTick);
        context.SetProgramDir(log.Home().ProgramDir());
        context.SetClock(&FakeNow);
        context.m_config.USERID = "k0001";
        g_sendTasks.SetClock(&FakeNow);
        ASSERT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        out = log.Home().Root() + "/out";
    }

    void TearDown() override {
        platform::ReleaseTickCount();
        g_sendTasks.SetClock(nullptr);
    }

    // A contact as the configuration reader leaves it.
    CLinkUserInfo& AddContact(const std::string& id, const std::string& sendPath) {
        CLinkUserInfo u;
        u.UserID = id;
        u.UserName = "名" + id;
        u.SendPath = sendPath;
        u.LastTimerScan = g_now - 60;
        context.m_linkUsers.push_back(u);
        context.m_linkUserMap.clear();
        for (auto& user : context.m_linkUsers) context.m_linkUserMap[user.UserID] = &user;
        return context.m_linkUsers.back();
    }

    static std::string Write(const std::string& path, const std::string& content = "data") {
        platform::CreateDirectories(path.substr(0, path.rfind('/')));
        testing_support::WriteFile(path, content);
        return path;
    }
    // The flag of a file, written after it (so it is not older).
    static std::string Flag(const std::string& file) { return Write(file + ".ok", ""); }
    static bool Exists(const std::string& path) { return platform::PathExists(path); }

    static std::vector<FileTaskRecord> Tasks() {
        std::vector<FileTaskRecord> all;
        for (int i = 0; i < g_sendTasks.GetSize(); ++i) {
            FileTaskRecord r;
            EXPECT_EQ(g_sendTasks.GetAt(i, r), 0);
            all.push_back(r);
        }
        return all;
    }
    static std::vector<std::string> TaskPaths() {
        std::vector<std::string> paths;
        for (const auto& r : Tasks()) paths.push_back(r.FileTask.GetSrcFilePath());
        return paths;
    }
    static std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
};

// A CRC calculator whose reads the test scripts.
class ScriptedCrc : public FileCrc32 {
public:
    static constexpr long kRealRead = -2;
    // Given the number of the read (0, 1, ...), what that read returns; kRealRead
    // reads the file.
    std::function<long(int)> script;

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        long r = script ? script(m_reads++) : kRealRead;
        return r == kRealRead ? FileCrc32::ReadChunk(fd, buffer, size) : r;
    }

private:
    int m_reads = 0;
};

}  // namespace scan_test
