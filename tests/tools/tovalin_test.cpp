/*
 * Runs the tovalin tool as a child process and checks that it prints nothing, exits 0, and leaves
 * an empty "<path>.ok" flag for each argument it can create. RunTovalin sends the child's stdout
 * and stderr into one pipe, optionally changes its folder, then execs the tool. The parent reads
 * until end of file and returns the exit status.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
// Runs tovalin with the arguments; returns its exit code, and what it printed.
int RunTovalin(const std::vector<std::string>& args, std::string& output, const std::string& cwd = "") {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        // 99 and 98 mark a failed chdir or execv in the child, so the test sees an exit code other
        // than 0.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(99);
        std::vector<char*> argv{const_cast<char*>(MIRVO_TOVALIN_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MIRVO_TOVALIN_PATH, argv.data());
        _exit(98);
    }
    // The parent must close its write end, or read would never see end of file and the loop would
    // block.
    close(pipefd[1]);
    char buf[256];
    ssize_t n;
    output.clear();
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as a failed pipe.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(Tovalin, WithoutArgumentsDoesNothing) {
    TempDir dir;
    std::string out;
    EXPECT_EQ(RunTovalin({}, out, dir.Path()), 0);
    EXPECT_EQ(out, "");
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(dir.Path(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(Tovalin, FlagsEveryPathAndSkipsThoseItCannotCreate) {
    TempDir dir;
    WriteFile(dir / "b.txt.ok", "old content");
    std::string out;
    // missing/x.txt has no parent folder and cannot be flagged; rel.txt is resolved against dir,
    // the child's current folder.
    EXPECT_EQ(RunTovalin({dir / "a.txt", dir / "missing/x.txt", dir / "b.txt", "rel.txt", dir / "c.ok"}, out, dir.Path()),
              0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(platform::IsRegularFile(dir / "a.txt.ok"));       // the data file need not exist
    EXPECT_FALSE(platform::PathExists(dir / "a.txt"));
    EXPECT_FALSE(platform::PathExists(dir / "missing"));          // skipped, later ones still done
    EXPECT_EQ(ReadFile(dir / "b.txt.ok"), "");                    // an existing flag is emptied
    EXPECT_TRUE(platform::IsRegularFile(dir / "rel.txt.ok"));     // relative to the current folder
    EXPECT_TRUE(platform::IsRegularFile(dir / "c.ok.ok"));        // a second suffix
    EXPECT_EQ(platform::GetFileInfo(dir / "a.txt.ok").size, 0);
}
