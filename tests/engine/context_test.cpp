/*
 * Tests the engine's shared plumbing. LockedQueue hands packets out in arrival order and fails Pop
 * when empty, and two ThreadBase producers feed one consumer without loss. CTransferContext starts
 * with fixed defaults and null events, which InitSystemVariables creates unset and manual-reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "engine/LockedQueue.h"
#include "engine/ThreadBase.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"

TEST(LockedQueue, KeepsArrivalOrderAndFailsWhenEmpty) {
    LockedQueue q;
    QueueItem item;
    // Pop on an empty queue returns nonzero and leaves item empty.
    EXPECT_NE(q.Pop(item), 0);
    EXPECT_TRUE(item.packet.empty());
    // Item i holds 12+i bytes, all equal to i, so its length and first byte both show which item
    // came out.
    for (uint8_t i = 1; i <= 3; ++i) EXPECT_EQ(q.Push(QueueItem{std::vector<uint8_t>(12 + i, i)}), 0);
    EXPECT_EQ(q.Size(), 3);
    for (uint8_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(q.Pop(item), 0);
        EXPECT_EQ(item.Length(), 12 + i);
        EXPECT_EQ(item.packet[0], i);
    }
    EXPECT_EQ(q.Size(), 0);
}

TEST(LockedQueue, ProducersAndConsumerLoseNothing) {
    LockedQueue q;
    struct Producer : ThreadBase {
        LockedQueue& q;
        uint8_t tag;
        Producer(LockedQueue& q, uint8_t tag) : q(q), tag(tag) {}
        int Run() override {
            for (int i = 0; i < 5000; ++i) q.Push(QueueItem{std::vector<uint8_t>(13, tag)});
            return tag;
        }
    } a(q, 1), b(q, 2);
    ASSERT_EQ(a.Start(), 0);
    ASSERT_EQ(b.Start(), 0);
    EXPECT_EQ(a.Start(), -1);   // started once only
    int taken = 0;
    QueueItem item;
    // Pop may find the queue empty while the producers run, so the loop retries until all 10000
    // items (5000 from each) are taken.
    while (taken < 10000)
        if (q.Pop(item) == 0) ++taken;
    EXPECT_EQ(a.Join(), 0);
    EXPECT_EQ(b.Join(), 0);
    // Join returns 0, while ExitCode gives Run's return, which is the producer's tag.
    EXPECT_EQ(a.ExitCode(), 1);
    EXPECT_EQ(b.ExitCode(), 2);
    EXPECT_EQ(q.Size(), 0);
}

TEST(TransferContext, DefaultsAndEvents) {
    CTransferContext context;
    EXPECT_EQ(context.m_day.load(), TodayYmd());   // no day change on the first tick
    EXPECT_FALSE(context.IsNewDay());
    EXPECT_EQ(context.m_running.Get(), 1);
    EXPECT_EQ(context.m_loggedOn.Get(), 0);
    EXPECT_EQ(context.m_registered.load(), 0);
    EXPECT_EQ(context.MaxIPUpSpeed.load(), 64000);
    EXPECT_EQ(context.MaxIPUpPktSize.load(), 4096);
    EXPECT_EQ(context.m_sendCursor, -1);
    EXPECT_EQ(context.m_hRecvMsgEvent, nullptr);

    // Every event is null until InitSystemVariables creates it, unset.
    ASSERT_EQ(context.InitSystemVariables(), 0);
    for (auto* e : {&context.m_hCompressEndEvent, &context.m_hCompressStartEvent, &context.m_hCloseCompressEvent,
                    &context.m_hRecvMsgEvent, &context.m_hRecvDataEvent, &context.m_hNewDayEvent,
                    &context.m_hDataProcessExitEvent, &context.m_hDataProcessExitEventAns}) {
        ASSERT_NE(*e, nullptr);
        EXPECT_FALSE((*e)->IsSet());
        (*e)->Set();   // manual-reset: stays set
        EXPECT_TRUE((*e)->Wait(0));
        EXPECT_TRUE((*e)->Wait(0));
    }
}
