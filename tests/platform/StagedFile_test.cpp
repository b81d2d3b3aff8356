/*
 * StagedFile collects writes through its stream while the target keeps its old bytes. Commit puts
 * the written content in the target's place, and a Discard, or an end without Commit, leaves
 * nothing in the folder. SetTimes is called between the writes and Commit, and the times hold once
 * the target has the content. Open fails when the target's folder is missing.
 */
#include "platform/StagedFile.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
// The number of entries ListDirectory puts in the list for the folder.
size_t EntryCount(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(folder, entries);
    return entries.size();
}
}  // namespace

TEST(StagedFile, InvisibleUntilCommittedThenReplacesTheTarget) {
    TempDir dir;
    std::string target = dir / "out.dat";
    WriteFile(target, "old");
    platform::StagedFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_GE(std::fputs("new content", file.Stream()), 0);
    EXPECT_EQ(ReadFile(target), "old");
    // The staged content takes no entry the listing counts before Commit, and the target is
    // replaced rather than joined afterwards.
    EXPECT_EQ(EntryCount(dir.Path()), 1u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(EntryCount(dir.Path()), 1u);
}

TEST(StagedFile, DiscardedOrAbandonedFilesLeaveNothing) {
    TempDir dir;
    {
        platform::StagedFile file;
        ASSERT_TRUE(file.Open(dir / "a"));
        std::fputs("data", file.Stream());
        file.Discard();
        // After a Discard there is nothing left to commit.
        EXPECT_FALSE(file.Commit());
    }
    {
        platform::StagedFile file;
        ASSERT_TRUE(file.Open(dir / "b"));
        // Neither committed nor discarded: its end alone must remove what was written.
        std::fputs("data", file.Stream());
    }
    EXPECT_EQ(EntryCount(dir.Path()), 0u);
    platform::StagedFile missingFolder;
    EXPECT_FALSE(missingFolder.Open(dir / "no/such/folder"));
}

// Times given before the name are the file's once it has the name: what was
// written before is flushed first, so no later write moves them.
TEST(StagedFile, TimesGivenBeforeTheNameStay) {
    TempDir dir;
    const std::string target = dir / "timed";
    platform::StagedFile file;
    ASSERT_TRUE(file.Open(target));
    // At 100000 bytes, part of the content is flushed before SetTimes and part is still buffered,
    // so a flush that came after the times would move them.
    const std::string content(100000, 't');   // more than the stream buffers
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file.Stream()), content.size());
    const time_t when = 1600000000;
    ASSERT_TRUE(file.SetTimes(when, when));
    ASSERT_TRUE(file.Commit());
    const platform::FileInfo info = platform::GetFileInfo(target);
    EXPECT_EQ(info.mtime, when);
    EXPECT_EQ(info.atime, when);
    EXPECT_TRUE(ReadFile(target) == content);

    platform::StagedFile closed;
    // A StagedFile that was never opened refuses times.
    EXPECT_FALSE(closed.SetTimes(when, when));
}
