// Files found on disk are opened and read only when they are regular files: a
// FIFO, a device, a folder or (not following) a link under the name is neither
// waited on nor read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/RecordFile.h"
#include "platform/RegularFile.h"
#include "support/TestSupport.h"

using platform::FileRead;
using platform::FoundFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A folder with one name of each kind.
struct Names {
    TempDir dir;
    std::string regular = dir / "regular";
    std::string fifo = dir / "fifo";
    std::string folder = dir / "folder";
    std::string link = dir / "link";           // to the regular file
    std::string dangling = dir / "dangling";   // to nothing
    std::string device = dir / "device";       // a link to /dev/zero
    std::string missing = dir / "missing";
    std::string underFile = dir / "regular/below";

    Names() {
        WriteFile(regular, "bytes");
        EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        EXPECT_EQ(symlink(regular.c_str(), link.c_str()), 0);
        EXPECT_EQ(symlink((dir / "nothing").c_str(), dangling.c_str()), 0);
        EXPECT_EQ(symlink("/dev/zero", device.c_str()), 0);
    }
};

TEST(RegularFileTest, OnlyARegularFileIsOpened) {
    Names n;
    struct Case {
        std::string path;
        int flags;
        FoundFile found;
    } const cases[] = {
        {n.regular, O_RDONLY, FoundFile::kRegular},
        {n.link, O_RDONLY, FoundFile::kRegular},
        {n.link, O_RDONLY | O_NOFOLLOW, FoundFile::kOther},
        {n.dangling, O_RDONLY, FoundFile::kNone},
        {n.dangling, O_RDONLY | O_NOFOLLOW, FoundFile::kOther},
        {n.dangling, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, FoundFile::kOther},
        // Without O_NONBLOCK or the look first, either open would wait for a writer or reader.
        {n.fifo, O_RDONLY, FoundFile::kOther},
        {n.fifo, O_WRONLY | O_APPEND | O_NOFOLLOW, FoundFile::kOther},
        {n.folder, O_RDONLY, FoundFile::kOther},
        {n.device, O_RDONLY, FoundFile::kOther},
        {n.missing, O_RDONLY, FoundFile::kNone},
        {n.underFile, O_RDONLY, FoundFile::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        FoundFile found = FoundFile::kFailed;
        struct stat st {};
        const int fd = platform::OpenRegularFile(c.path, c.flags, found, &st);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(fd >= 0, c.found == FoundFile::kRegular);
        if (fd < 0) continue;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file blocks as usual";
        close(fd);
    }
}

TEST(RegularFileTest, CreatingMakesANewFileOnlyWhereNothingIs) {
    TempDir dir;
    const std::string path = dir / "new";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    FoundFile found = FoundFile::kNone;
    const int fd = platform::OpenRegularFile(path, flags, found);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(found, FoundFile::kRegular);
    close(fd);
    EXPECT_EQ(platform::OpenRegularFile(path, flags, found), -1);
    EXPECT_EQ(found, FoundFile::kFailed);
    EXPECT_EQ(errno, EEXIST);
}

TEST(RegularFileTest, AFileIsReadWholeOnlyWhenRegularAndWithinItsBound) {
    Names n;
    const std::string atBound = n.dir / "at-bound";
    const std::string overBound = n.dir / "over-bound";
    WriteFile(atBound, std::string(100, 'a'));
    WriteFile(overBound, std::string(101, 'a'));
    struct Case {
        std::string path;
        FileRead result;
        std::string bytes;
    } const cases[] = {
        {n.regular, FileRead::kRead, "bytes"},
        {n.link, FileRead::kRead, "bytes"},   // a link to a regular file is read
        {atBound, FileRead::kRead, std::string(100, 'a')},
        {overBound, FileRead::kTooLarge, ""},
        {n.fifo, FileRead::kNotRegular, ""},
        {n.device, FileRead::kNotRegular, ""},
        {n.folder, FileRead::kNotRegular, ""},
        {n.dangling, FileRead::kNone, ""},
        {n.missing, FileRead::kNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bytes = "left over";
        EXPECT_EQ(platform::ReadRegularFile(c.path, 100, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// The record file's opens (a day database, a notice) take only a regular file.
TEST(RegularFileTest, ARecordFileIsOpenedOnlyWhenRegular) {
    Names n;
    platform::RecordFile file;
    EXPECT_TRUE(file.OpenForReading(n.regular));
    for (const std::string& path : {n.fifo, n.folder, n.device}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(file.OpenForReading(path));
        EXPECT_FALSE(file.OpenFoundNoFile());
        EXPECT_FALSE(file.Open(path, true));
    }
    EXPECT_FALSE(file.OpenForReading(n.missing));
    EXPECT_TRUE(file.OpenFoundNoFile());
}

}  // namespace
