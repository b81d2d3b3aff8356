// The engine's worker threads against a scripted hub link: which packets each
// thread takes and when, the data thread's exit handshake, the send-data
// thread's back-pressure, and stopping all three with packets in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/WorkerThreads.h"
#include "engine/wire/HubPackets.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/FakeHubLink.h"
#include "tests/engine/MainLogCapture.h"

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

using testing_support::WaitUntil;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang
// No test here moves file data: the file queues' ten buffers need not be the
// full size, whose allocation would cost more than the threads under test.
constexpr uint32_t kSmallFileBuffers = 64 * 1024;

// A hub parameter packet that sets MaxRelation, so a handled packet shows.
Bytes Relation(int value) {
    Bytes payload(24, 0);
    memcpy(payload.data(), "MaxRelation", 11);
    const std::string text = std::to_string(value);
    payload.insert(payload.end(), text.begin(), text.end());
    return PlainPacket(PKT_HUB_PARAM, 0x84, payload);
}

class WorkerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        context.m_fileBufferSize = kSmallFileBuffers;
        ASSERT_EQ(context.InitSystemVariables(), 0);
        context.SetHubLink(&link);
    }
    void TearDown() override { context.m_running.Set(0); }

    void QueueMessage(Bytes packet, bool signal = true) {
        context.m_msgQueue.Push(QueueItem{std::move(packet)});
        if (signal) context.m_hRecvMsgEvent->Set();
    }

    MainLogCapture log;
    CTransferContext context;
    FakeHubLink link{&context};
};

TEST_F(WorkerThreads, MessageThreadHandlesControlPacketsWhateverTheLinkState) {
    link.state = LINK_FAILED;
    MessageProcessThread thread(&context);
    ASSERT_EQ(thread.Start(), 0);
    QueueMessage(Relation(5));
    EXPECT_TRUE(WaitUntil([&] { return context.MaxRelation == 5; }, kWait));
    QueueMessage(Relation(6), false);   // no signal: taken on an idle pass
    EXPECT_TRUE(WaitUntil([&] { return context.MaxRelation == 6; }, kWait));

    // A packet that fails its check is skipped; the next one is handled.
    Bytes bad = Relation(7);
    bad.back() ^= 1;
    QueueMessage(bad);
    QueueMessage(Relation(8));
    EXPECT_TRUE(WaitUntil([&] { return context.MaxRelation == 8; }, kWait));
    EXPECT_TRUE(log.Contains("收到一个错误的数据包"));

    context.m_running.Set(0);
    thread.Join();
    EXPECT_TRUE(log.Contains("启动消息处理线程..."));
}

TEST_F(WorkerThreads, MessageThreadTakesOnePacketPerSignalOrIdlePass) {
    for (int i = 1; i <= 10; ++i) QueueMessage(Relation(i), i == 10);
    MessageProcessThread thread(&context);
    const auto start = Clock::now();
    ASSERT_EQ(thread.Start(), 0);
    // The queue empties when the last packet is taken, before it is handled:
    // wait for its line.
    EXPECT_TRUE(WaitUntil([&] { return log.Matching("MaxRelation").size() == 10; }, kWait));
    // One on the signal, then one per 20 ms wait that times out.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(9 * 20));
    EXPECT_EQ(context.MaxRelation.load(), 10);
    const auto lines = log.Matching("MaxRelation");
    // No ASSERT while the thread runs: a return here would join it forever.
    EXPECT_EQ(lines.size(), 10u);
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(), "MaxRelation [1]");   // in arrival order
    }

    // The other events are taken and reset, not left to spin the loop.
    for (auto* e : {context.m_hCompressEndEvent.get(), context.m_hCompressStartEvent.get(),
                    context.m_hCloseCompressEvent.get()})
        e->Set();
    EXPECT_TRUE(WaitUntil([&] { return !context.m_hCloseCompressEvent->IsSet() && !context.m_hCompressEndEvent->IsSet(); }, kWait));
    context.m_running.Set(0);
}

TEST_F(WorkerThreads, MessageThreadTakesTheDayChangeOnItsEvent) {
    context.SetProgramDir(log.Home().ProgramDir());
    const std::string flag = context.Layout().HubDir() + "/left.txt.ok";
    ASSERT_TRUE(platform::CreateDirectories(context.Layout().HubDir()));
    testing_support::WriteFile(flag, "");
    MessageProcessThread thread(&context);
    ASSERT_EQ(thread.Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(platform::PathExists(flag));
    context.m_hNewDayEvent->Set();   // the day change ends by clearing the hub folder's flags
    EXPECT_TRUE(WaitUntil([&] { return !platform::PathExists(flag); }, kWait));
    EXPECT_FALSE(context.m_hNewDayEvent->IsSet());
    context.m_running.Set(0);
}

TEST_F(WorkerThreads, ProcessMessageOnAnEmptyQueueFails) {
    MessageProcessThread thread(&context);
    EXPECT_EQ(thread.ProcessMessage(), -1);
    EXPECT_EQ(log.LevelOf("从数据接收队列中取数据失败"), "警告");
}

TEST_F(WorkerThreads, DataThreadFramesOnlyOnANormalLinkOnceRegistered) {
    DataProcessThread thread(&context);
    MessageProcessThread messages(&context);
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_EQ(messages.Start(), 0);
    link.Arrive(Relation(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(link.frameCalls.load(), 0);   // not registered: the comm thread frames

    context.m_registered = 1;
    link.state = LINK_CONNECTING;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(link.frameCalls.load(), 0);

    link.state = LINK_NORMAL;
    EXPECT_TRUE(WaitUntil([&] { return context.MaxRelation == 3; }, kWait));
    EXPECT_GE(link.frameCalls.load(), 1);
    EXPECT_FALSE(link.RecvEvent().IsSet());

    // Packets of the data queue are handled on the data thread.
    context.m_dataQueue.Push(QueueItem{PlainPacket(PKT_HUB_TEXT, 0x84, Bytes{'o', 'k', 0})});
    context.m_hRecvDataEvent->Set();
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("] ok"); }, kWait));
    context.m_running.Set(0);
}

TEST_F(WorkerThreads, DataThreadAnswersItsExitEvent) {
    context.m_registered = 1;
    DataProcessThread thread(&context);
    ASSERT_EQ(thread.Start(), 0);
    context.m_hDataProcessExitEvent->Set();
    EXPECT_TRUE(context.m_hDataProcessExitEventAns->Wait(kWait));
    thread.Join();   // ended although m_running is still set
    EXPECT_EQ(context.m_running.Get(), 1);
    EXPECT_EQ(log.LevelOf("数据处理线程收到退出事件!"), "信息");
}

TEST_F(WorkerThreads, DataThreadAnswersAfterItsLoopEndsAnyway) {
    link.state = LINK_FAILED;   // the exit event is not even waited on
    DataProcessThread thread(&context);
    ASSERT_EQ(thread.Start(), 0);
    context.m_running.Set(0);
    EXPECT_TRUE(context.m_hDataProcessExitEventAns->Wait(kWait));
    thread.Join();
}

TEST_F(WorkerThreads, DrainTakesAtMost1024PacketsAPass) {
    for (int i = 0; i < 1500; ++i) context.m_dataQueue.Push(QueueItem{PlainPacket(PKT_IDLE, 0x80, {})});
    DataProcessThread thread(&context);
    EXPECT_EQ(thread.DrainDataQueue(), 0);
    EXPECT_EQ(context.m_dataQueue.Size(), 1500 - 1024);
    EXPECT_EQ(thread.DrainDataQueue(), 0);
    EXPECT_EQ(context.m_dataQueue.Size(), 0);
}

TEST_F(WorkerThreads, SendBlocksHoldsBackWhileTheSocketHas20MiBUnsent) {
    SendDataThread thread(&context);
    std::atomic<int> blocks{0};
    auto fiveBlocks = [&] { return ++blocks < 5; };

    link.pending = SendDataThread::kSendBacklogLimit;
    std::atomic<int> sent{-1};
    std::thread pass([&] { sent = thread.SendBlocks(fiveBlocks); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(blocks.load(), 0);
    link.pending = SendDataThread::kSendBacklogLimit - 1;
    pass.join();
    EXPECT_EQ(sent.load(), 5);   // stopped when no transfer was left

    // A link that drops during the wait ends the pass.
    blocks = 0;
    link.pending = SendDataThread::kSendBacklogLimit + 4096;
    std::thread dropped([&] { sent = thread.SendBlocks(fiveBlocks); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    link.state = LINK_FAILED;
    dropped.join();
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(blocks.load(), 0);

    link.state = LINK_NORMAL;
    link.pending = 0;
    EXPECT_EQ(thread.SendBlocks([] { return true; }), SendDataThread::kMaxBlocksPerPass);
}

// Each round starts and stops all three threads while packets keep arriving and
// leaving; the rounds alternate between a registered and an unregistered station.
TEST_F(WorkerThreads, AllThreadsStopWithinOnePassWithPacketsInFlight) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        CTransferContext c;
        c.m_fileBufferSize = kSmallFileBuffers;
        ASSERT_EQ(c.InitSystemVariables(), 0);
        FakeHubLink l(&c);
        c.SetHubLink(&l);
        c.MaxIPUpSpeed = 1 << 30;
        c.m_registered = round % 2;
        auto msg = std::make_unique<MessageProcessThread>(&c);
        auto data = std::make_unique<DataProcessThread>(&c);
        auto send = std::make_unique<SendDataThread>(&c);
        ASSERT_EQ(msg->Start(), 0);
        ASSERT_EQ(data->Start(), 0);
        ASSERT_EQ(send->Start(), 0);
        std::atomic<bool> producing{true};
        std::thread producer([&] {
            for (int i = 0; producing; ++i) {
                l.Arrive(Relation(i));
                c.m_dataQueue.Push(QueueItem{PlainPacket(PKT_IDLE, 0x80, {})});
                c.m_hRecvDataEvent->Set();
                c.SendUserQuery(2);   // packets leaving while the threads run
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const auto stop = Clock::now();
        c.m_running.Set(0);
        msg->Join();
        data->Join();
        send->Join();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count();
        producing = false;
        producer.join();
        // A pass takes milliseconds; the bound leaves a loaded machine room and
        // still catches a thread that goes on past the pass it was in.
        EXPECT_LT(took, 2000) << "a thread outlived its pass";
        EXPECT_TRUE(c.m_hDataProcessExitEventAns->IsSet());
        // What is still queued is freed with the queues.
    }
}

}  // namespace
