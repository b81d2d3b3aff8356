/*
 * FindOpenWriter tells whether any process, this one or another, has a file open for writing: Open
 * while such a descriptor lives, None when only readers or nobody hold it, and Unknown for a
 * missing path. The test opens and closes descriptors itself, then forks a child that holds one.
 * Two pipes order the steps: the child reports on ready once its open is done, and exits only
 * after the parent writes to go.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/OpenWriters.h"
#include "support/TestSupport.h"

using platform::FindOpenWriter;
using platform::WriterState;

TEST(OpenWriters, AWriterInAnyProcessIsSeenUntilItCloses) {
    testing_support::TempDir dir;
    const std::string path = dir / "a.txt";
    testing_support::WriteFile(path, "data");
    EXPECT_EQ(FindOpenWriter(path), WriterState::None);

    int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(FindOpenWriter(path), WriterState::None);   // readers do not count
    ::close(reader);

    int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(FindOpenWriter(path), WriterState::Open);
    ::close(writer);
    EXPECT_EQ(FindOpenWriter(path), WriterState::None);

    // Another process holding it open for writing, until told to stop.
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(path.c_str(), O_WRONLY);
        // A failed open is reported as 'n', so the parent's assertion fails rather than checking a
        // file nobody writes.
        char c = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) _exit(2);
        _exit(0);
    }
    char c = 0;
    // This read blocks until the child has opened the file, so the check below always sees its
    // writer.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(FindOpenWriter(path), WriterState::Open);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(FindOpenWriter(path), WriterState::None);
    for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);

    EXPECT_EQ(FindOpenWriter(dir / "missing"), WriterState::Unknown);
}
