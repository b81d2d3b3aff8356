/*
 * Tests for the general helpers: suffix trimming, tick differences across the counter wrap, path
 * splitting, comma-list splitting, joining and sorting, directory creation, file sizes, file
 * times, ok-flag files and logged deletion. Each test calls the helper directly and checks what it
 * returns, or what it leaves on disk in a TempDir that holds every file and directory the tests
 * create.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "engine/Utils.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

// A flag of 0 matches the suffix in any case, so ".OK" is cut by ".ok", while 1 needs the exact
// case. A string no longer than the suffix, or an empty suffix, comes back unchanged.
TEST(Utils, TrimSuffixHonoursTheCaseFlag) {
    EXPECT_EQ(TrimSuffix("a.txt.OK", ".ok", 0), "a.txt");
    EXPECT_EQ(TrimSuffix("a.txt.OK", ".ok", 1), "a.txt.OK");
    EXPECT_EQ(TrimSuffix("a.txt.ok", ".ok", 1), "a.txt");
    EXPECT_EQ(TrimSuffix("ok", ".ok", 0), "ok");
    EXPECT_EQ(TrimSuffix("a", "", 0), "a");
}

// TickDiff(later, earlier) is the unsigned difference modulo 2^32, so a counter that wrapped past
// zero still gives the small elapsed count.
TEST(Utils, TickDiffAcrossTheWrap) {
    EXPECT_EQ(TickDiff(1500, 1000), 500u);
    EXPECT_EQ(TickDiff(5, 0xFFFFFFF0u), 21u);   // 0xFFFFFFF0 + 21 wraps to 5
    EXPECT_EQ(TickDiff(0, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(TickDiff(7, 7), 0u);
}

// A trailing slash gives an empty name, a path with no separator gives an empty dir, and "/a"
// gives an empty dir rather than "/".
TEST(Utils, PathPieces) {
    struct {
        const char* path;
        const char* name;
        const char* dir;
    } cases[] = {{"/data/in/a.txt", "a.txt", "/data/in"},
                 {"/data/in/", "", "/data/in"},
                 {"a.txt", "a.txt", ""},
                 {"/a", "a", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    }
    // Both slash and backslash count as separators, and the last of either kind decides the cut.
    EXPECT_EQ(ExtractFolderPath("x\\y/z\\f"), "x\\y/z");
    EXPECT_EQ(ExtractFolderPath("x/y/f"), "x/y");
    EXPECT_EQ(ExtractFolderPath("f"), "");
    EXPECT_EQ(FindLastSeparator("a/b\\c"), 3u);
    EXPECT_EQ(FindLastSeparator("abc"), std::string::npos);
}

// Each split replaces what the vector held, so "stale" is gone. As these cases show, a field of
// spaces becomes an empty item, but empty fields between adjacent commas and at the ends are
// dropped.
TEST(Utils, SplitAndJoinLists) {
    std::vector<std::string> items{"stale"};
    SplitStringArray("a, ,c", items);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "", "c"}));
    SplitStringArray(",,a,,b,", items);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
    SplitStringArray("", items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(JoinStringArray({"x", "y", "z"}), "x,y,z");
    EXPECT_EQ(JoinStringArray({}), "");
}

// Two threads split different lists 2000 times each. Any state the splitter shared between calls
// would show up as a wrong item count. The flags go through std::ref so each thread writes the
// caller's bool, and it is read only after join.
TEST(Utils, SplitIsSafeFromSeveralThreads) {
    auto work = [](const std::string& text, size_t expected, bool& ok) {
        ok = true;
        for (int i = 0; i < 2000; ++i) {
            std::vector<std::string> items;
            SplitStringArray(text, items);
            ok = ok && items.size() == expected;
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread t1(work, "a,b,c,d,e,f", 6, std::ref(ok1));
    std::thread t2(work, "x,y", 2, std::ref(ok2));
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1 && ok2);
}

// Order ignores case, and equal keys keep their input order, so "A" stays ahead of "a".
TEST(Utils, SortIgnoresCaseAndKeepsOrderOfEquals) {
    std::vector<std::string> items{"b", "A", "a", "C"};
    SortStringArrayNoCase(items);
    EXPECT_EQ(items, (std::vector<std::string>{"A", "a", "b", "C"}));
}

// MakeDirs accepts a trailing slash and returns 0 on an empty path. A regular file in the middle
// of the path makes it fail with -1.
TEST(Utils, MakeDirsCreatesParentsAndLongPaths) {
    TempDir dir;
    EXPECT_EQ(MakeDirs(dir / "a/b/c/"), 0);
    EXPECT_TRUE(platform::IsDirectory(dir / "a/b/c"));
    EXPECT_EQ(MakeDirs(""), 0);
    // Longer than the old 1024-byte buffer: still created.
    std::string deep = dir.Path();
    while (deep.size() < 1500) deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
    EXPECT_EQ(MakeDirs(deep), 0);
    EXPECT_TRUE(platform::IsDirectory(deep));
    WriteFile(dir / "file", "x");
    EXPECT_EQ(MakeDirs(dir / "file/sub"), -1);
}

TEST(Utils, FileSizeIs64Bits) {
    TempDir dir;
    std::string path = dir / "sparse";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 4 GiB + 10 lies beyond 32 bits, so a narrower size type would truncate it.
    ASSERT_EQ(::ftruncate(fd, 4LL * 1024 * 1024 * 1024 + 10), 0);   // sparse: no real disk use
    ::close(fd);
    int64_t size = 0;
    EXPECT_EQ(StatFileSize(path, size), 0);
    EXPECT_EQ(size, 4LL * 1024 * 1024 * 1024 + 10);
    // On a missing file the call returns -1 and also resets size to 0, which still held the 4 GiB
    // value from the call before.
    EXPECT_EQ(StatFileSize(dir / "none", size), -1);
    EXPECT_EQ(size, 0);
}

TEST(Utils, FileTimesFlagsAndDeletion) {
    testing_support::ProgramHome home;
    TempDir dir;
    std::string f = dir / "data.txt";
    WriteFile(f, "x");
    EXPECT_EQ(SetFileTimeRetry(f, 1234567890), 0);
    EXPECT_EQ(GetFileMTime(f), 1234567890);
    EXPECT_EQ(SetFileTimeRetry(dir / "none", 1234567890), -1);
    EXPECT_EQ(GetFileMTime(dir / "none"), -1);

    WriteFile(f + ".ok", "keep");
    // MakeOkFile opens an existing flag file for append. It fails when the file's directory does
    // not exist.
    EXPECT_TRUE(MakeOkFile(f));
    EXPECT_EQ(testing_support::ReadFile(f + ".ok"), "keep");   // appended to, not truncated
    EXPECT_FALSE(MakeOkFile(dir / "missing/x"));
    EXPECT_TRUE(DeleteFileWithLog(f + ".ok", "ok标志文件"));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(DeleteFileWithLog(f + ".ok", "ok标志文件"));
    EXPECT_EQ(FileExists(f), 1);
    EXPECT_EQ(FileExists(f + ".ok"), 0);
}
