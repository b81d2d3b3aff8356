// Once armed, the watchdog ends a process that does not end by itself, after its
// last word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ExitWatchdog.h"

TEST(ExitWatchdogDeathTest, EndsAProcessHeldPastTheBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::ArmExitWatchdog(50, [] { fprintf(stderr, "the last word\n"); });
            std::this_thread::sleep_for(std::chrono::hours(1));   // a thread that never lets go
        },
        ::testing::ExitedWithCode(0), "the last word");
}
