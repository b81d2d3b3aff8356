// When a send folder is due: the interval with its daily window, and the listed
// times of the timed mode across a day, midnight and longer gaps.
#include <gtest/gtest.h>

#include "engine/send/ScanSchedule.h"
#include "tests/engine/FixedTimeZone.h"
#include "tests/engine/send/ScanFixture.h"

using scan_test::At;

namespace {

CLinkUserInfo Contact(int mode) {
    CLinkUserInfo u;
    u.SendMode = mode;
    return u;
}

}  // namespace

TEST(ScanSchedule, IntervalWaitsForItsMinutesAndStaysInsideTheWindow) {
    CLinkUserInfo u = Contact(0);
    u.SendScanFreq = 5;
    u.LastScanTick = 1000;
    ScanKeys keys = ScanKeysOf(u);
    EXPECT_FALSE(IntervalScanDue(keys, 1000 + 5 * 60000 - 1, 1200));
    EXPECT_TRUE(IntervalScanDue(keys, 1000 + 5 * 60000, 1200));
    // Across the wrap of the tick count.
    u.LastScanTick = 0xFFFFFF00u;
    EXPECT_FALSE(IntervalScanDue(ScanKeysOf(u), 1000, 1200));
    EXPECT_TRUE(IntervalScanDue(ScanKeysOf(u), 5 * 60000, 1200));

    u.LastScanTick = 0;
    u.ScanTime = 1;
    u.BeginTime = 900;
    u.EndTime = 1700;
    const struct {
        int hhmm;
        bool due;
    } cases[] = {{859, false}, {900, true}, {1200, true}, {1700, true}, {1701, false}};
    for (const auto& c : cases) EXPECT_EQ(IntervalScanDue(ScanKeysOf(u), 10000000, c.hhmm), c.due) << c.hhmm;
    u.ScanTime = 0;
    EXPECT_TRUE(IntervalScanDue(ScanKeysOf(u), 10000000, 1701));
}

TEST(ScanSchedule, ListedTimesFireOnceEachAcrossMidnightAndGaps) {
    UtcTimeZone utc;
    const std::vector<int> times{30, 1300, 2330};
    const struct {
        time_t last, now;
        bool due;
        const char* why;
    } cases[] = {
        {At(2024, 3, 15, 12, 58), At(2024, 3, 15, 12, 59), false, "before 13:00"},
        {At(2024, 3, 15, 12, 59), At(2024, 3, 15, 13, 0), true, "13:00 reached"},
        {At(2024, 3, 15, 13, 0), At(2024, 3, 15, 13, 5), false, "13:00 already taken"},
        {At(2024, 3, 15, 23, 31), At(2024, 3, 16, 0, 10), false, "after midnight, before 00:30"},
        {At(2024, 3, 15, 23, 31), At(2024, 3, 16, 0, 30), true, "00:30 of the next day"},
        {At(2024, 3, 15, 23, 20), At(2024, 3, 16, 0, 10), true, "23:30 passed just before midnight"},
        {At(2024, 3, 15, 13, 0), At(2024, 3, 16, 12, 0), true, "a day without passes is made up once"},
        {At(2024, 3, 15, 14, 0), At(2024, 3, 15, 13, 30), false, "a clock set back fires nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(ListedTimeReached(times, c.last, c.now), c.due) << c.why;
    EXPECT_FALSE(ListedTimeReached({}, At(2024, 3, 14, 0, 0), At(2024, 3, 15, 23, 0)));
}

TEST(ScanSchedule, TimedScansKeepTwentySecondsOfTicksAndTwoMinutesOfClockApart) {
    UtcTimeZone utc;
    CLinkUserInfo u = Contact(1);
    u.TimerSendTimes = {1300};
    const time_t now = At(2024, 3, 15, 13, 0, 30);
    u.LastTimerScan = At(2024, 3, 15, 12, 58);
    u.LastScanTick = 500000;
    EXPECT_FALSE(TimedScanDue(ScanKeysOf(u), 500000 + 19999, now));
    EXPECT_TRUE(TimedScanDue(ScanKeysOf(u), 500000 + 20000, now));
    // Less than 120 s since the last timed scan: not yet, though 13:00 has come.
    u.LastTimerScan = now - 119;
    EXPECT_FALSE(TimedScanDue(ScanKeysOf(u), 600000, now));
    // As the configuration reader leaves it: one minute back, so a listed time of
    // that minute fires, at the earliest after 120 s.
    u.LastTimerScan = At(2024, 3, 15, 12, 59, 50);
    EXPECT_FALSE(TimedScanDue(ScanKeysOf(u), 600000, At(2024, 3, 15, 13, 1, 49)));
    EXPECT_TRUE(TimedScanDue(ScanKeysOf(u), 600000, At(2024, 3, 15, 13, 1, 50)));
}
