#include "platform/TestSeam.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "support/TestSupport.h"

using platform::TestSeam;

// The program calls its seams whether or not a test set them: unset, a call does
// nothing; set, the hook gets the very object the program passes; a later Set
// takes the place of the hook before it, and Clear ends it.
TEST(TestSeam, CallsTheHookSetLastWithTheProgramsOwnArguments) {
    TestSeam<const std::string&, int> seam;
    const std::string piece = "piece";
    std::vector<std::string> heard;
    seam.Call(piece, 0);
    EXPECT_TRUE(heard.empty());

    seam.Set([&](const std::string& s, int n) {
        EXPECT_EQ(&s, &piece) << "the hook sees the program's object, not a copy";
        heard.push_back("first " + s + " " + std::to_string(n));
    });
    seam.Call(piece, 1);
    seam.Set([&](const std::string& s, int n) { heard.push_back("second " + s + " " + std::to_string(n)); });
    seam.Call(piece, 2);
    seam.Clear();
    seam.Call(piece, 3);
    EXPECT_EQ(heard, (std::vector<std::string>{"first piece 1", "second piece 2"}));
}

// A test holds one thread inside the hook for as long as it wants. Meanwhile the
// other threads that pass the seam, and the test's own Set and Clear, go on: the
// hook runs outside the seam's lock.
TEST(TestSeam, AThreadHeldInTheHookHoldsUpNoOtherCallSetOrClear) {
    TestSeam<int> seam;
    platform::Event reached(true, false), release(true, false);
    std::vector<int> others;
    seam.Set([&](int n) {
        if (n != 1) {
            others.push_back(n);
            return;
        }
        reached.Set();
        release.Wait(testing_support::kResultWaitMs);
    });
    std::thread held([&] { seam.Call(1); });
    ASSERT_TRUE(reached.Wait(testing_support::kResultWaitMs));

    platform::Event otherDone(true, false);
    std::thread other([&] {
        seam.Call(2);
        seam.Clear();
        seam.Call(3);
        seam.Set([&](int n) { others.push_back(n * 10); });
        seam.Call(4);
        otherDone.Set();
    });
    const bool wentOn = otherDone.Wait(testing_support::kResultWaitMs);
    release.Set();
    held.join();
    other.join();
    EXPECT_TRUE(wentOn) << "a call, Set or Clear waited for the thread held in the hook";
    EXPECT_EQ(others, (std::vector<int>{2, 40}));
}

// A hook that is to fire once clears its own seam from inside.
TEST(TestSeam, AHookMayClearItsOwnSeam) {
    TestSeam<> seam;
    int calls = 0;
    seam.Set([&] {
        ++calls;
        seam.Clear();
    });
    seam.Call();
    seam.Call();
    EXPECT_EQ(calls, 1);
}
