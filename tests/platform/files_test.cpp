#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/OpenFileName.h"
#include "platform/WindowMessage.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(FileSystem, CopyMoveDeleteKeepContentAndTime) {
    TempDir dir;
    std::string a = dir / "a.txt", b = dir / "b.txt", c = dir / "sub/c.txt";
    WriteFile(a, "hello");
    ASSERT_TRUE(SetFileTimes(a, 1000000000, 1000000000));
    ASSERT_TRUE(CopyFileTo(a, b, true));
    EXPECT_EQ(ReadFile(b), "hello");
    EXPECT_EQ(GetFileInfo(b).mtime, 1000000000);
    EXPECT_FALSE(CopyFileTo(a, b, true));   // fail if exists
    WriteFile(a, "second");
    EXPECT_TRUE(CopyFileTo(a, b, false));
    EXPECT_EQ(ReadFile(b), "second");
    ASSERT_TRUE(CreateDirectories(dir / "sub"));
    EXPECT_FALSE(MoveFileTo(a, b, false));
    ASSERT_TRUE(MoveFileTo(a, c, false));
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(ReadFile(c), "second");
    EXPECT_TRUE(DeleteFileAt(c));
    EXPECT_FALSE(DeleteFileAt(c));
    EXPECT_FALSE(CopyFileTo(dir / "none", b, false));
}

TEST(FileSystem, ListsFoldersAndCreatesParents) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectories(dir / "x/y/z"));
    WriteFile(dir / "x/f.txt", "12345");
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir / "x", entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        if (e.name == "y") EXPECT_TRUE(e.directory);
        else {
            EXPECT_EQ(e.name, "f.txt");
            EXPECT_EQ(e.size, 5);
        }
    }
    EXPECT_FALSE(ListDirectory(dir / "missing", entries));
}

TEST(FileSystem, ReadOnlyAttributeFollowsPermissions) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    WriteFile(dir / "f", "x");
    ASSERT_TRUE(SetReadOnly(dir / "f", true));
    EXPECT_TRUE(GetFileInfo(dir / "f").readOnly);
    ASSERT_TRUE(SetReadOnly(dir / "f", false));
    EXPECT_FALSE(GetFileInfo(dir / "f").readOnly);
}

TEST(FileSystem, WriteInPartsWritesEveryByteOrSaysHowManyWent) {
    TempDir dir;
    std::string data(3 * (1u << 20) + 12345, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 4099);
    const std::string path = dir / "out.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteInParts(f, data.data(), data.size()), data.size());
    std::fclose(f);
    EXPECT_EQ(ReadFile(path), data);

    // A stream that cannot take bytes: the count says none went.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_LT(WriteInParts(full, data.data(), data.size()), data.size());
    std::fclose(full);
}

namespace {
// A stream whose every write fails without an error number, as a short fwrite may.
ssize_t RefuseSilently(void*, const char*, size_t) { return 0; }
}  // namespace

// The reason of a failed write is the write's own: a short write that set no error
// number reads as EIO, never as a number an earlier call left behind.
TEST(FileSystem, ShortWriteWithoutAnErrorNumberIsAnInputOutputError) {
    cookie_io_functions_t functions {};
    functions.write = &RefuseSilently;
    std::FILE* f = fopencookie(nullptr, "w", functions);
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string data(100, 'x');
    errno = EACCES;   // left by some earlier call
    EXPECT_LT(WriteInParts(f, data.data(), data.size()), data.size());
    EXPECT_EQ(FailedCallError(), EIO);
    std::fclose(f);
}

// An open file renamed away and a link put under its name: its close, which
// still writes what stdio held, leaves it the times given, and nothing the name
// leads to changes. It has a name until its last one is removed.
TEST(FileSystem, AnOpenFileIsClosedWithItsTimesWhateverItsNameLeadsTo) {
    TempDir dir;
    const std::string name = dir / "f", away = dir / "away", other = dir / "other";
    WriteFile(other, "another's");
    ASSERT_TRUE(SetFileTimes(other, 1000000000, 1000000000));
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fputs("held in the stream's buffer", f), 1);
    ASSERT_EQ(::rename(name.c_str(), away.c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), name.c_str()), 0);
    EXPECT_TRUE(OpenFileHasName(f));
    EXPECT_EQ(CloseWithFileTimes(f, 1500000000, 1500000000), 0);
    EXPECT_EQ(ReadFile(away), "held in the stream's buffer");
    EXPECT_EQ(GetFileInfo(away).mtime, 1500000000);
    EXPECT_EQ(ReadFile(other), "another's");
    EXPECT_EQ(GetFileInfo(other).mtime, 1000000000);

    f = std::fopen(away.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(DeleteFileAt(away));
    errno = 0;
    EXPECT_FALSE(OpenFileHasName(f));
    EXPECT_EQ(errno, ENOENT);
    std::fclose(f);
}

TEST(FileSystem, ProgramDirHonoursMirvoHome) {
    testing_support::ProgramHome home;
    EXPECT_EQ(GetProgramDir(), home.ProgramDir());
    unsetenv("MIRVO_HOME");
    EXPECT_EQ(GetProgramDir() + "/", GetProgramPath().substr(0, GetProgramPath().rfind('/') + 1));
}

namespace {
struct CountedPayload {
    int* destroyed;
    explicit CountedPayload(int* d) : destroyed(d) {}
    ~CountedPayload() { ++*destroyed; }
};
}  // namespace

TEST(WindowMessage, PayloadGoesToTheTargetOrIsFreedWithoutOne) {
    int destroyed = 0;
    SetMainWnd(nullptr);
    EXPECT_FALSE(PostMessageTo(nullptr, WM_USER + 2, 0, 0, std::make_shared<CountedPayload>(&destroyed)));
    EXPECT_EQ(destroyed, 1);   // no target: freed at once

    testing_support::RecordingTarget main(true);
    EXPECT_TRUE(PostMessageTo(nullptr, WM_USER + 9, 7, 2, std::make_shared<CountedPayload>(&destroyed)));
    EXPECT_EQ(destroyed, 1);   // the handler owns it now
    auto messages = main.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_USER + 9);
    EXPECT_EQ(messages[0].wParam, 7u);
    EXPECT_EQ(messages[0].lParam, 2);
    messages.clear();
    EXPECT_EQ(destroyed, 2);   // and frees it when done
}
