// Positioned reads and writes of the record file.
#include <gtest/gtest.h>

#include "platform/RecordFile.h"
#include "support/TestSupport.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(RecordFileTest, WritesLandAtTheirOffsetWhateverTheLength) {
    TempDir dir;
    std::string path = dir / "db";
    platform::RecordFile file;
    EXPECT_FALSE(file.Open(path, false));   // no file, not asked to create
    ASSERT_TRUE(file.Open(path, true));
    ASSERT_TRUE(file.WriteAt(0, "head", 4));
    ASSERT_TRUE(file.WriteAt(10, "tail", 4));   // past the end: the gap reads as zeros
    ASSERT_TRUE(file.WriteAt(2, "XY", 2));      // inside: overwrites only those bytes
    ASSERT_TRUE(file.Sync());
    int64_t size = 0;
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, 14);
    char buf[32];
    size_t got = 0;
    ASSERT_TRUE(file.ReadAt(8, buf, sizeof buf, got));
    EXPECT_EQ(got, 6u);   // short only at the end
    EXPECT_EQ(std::string(buf, got), std::string("\0\0tail", 6));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), std::string("heXY\0\0\0\0\0\0tail", 14));
    EXPECT_FALSE(file.WriteAt(0, "x", 1));   // closed

    WriteFile(path, "abc");
    ASSERT_TRUE(file.Open(path, false));
    EXPECT_FALSE(file.WriteAt(-1, "x", 1));
    ASSERT_TRUE(file.ReadAt(0, buf, 3, got));
    EXPECT_EQ(std::string(buf, got), "abc");
}
