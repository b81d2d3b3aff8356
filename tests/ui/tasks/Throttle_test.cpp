// A costly refresh asked for by many messages runs at once the first time, then at
// most once a rest, with the requests of the rest folded into one run at its end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

#include "support/UiTestSupport.h"
#include "tasks/Throttle.h"

using namespace uitest;

TEST(ThrottleTest, RequestsDuringTheRestFoldIntoOneRunAtItsEnd) {
    std::vector<qint64> runs;
    QElapsedTimer clock;
    clock.start();
    int workMs = 0;
    CThrottle throttle([&] {
        runs.push_back(clock.elapsed());
        if (workMs) std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
    }, 100);

    throttle.Request();
    ASSERT_EQ(runs.size(), 1u);   // at once
    for (int i = 0; i < 50; ++i) throttle.Request();
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(throttle.Pending());
    ASSERT_TRUE(WaitFor([&] { return runs.size() == 2; }));
    EXPECT_GE(runs[1] - runs[0], 100);
    Pump(250);
    EXPECT_EQ(runs.size(), 2u);   // nothing asked since

    // A long run rests in proportion: nine times as long as it took.
    workMs = 40;
    throttle.Request();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GE(throttle.RestMs(), 9 * 40);
    workMs = 0;
    throttle.Request();
    EXPECT_EQ(runs.size(), 3u);   // folded into the run at the end of the rest
    EXPECT_TRUE(throttle.Pending());
    ASSERT_TRUE(WaitFor([&] { return runs.size() == 4; }));
    EXPECT_GE(runs[3] - runs[2], 9 * 40);
}
