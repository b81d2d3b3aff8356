// The hold after a dropped transfer and the receive check's pacing run on the
// steady tick count: the wall clock set back holds nothing up. A hold ends once
// the dropped transfer's blocks have been quiet a while, and never later than the
// silence after which a transfer is dropped anyway; a task that left waiting and
// comes back is not held by what happened before.
#include <gtest/gtest.h>

#include "platform/TickCount.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "tests/engine/receive/RecvFixture.h"

using namespace recv_test;

namespace {

constexpr uint32_t kLongestMs = CTransferContext::kSilenceSeconds * 1000;

class RecvHoldTest : public RecvTest {
protected:
    // A task requested from 0 whose transfer is dropped at once: its second block
    // comes first. The hub hears 1.
    FileTask Dropped(const std::string& name) {
        m_content = compress_test::RandomBytes(4 * kMaxBlockPayload, 35);
        FileTask t = Offer("C:\\out\\" + name, m_content);
        Accept(t);
        EXPECT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        Late(t);
        EXPECT_EQ(Find(t).State, TaskWaiting);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusAtHub});
        return t;
    }
    // A late block of the dropped transfer.
    void Late(const FileTask& t) {
        Deliver(DataPacket(t, kMaxBlockPayload, m_content.substr(kMaxBlockPayload, kMaxBlockPayload), false));
    }
    // The receive check after ms more of the tick count; the requests it made (the
    // statuses sent meanwhile go to m_statuses).
    std::vector<uint32_t> CheckAfter(uint32_t ms) {
        platform::AdvanceTickCount(ms);
        EXPECT_EQ(g_context.CheckRecvQue(), 0);
        Sent sent = TakeSent();
        m_statuses.insert(m_statuses.end(), sent.statuses.begin(), sent.statuses.end());
        return sent.requests;
    }

    std::string m_content;
    std::vector<int> m_statuses;
};

TEST_F(RecvHoldTest, WallClockSetBackDoesNotHoldTheTask) {
    FileTask t = Dropped("back.bin");
    task_test::g_now -= 600;
    EXPECT_TRUE(CheckAfter(RecvHold::kQuietMs - 1).empty());
    EXPECT_EQ(CheckAfter(1), std::vector<uint32_t>{0});
    EXPECT_EQ(Find(t).State, TaskTransferring);
}

// Late blocks every second renew the quiet, but only up to the silence time-out;
// one that comes after the hold, before the check asks again, is let go too.
TEST_F(RecvHoldTest, HoldEndsAtTheSilenceTimeOutWhileLateBlocksKeepComing) {
    FileTask t = Dropped("late.bin");
    for (uint32_t held = 1000; held < kLongestMs; held += 1000) {
        Late(t);
        ASSERT_TRUE(CheckAfter(1000).empty()) << "asked after " << held << " ms";
    }
    platform::AdvanceTickCount(1000);
    Late(t);
    EXPECT_EQ(CheckAfter(0), std::vector<uint32_t>{0});
    EXPECT_TRUE(m_statuses.empty()) << "late blocks are let go without a word";
}

// Stopped by the user while held, then offered again by the hub on the user's
// restart: the task is asked for at the next check, not after the old hold.
TEST_F(RecvHoldTest, HoldOfATaskThatLeftWaitingIsForgotten) {
    FileTask t = Dropped("left.bin");
    FileTaskRecord held;
    TaskStamp seen;   // as the user's stop reads the task and then changes it
    ASSERT_EQ(g_recvTasks.GetTask(Find(t).FileIndex, held, &seen), 0);
    ASSERT_EQ(g_recvTasks.SetTaskStateFrom(seen, TaskStopped), 0);
    ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_EQ(Find(t).State, TaskWaiting);
    EXPECT_EQ(CheckAfter(1000), std::vector<uint32_t>{0}) << "the old hold had 1000 ms to run";
}

// The hub's new offer of a task it was told waits for the station (after the
// drop) does not cut the hold short.
TEST_F(RecvHoldTest, OfferOfAHeldTaskKeepsItsHold) {
    FileTask t = Dropped("offered.bin");
    ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_TRUE(CheckAfter(RecvHold::kQuietMs - 1).empty());
    EXPECT_EQ(CheckAfter(1), std::vector<uint32_t>{0});
}

// One request a second, by the tick count: after the wall clock was set back, the
// next task waits a second, not the time the clock went back.
TEST_F(RecvHoldTest, RequestsAreASecondApartByTheTickCount) {
    FileTask a = Offer("C:\\out\\a", "a");
    FileTask b = Offer("C:\\out\\b", "b");
    Accept(a);
    Accept(b);
    EXPECT_EQ(CheckAfter(1000).size(), 1u);
    task_test::g_now -= 600;
    EXPECT_TRUE(CheckAfter(999).empty());
    EXPECT_EQ(CheckAfter(1).size(), 1u);
    EXPECT_EQ(Find(a).State, TaskTransferring);
    EXPECT_EQ(Find(b).State, TaskTransferring);
}

TEST(RecvHold, HeldUntilQuietOrTheLongestHoldAcrossTheTickCountsWrap) {
    RecvHold hold(10000);
    FileTask t;
    t.Length = 1;
    constexpr uint32_t kNone = RecvHold::kNoStream;
    const uint32_t start = 0xFFFFF000u;   // wraps past zero on the way
    EXPECT_FALSE(hold.Held(t, start));
    EXPECT_FALSE(hold.Late(t, start, 0, 1)) << "never dropped: not a late block";
    EXPECT_EQ(hold.Drop(t, 7214, kNone, start), 1);
    EXPECT_TRUE(hold.Held(t, start + RecvHold::kQuietMs - 1));
    EXPECT_FALSE(hold.Held(t, start + RecvHold::kQuietMs + 1));
    EXPECT_TRUE(hold.Late(t, start + RecvHold::kQuietMs + 2, 0, 1)) << "dropped: let go";
    EXPECT_FALSE(hold.Held(t, start + RecvHold::kQuietMs + 2)) << "a hold that ran out stays out";

    EXPECT_EQ(hold.Drop(t, 7214, kNone, start), 2) << "no progress";
    for (uint32_t at = 1000; at < 10000; at += 1000) {
        EXPECT_TRUE(hold.Late(t, start + at, 0, 1)) << at;
        EXPECT_TRUE(hold.Held(t, start + at)) << at;
    }
    EXPECT_TRUE(hold.Held(t, start + 9999)) << "past the wrap the tick count counts true";
    EXPECT_FALSE(hold.Held(t, start + 10000)) << "never longer than the longest hold";
    EXPECT_EQ(hold.Drop(t, 10821, kNone, start), 1) << "progress starts the count again";
    hold.Forget(t);
    EXPECT_FALSE(hold.Held(t, start));
    EXPECT_EQ(hold.Drop(t, 10821, kNone, start), 1);

    // Pruned when done, failed, stopped or gone; kept while waiting or transferring.
    for (int state : {TaskWaiting, TaskTransferring, TaskDone}) {
        hold.Prune([&](const FileTask&) { return state; });
        EXPECT_EQ(hold.Held(t, start), state != TaskDone) << state;
    }
}

// The dropped stream is followed block by block: its next block, and only that,
// is one of it; a block elsewhere leaves it where it was.
TEST(RecvHold, TheDroppedStreamIsFollowedByItsLateBlocks) {
    RecvHold hold(10000);
    FileTask t;
    t.Length = 1;
    EXPECT_FALSE(hold.OfDroppedStream(t, 0)) << "never dropped";
    hold.Drop(t, 3607, 10821, 0);
    EXPECT_TRUE(hold.OfDroppedStream(t, 10821));
    EXPECT_FALSE(hold.OfDroppedStream(t, 3607));
    EXPECT_TRUE(hold.Late(t, 1, 3607, 3607));
    EXPECT_TRUE(hold.OfDroppedStream(t, 10821)) << "a block elsewhere is not the stream's";
    EXPECT_TRUE(hold.Late(t, 2, 10821, 3607));
    EXPECT_TRUE(hold.OfDroppedStream(t, 14428));
    EXPECT_FALSE(hold.OfDroppedStream(t, 10821));
    hold.Drop(t, 3607, RecvHold::kNoStream, 3);
    EXPECT_FALSE(hold.OfDroppedStream(t, 14428)) << "a stream that cannot be followed";
    hold.Drop(t, 3607, 7214, 4);
    hold.Forget(t);
    EXPECT_FALSE(hold.OfDroppedStream(t, 7214));
}

}  // namespace
