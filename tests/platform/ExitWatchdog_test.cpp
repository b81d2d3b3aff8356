// Once armed, the watchdog ends a process that does not end by itself, after its
// last word, with a status of its own; a last word that never returns does not
// hold the end; a bound on a stretch of work goes with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/ExitWatchdog.h"

namespace {

void HoldForGood() { std::this_thread::sleep_for(std::chrono::hours(1)); }

}  // namespace

// The last word has the bound's last fifth (200 ms here): time enough on a busy
// machine for a word that does not wait.
TEST(ExitWatchdogDeathTest, EndsAProcessHeldPastTheBoundWithTheForcedEndsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NE(platform::kForcedExitStatus, 0);   // a supervisor tells it from a clean end
    EXPECT_EXIT(
        {
            platform::ArmExitWatchdog(1000, [] { fprintf(stderr, "the last word\n"); });
            HoldForGood();   // a thread that never lets go
        },
        ::testing::ExitedWithCode(platform::kForcedExitStatus), "the last word");
    EXPECT_EXIT(
        {
            const platform::ExitWatchdog bound(1000, [] { fprintf(stderr, "the bound's last word\n"); });
            HoldForGood();
        },
        ::testing::ExitedWithCode(platform::kForcedExitStatus), "the bound's last word");
}

// The last word waits for a lock the held thread keeps (as a log write on a hung
// disk keeps the log's): the process ends at the bound all the same. Should the
// word hold the end, the lock is let go after half a minute and the word's own
// end follows.
TEST(ExitWatchdogDeathTest, ALastWordThatWaitsForGoodDoesNotHoldTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::mutex log;
            log.lock();
            platform::ArmExitWatchdog(50, [] {
                const std::lock_guard<std::mutex> guard(log);
                fprintf(stderr, "said\n");
            });
            std::this_thread::sleep_for(std::chrono::seconds(30));
            log.unlock();
            HoldForGood();
        },
        ::testing::ExitedWithCode(platform::kForcedExitStatus), "");
}

// A stretch of work that ends within its bound takes its watchdog with it: the
// bound after it, armed later and longer, is the one that ends the process.
TEST(ExitWatchdogDeathTest, ABoundLeftInTimeIsDisarmed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            { const platform::ExitWatchdog left(50, [] { fprintf(stderr, "the left bound's word\n"); }); }
            const platform::ExitWatchdog none(0, [] { fprintf(stderr, "no bound's word\n"); });
            const platform::ExitWatchdog held(1000, [] { fprintf(stderr, "the held bound's word\n"); });
            HoldForGood();
        },
        ::testing::ExitedWithCode(platform::kForcedExitStatus),
        ::testing::AllOf(::testing::HasSubstr("the held bound's word"), ::testing::Not(::testing::HasSubstr("left")),
                         ::testing::Not(::testing::HasSubstr("no bound"))));
}
