// Core dumps switched off: a child process that crashes after the call leaves no
// core, where one that crashes without it would (when this machine writes cores
// at all), and the kernel holds both switches.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/CoreDumps.h"
#include "support/TestSupport.h"

namespace {

struct Crash {
    bool signalled = false;
    bool dumped = false;
};

// A child that asks for cores as far as its limits allow, optionally switches
// them off, checks the switches and aborts in folder; only system calls in the
// child, as a forked copy of a threaded process may make.
Crash CrashChild(const std::string& folder, bool disable) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit limit {};
        getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CORE, &limit);
        if (chdir(folder.c_str()) != 0) _exit(10);
        if (disable) {
            if (platform::DisableCoreDumps() != 0) _exit(11);
            if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) _exit(12);
            if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(13);
        }
        signal(SIGABRT, SIG_DFL);
        abort();
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status)) << "the child's check " << WEXITSTATUS(status) << " failed";
    return {WIFSIGNALED(status), WIFSIGNALED(status) && WCOREDUMP(status)};
}

}  // namespace

TEST(CoreDumpsTest, ACrashAfterTheSwitchLeavesNoCore) {
    testing_support::TempDir folder;
    const Crash control = CrashChild(folder.Path(), false);
    ASSERT_TRUE(control.signalled);
    if (!control.dumped) std::cout << "note: this machine writes no cores even without the switch\n";

    const Crash crash = CrashChild(folder.Path(), true);
    ASSERT_TRUE(crash.signalled);
    EXPECT_FALSE(crash.dumped);
}
