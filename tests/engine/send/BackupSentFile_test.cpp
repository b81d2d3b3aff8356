// Backups of sent files: their names, copy and move, and a backup folder that
// cannot be used.
#include <gtest/gtest.h>

#include "engine/send/BackupSentFile.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/FixedTimeZone.h"
#include "tests/engine/MainLogCapture.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
// The file times are set from this value, so the second stamp in each backup name is fixed rather
// than taken from the clock.
constexpr time_t kModified = 1704103200;   // 2024-01-01 10:00:00 UTC
constexpr time_t kBackedUp = 1704164645;   // 2024-01-02 03:04:05 UTC
}  // namespace

TEST(BackupSentFile, TheNameKeepsBothTimesAndWhereTheFileCameFrom) {
    // Pins local time to UTC, so the stamps come out exactly as the literal names below expect.
    UtcTimeZone utc;
    // The backup time comes first, then the modification time, then the source path with each '/'
    // written as '-'.
    EXPECT_EQ(BackupFileName("/out/a-b.txt", kModified, kBackedUp), "20240102_030405.20240101_100000.-out-a--b.txt");
    EXPECT_EQ(BackupFileName("/数据/x-y/报表.txt", kModified, kBackedUp),
              "20240102_030405.20240101_100000.-数据-x-y-报表.txt");
    // A ':' in the path is written as '$' in the name.
    EXPECT_EQ(BackupFileName("/m:n/f", kModified, kBackedUp), "20240102_030405.20240101_100000.-m$n-f");
}

TEST(BackupSentFile, CopiesOrMovesIntoTheBackupFolder) {
    UtcTimeZone utc;
    MainLogCapture log;
    const std::string root = log.Home().Root();
    const std::string source = root + "/out/a-b.txt";
    platform::CreateDirectories(root + "/out");
    WriteFile(source, "payload");
    platform::SetFileTimes(source, kModified, kModified);
    const std::string backups = root + "/备份/new";   // created on first use
    // Built with the same two times passed to BackupSentFile below, so it names the file the copy
    // must produce.
    const std::string expected = backups + "/" + BackupFileName(source, kModified, kBackedUp);

    ASSERT_TRUE(BackupSentFile(source, 2, backups, kBackedUp));
    EXPECT_EQ(ReadFile(expected), "payload");
    EXPECT_TRUE(platform::PathExists(source));

    WriteFile(source, "second");   // a copy replaces a backup of the same name
    platform::SetFileTimes(source, kModified, kModified);
    // The modification time was reset above, so this copy gets the same name as the first.
    ASSERT_TRUE(BackupSentFile(source, 2, backups, kBackedUp));
    EXPECT_EQ(ReadFile(expected), "second");

    ASSERT_TRUE(BackupSentFile(source, 1, backups + "/moved", kBackedUp));
    EXPECT_FALSE(platform::PathExists(source));
    // The source is gone, so the name comes from its path and kModified rather than from the file.
    EXPECT_EQ(ReadFile(backups + "/moved/" + BackupFileName(source, kModified, kBackedUp)), "second");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(BackupSentFile, FailuresAreLoggedAndReported) {
    MainLogCapture log;
    const std::string root = log.Home().Root();
    const std::string source = root + "/f.txt";
    WriteFile(source, "x");
    WriteFile(root + "/plain", "not a folder");

    // Fails before any folder check, so nothing is logged.
    EXPECT_FALSE(BackupSentFile(root + "/missing.txt", 2, root + "/bak", kBackedUp));
    EXPECT_TRUE(log.Lines().empty());   // a source that is gone is not logged

    EXPECT_FALSE(BackupSentFile(source, 2, root + "/plain", kBackedUp));
    EXPECT_TRUE(log.Contains("备份文件的目录[" + root + "/plain]不是一个目录"));
    // A folder cannot be created beneath a plain file.
    EXPECT_FALSE(BackupSentFile(source, 2, root + "/plain/sub", kBackedUp));
    EXPECT_TRUE(log.Contains("创建备份文件的目录[" + root + "/plain/sub]失败"));
    EXPECT_FALSE(BackupSentFile(source, 2, "", kBackedUp));
    EXPECT_TRUE(log.Contains("创建备份文件的目录[]失败"));

    platform::CreateDirectories(root + "/bak");
    // Uses the file's real modification time, because this test never sets it, so the name matches
    // the one the move will try.
    WriteFile(root + "/bak/" + BackupFileName(source, platform::GetFileInfo(source).mtime, kBackedUp), "old");
    EXPECT_FALSE(BackupSentFile(source, 1, root + "/bak", kBackedUp));   // a move never replaces
    EXPECT_TRUE(log.Contains("Move Type 备份文件[" + source + "]失败"));
    EXPECT_TRUE(platform::PathExists(source));
    // A failed move is logged at warning level.
    EXPECT_EQ(log.LevelOf("Move Type"), "警告");
}
