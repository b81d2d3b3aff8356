// The exit's bound holds whatever the log's disk does, and so does the bound of
// "删除当天文件任务库"'s stop of the threads: a station window in a process of its
// own (ui_station), logged on to the test hub, its system log a FIFO no one reads
// (every write to it waits for good, as on a hung disk). The process ends at the
// bound with the forced-end status, told apart from a clean end's 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/StationProgram.h"
#include "platform/ExitWatchdog.h"
#include "platform/FileSystem.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "support/UiHub.h"
#include "support/UiTestSupport.h"

using namespace uitest;
using harness_test::StationProgram;

namespace {

using Clock = std::chrono::steady_clock;

// Far above any bound here: an end that has not come by then never comes by
// itself. The hung log is given a reader after half a minute (ui_station), so a
// process held only by it goes on to its own end before this.
constexpr int kEndFallbackMs = 90000;

// A forced end leaves the engine's threads running by design: under
// ThreadSanitizer, whose end of the process reports threads not joined, that is
// no fault of the test (every other report still fails it).
void AddSanitizerOptions(std::vector<std::string>& environment) {
    if (const char* options = getenv("TSAN_OPTIONS"))
        environment.push_back("TSAN_OPTIONS=" + std::string(options) + " report_thread_leaks=0");
}

struct ExitCase {
    const char* name;
    const char* command;   // what ui_station is told
    int boundMs;
    int status;            // the process's exit status
};

}  // namespace

TEST(ExitBoundTest, TheProcessEndsAtTheBoundWhateverTheLogsDiskDoesWithItsOwnStatus) {
    const ExitCase cases[] = {
        // A thread stuck in a log write holds the log's lock: the last word is
        // lost, the end is not.
        {"exit, log hung", "hang-log quit", 300, platform::kForcedExitStatus},
        {"delete today's databases, log hung", "hang-log delete-dbs", 300, platform::kForcedExitStatus},
        // Nothing holds the exit: it ends by itself, well within its bound.
        {"exit", "quit", 60000, 0},
    };
    UiHub hub;
    ASSERT_NE(hub.Port(), 0);
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir root;
        const std::string prog = root.Path() + "/prog";
        ASSERT_TRUE(platform::CreateDirectories(prog));
        ASSERT_TRUE(hub.WriteCa(prog));
        WriteStationFiles(root.Path() + "/cfg", "A1", {hub.Port()},
                          {{"B2", "乙站", root.Path() + "/out/b2", root.Path() + "/in/b2"}});
        std::vector<std::string> environment = {
            "MIRVO_HOME=" + prog, "XDG_CONFIG_HOME=" + root.Path() + "/settings",
            "MIRVO_SYSTEM_PASSWORD=" + std::string(UiHub::kPassword),
            "MIRVO_EXIT_BOUND_MS=" + std::to_string(c.boundMs), "QT_QPA_PLATFORM=offscreen"};
        if (c.status == platform::kForcedExitStatus) AddSanitizerOptions(environment);
        StationProgram station({UI_STATION_PATH}, environment);
        ASSERT_TRUE(station.Running());
        ASSERT_TRUE(station.WaitForLine("logged-on", kWait));

        const Clock::time_point asked = Clock::now();
        ASSERT_TRUE(station.Send(c.command));
        const bool ended = station.WaitForEnd(kEndFallbackMs);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        ASSERT_TRUE(ended) << "still running " << tookMs << " ms after " << c.command;
        EXPECT_EQ(station.Wait(), c.status) << "ended " << tookMs << " ms after " << c.command;
        for (const std::string& line : station.lines) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
    }
}
