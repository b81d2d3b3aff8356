// Expired logs and task databases, and the hub folder's flags, on real files.
#include <gtest/gtest.h>

#include "engine/config/FileCleanup.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"

using testing_support::WriteFile;

namespace {
// A fixed current time used both to age the files and as the cleanup's clock, so day boundaries do
// not depend on the real date.
constexpr time_t kNow = 1700000000;
constexpr time_t kDay = 86400;

// Writes a one-byte file and sets both of its times to kNow minus age, so a negative age dates it
// in the future.
std::string AgedFile(const std::string& folder, const std::string& name, time_t age) {
    std::string path = folder + "/" + name;
    WriteFile(path, "x");
    platform::SetFileTimes(path, kNow - age, kNow - age);
    return path;
}
}  // namespace

// A task database name is the prefix and eight digits, optionally followed by ".bak" with six
// digits, which may take "-" and one or more digits. Anything else fails, an upper-case prefix or
// the other prefix included.
TEST(TaskDatabaseName, OnlyTheNamesTheDatabasesTake) {
    struct Case {
        const char* name;
        bool matches;
    } const cases[] = {
        {"send20240131", true},
        {"send20240131.bak143005", true},
        {"send2024013", false},
        {"send20240131.txt", false},
        {"send20240131.bak1430", false},
        {"send20240131.bak143005-1", true},   // a second backup within the same second
        {"send20240131.bak143005-12", true},
        {"send20240131.bak143005-", false},
        {"send20240131.bak143005-1a", false},
        {"send20240131.bak143005.1", false},
        {"sendmail", false},
        {"send.sh", false},
        {"SEND20240131", false},
        {"recv20240131", false},   // asked for "send"
    };
    for (const auto& c : cases) EXPECT_EQ(IsTaskDatabaseName(c.name, "send"), c.matches) << c.name;
    EXPECT_TRUE(IsTaskDatabaseName("recv20240131.bak000000", "recv"));
}

TEST(DeleteExpiredLogs, KeepsFilesUpToTheBoundaryDayAndDeletesOlderOnes) {
    MainLogCapture log;
    const FolderLayout layout(log.Home().ProgramDir());
    const std::string logDir = layout.LogDir();
    const std::string prog = layout.ProgramDir();
    // With 7 days kept, files aged exactly 7 days or 8 days less an hour survive, one aged exactly
    // 8 days is deleted, and a future-dated one is kept. In the program folder only task database
    // names are considered.
    const std::string exactly7 = AgedFile(logDir, "mirvo20240101.log", 7 * kDay);
    const std::string almost8 = AgedFile(logDir, "file20240101.txt", 8 * kDay - 3600);
    const std::string old8 = AgedFile(logDir, "mirvo20231201.log", 8 * kDay);
    const std::string future = AgedFile(logDir, "mirvo20991231.log", -30 * kDay);
    platform::CreateDirectories(logDir + "/archive");
    const std::string oldSend = AgedFile(prog, "send20231201", 30 * kDay);
    const std::string oldRecvBackup = AgedFile(prog, "recv20231201.bak143005", 30 * kDay);
    const std::string oldSecondBackup = AgedFile(prog, "recv20231201.bak143005-1", 30 * kDay);
    const std::string youngSecondBackup = AgedFile(prog, "send20240101.bak143005-1", 2 * kDay);
    const std::string youngRecv = AgedFile(prog, "recv20240101", 2 * kDay);
    const std::string foreign1 = AgedFile(prog, "sendmail.conf", 30 * kDay);
    const std::string foreign2 = AgedFile(prog, "receiver.so", 30 * kDay);
    const std::string foreign3 = AgedFile(prog, "send20231201.txt", 30 * kDay);

    // Takes the layout, the on switch, the days to keep and the current time, and returns true
    // when the cleanup ran.
    EXPECT_TRUE(DeleteExpiredLogs(layout, 1, 7, kNow));

    for (const auto& kept : {exactly7, almost8, future, youngRecv, youngSecondBackup, foreign1, foreign2, foreign3})
        EXPECT_TRUE(platform::PathExists(kept)) << kept;
    for (const auto& gone : {old8, oldSend, oldRecvBackup, oldSecondBackup}) {
        EXPECT_FALSE(platform::PathExists(gone)) << gone;
        EXPECT_TRUE(log.Contains("删除日志文件[" + gone + "]成功"));
    }
    // A subfolder in the log folder is logged and skipped, not removed.
    EXPECT_TRUE(log.Contains("删除日志文件时,[" + logDir + "/archive]是一个目录"));
    EXPECT_TRUE(log.Contains("删除过期日志结束"));
}

TEST(DeleteExpiredLogs, RunsOnlyWhenSwitchedOnWithAValidNumberOfDays) {
    MainLogCapture log;
    const FolderLayout layout(log.Home().ProgramDir());
    const std::string old = AgedFile(layout.LogDir(), "mirvo20200101.log", 400 * kDay);

    // A switch of 0 returns false with an information-level message. Day counts outside 7 to 365
    // return false and are logged each time, and an empty layout returns false because no folders
    // can be derived. None of these deletes the 400-day-old file.
    EXPECT_FALSE(DeleteExpiredLogs(layout, 0, 30, kNow));
    EXPECT_EQ(log.LevelOf("没有配置删除过期日志选项"), "信息");
    for (int days : {6, 366, 0}) EXPECT_FALSE(DeleteExpiredLogs(layout, 1, days, kNow)) << days;
    EXPECT_EQ(log.Matching("配置的保存日志天数有误,应介于7至365之间").size(), 3u);
    EXPECT_FALSE(DeleteExpiredLogs(FolderLayout(""), 1, 30, kNow));
    EXPECT_TRUE(log.Contains("删除过期日志文件时,无法取得日志相关路径信息"));
    EXPECT_TRUE(platform::PathExists(old));

    // 365 lies inside the range, so the 400-day-old file is deleted.
    EXPECT_TRUE(DeleteExpiredLogs(layout, 1, 365, kNow));
    EXPECT_FALSE(platform::PathExists(old));
}

TEST(DeleteHubTempFiles, DeletesTheFlagsDirectlyInTheHubFolder) {
    MainLogCapture log;
    const FolderLayout layout(log.Home().ProgramDir());
    const std::string hub = layout.HubDir();
    // A missing hub folder is created, and that counts as success.
    EXPECT_TRUE(DeleteHubTempFiles(layout));   // creates the folder
    ASSERT_TRUE(platform::IsDirectory(hub));

    platform::CreateDirectories(hub + "/sub");
    // Only files directly in the hub folder whose names end in ".ok" in any case are deleted. The
    // same ending in a subfolder and a name that merely starts with "ok" are kept.
    for (const char* name : {"a.txt", "a.txt.ok", "B.OK", "sub/c.ok", "okay"}) WriteFile(hub + "/" + name, "");
    EXPECT_TRUE(DeleteHubTempFiles(layout));
    EXPECT_FALSE(platform::PathExists(hub + "/a.txt.ok"));
    EXPECT_FALSE(platform::PathExists(hub + "/B.OK"));
    for (const char* kept : {"a.txt", "sub/c.ok", "okay"}) EXPECT_TRUE(platform::PathExists(hub + "/" + kept)) << kept;
    EXPECT_TRUE(log.Contains("成功删除Hub目录下的临时文件[" + hub + "/a.txt.ok]"));
}
