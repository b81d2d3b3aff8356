/*
 * Tests the platform Event type for manual and auto-reset signalling, WaitForAny over several
 * events (including a wake-up from another thread), and a tick counter that a test can drive by
 * hand and then release to the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Event.h"
#include "platform/TickCount.h"

using platform::Event;
using platform::kWaitTimeout;
using platform::WaitForAny;

TEST(Event, ManualResetStaysSetUntilReset) {
    // Going by these two tests, the first argument selects manual reset and the second the initial
    // state, so this event starts clear.
    Event e(true, false);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));   // still set
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutoResetIsConsumedByOneWait) {
    Event e(false, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WaitForAnyReturnsFirstSetIndexOrTimeout) {
    Event a, b, c(false, false);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 10), kWaitTimeout);
    c.Set();
    b.Set();
    // Only the reported event is consumed, so c stays set through this call and the call after the
    // reset still finds it.
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 1);   // the lowest set index wins
    b.Reset();
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), kWaitTimeout);   // c was auto-reset
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
    Event a, b;
    auto start = std::chrono::steady_clock::now();
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.Set();
    });
    EXPECT_EQ(WaitForAny({&a, &b}, platform::kInfinite), 1);
    t.join();
    // The five-second bound only catches a missed wake-up; it does not measure latency.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TickCount, DrivenValueWrapsAt32Bits) {
    platform::DriveTickCount(0xFFFFFFF0u);
    EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 = 0x100000010, and truncating that to 32 bits leaves 0x10.
    platform::AdvanceTickCount(0x20);
    EXPECT_EQ(platform::GetTickCount(), 0x10u);
    platform::ReleaseTickCount();
    uint32_t a = platform::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The unsigned cast keeps the difference modulo 2^32, so a wrap between the reads still gives
    // the elapsed milliseconds; the bound of 4 leaves slack for clock granularity.
    EXPECT_GE(static_cast<uint32_t>(platform::GetTickCount() - a), 4u);
}
