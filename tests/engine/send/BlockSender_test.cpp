// The block sender against a recording link: no block larger on the wire than
// compressing it whole would make it, blocks read ahead into
// the encoder leaving in file order and at the upload rate, and blocks of a
// transfer that left the send queue let go, also one already checked when its
// transfer was stopped.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/send/BlockEncoder.h"
#include "platform/TickCount.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "support/TestSupport.h"
#include "tests/engine/EngineFixture.h"

using namespace engine_test;
using testing_support::WriteFile;

namespace {

constexpr int32_t kFileTime = 1700000000;

using compress_test::RandomBytes;
using compress_test::TextBytes;

// What the recording link saw of one transfer: its blocks' flags and bytes, and
// each block's payload bytes on the wire against what compress() would have sent.
struct Sent {
    std::vector<uint8_t> flags;
    std::string data;
    bool inOrder = true;
    std::vector<size_t> wire, rule;
};

size_t RuleSize(const Bytes& plainPacket) {
    const uLong plain = static_cast<uLong>(plainPacket.size() - kPacketHeaderSize);
    Bytes out(compressBound(plain));
    uLongf n = out.size();
    EXPECT_EQ(compress(out.data(), &n, plainPacket.data() + kPacketHeaderSize, plain), Z_OK);
    return std::min<size_t>(n, plain);
}

class BlockSenderTest : public EngineTest {
protected:
    void TearDown() override {
        platform::g_drivenSleepSeam.Clear();
        platform::ReleaseTickCount();
        EngineTest::TearDown();
    }

    // A send task of a real file that the hub has asked for from its start.
    FileTaskRecord Requested(int n, const std::string& data, uint32_t options = 0) {
        const std::string path = home.Root() + "/out/f" + std::to_string(n) + (options ? ".bz2" : "");
        platform::CreateDirectories(home.Root() + "/out");
        WriteFile(path, data);
        platform::SetFileTimes(path, kFileTime, kFileTime);
        FileTaskRecord r = Stored(n, TaskDirSend, TaskWaiting, path);
        if (options) {
            r.FileTask.Options = options;
            EXPECT_EQ(g_sendTasks.AddTask(r), 0);   // the key with its options is the task
        }
        g_context.OnHubFileRequest(RequestPacket(r.FileTask, 0));
        EXPECT_TRUE(g_context.m_sendQueue.HasTask(r.FileTask));
        return r;
    }

    static Sent Of(const std::vector<Bytes>& packets, const FileTaskRecord& task) {
        Sent s;
        for (const Bytes& p : packets) {
            if (p[0] != PKT_FILE_DATA || std::memcmp(p.data() + 12, &task.FileTask, sizeof task.FileTask) != 0) continue;
            s.inOrder &= PacketOffset(p.data()) == s.data.size();
            s.flags.push_back(p[1]);
            // The decoded packet keeps the compressed length it came with.
            s.wire.push_back(ReadPacketHeader(p.data()).compressedLength);
            s.rule.push_back(RuleSize(p));
            s.data.append(reinterpret_cast<const char*>(p.data()) + kDataPacketHeadSize, p.size() - kDataPacketHeadSize);
        }
        return s;
    }
};

TEST_F(BlockSenderTest, NoBlockIsLargerThanCompressingItWhole) {
    const std::string noise = RandomBytes(3607 * 40 + 99, 1), text = TextBytes(3607 * 40 + 99, 2);
    struct Case {
        const char* what;
        const std::string& data;
        uint32_t options;
    } cases[] = {
        {"random bytes", noise, 0},
        {"text", text, 0},
        {"text sent as a .bz2: every block tried", text, kOptionCompressed},
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTaskRecord r = Requested(n++, c.data, c.options);
        while (g_context.m_sendQueue.GetCount() > 0) ASSERT_EQ(g_context.SendFileData(), 1);
        const Sent sent = Of(link.Take(), r);
        EXPECT_EQ(sent.data, c.data);
        ASSERT_EQ(sent.flags.size(), 41u);
        for (size_t i = 0; i < sent.flags.size(); ++i) {
            const uint8_t last = i + 1 == sent.flags.size() ? PKT_FLAG_LAST : 0;
            EXPECT_EQ(sent.flags[i], kDataBlockFlags | last) << "block " << i;
            EXPECT_LE(sent.wire[i], sent.rule[i]) << "block " << i;
        }
    }
}

// Two transfers at once, text and noise, read ahead into an encoder with workers,
// at 256 kbit/s on a driven clock: each leaves in file order with its bytes intact,
// and the blocks leave at the rate.
TEST_F(BlockSenderTest, BlocksReadAheadLeaveInFileOrderAtTheUploadRate) {
    const std::string text = TextBytes(3607 * 60 + 5, 3), noise = RandomBytes(3607 * 20, 9);
    FileTaskRecord a = Requested(1, text), b = Requested(2, noise);
    g_context.MaxIPUpSpeed = 256000;
    platform::DriveTickCount(50000);

    // The wire bytes and the moment each block was handed over.
    struct Timing : PacketSink {
        bool SendPacketBytes(const void* packet, int length) override {
            at.push_back(platform::GetTickCount());
            bits.push_back(static_cast<uint64_t>(length) * 8);
            return inner->SendPacketBytes(packet, length);
        }
        PacketSink* inner = nullptr;
        std::vector<uint32_t> at;
        std::vector<uint64_t> bits;
    } timing;
    timing.inner = &link;
    g_context.SetPacketSink(&timing);

    BlockEncoder encoder(3, 24);
    int handed = 0;
    while (g_context.SendFileDataAhead(encoder) != -1) ++handed;
    EXPECT_EQ(handed, 61 + 20);
    const std::vector<Bytes> packets = link.Take();
    const Sent sentA = Of(packets, a), sentB = Of(packets, b);
    EXPECT_TRUE(sentA.inOrder);
    EXPECT_TRUE(sentB.inOrder);
    EXPECT_EQ(sentA.data, text);
    EXPECT_EQ(sentB.data, noise);
    EXPECT_EQ(sentA.flags.front(), kDataBlockFlags) << "text deflated";
    EXPECT_EQ(sentB.flags.front(), kDataBlockFlags) << "noise: its head deflated, its bytes stored";
    for (const Sent* s : {&sentA, &sentB})
        for (size_t i = 0; i < s->wire.size(); ++i) EXPECT_LE(s->wire[i], s->rule[i]) << "block " << i;

    ASSERT_EQ(timing.at.size(), 81u);
    uint64_t bits = 0;
    for (size_t i = 0; i + 1 < timing.bits.size(); ++i) bits += timing.bits[i];
    const double rate = static_cast<double>(bits) / ((timing.at.back() - timing.at.front()) / 1000.0);
    EXPECT_NEAR(rate, 256000, 256000 * 0.05);
    g_context.SetPacketSink(&link);
}

// A stop, a time-out or a new connection takes the transfer out of the send queue:
// what was read ahead of it does not follow.
TEST_F(BlockSenderTest, BlocksOfATransferThatLeftTheQueueAreLetGo) {
    const std::string text = TextBytes(3607 * 30, 4);
    FileTaskRecord r = Requested(1, text);
    BlockEncoder encoder(2, 16);
    ASSERT_EQ(g_context.SendFileDataAhead(encoder), 1);   // reads ahead, hands over the first
    EXPECT_GT(encoder.Count(), 1);
    ASSERT_EQ(g_context.m_sendQueue.RemoveTask(r.FileTask), 0);
    while (g_context.SendFileDataAhead(encoder) != -1) {
    }
    const Sent sent = Of(link.Take(), r);
    EXPECT_EQ(sent.flags.size(), 1u) << "only the block handed over before the removal";
    EXPECT_EQ(sent.data, text.substr(0, 3607));
}

// On a slow link a block may wait long for its turn: a stop, or the link dropping
// and coming back, while it waits keeps it off the wire (on a new connection it
// would come before the log-on's answer; the hub asks again from what it holds).
TEST_F(BlockSenderTest, ABlockWaitingForTheUploadRateGoesNoFurtherWhenItsTransferOrLinkIsGoneMeanwhile) {
    struct Case {
        const char* name;
        void (*meanwhile)(const FileTaskRecord&);
    } cases[] = {
        {"stopped", [](const FileTaskRecord& r) { ASSERT_EQ(g_context.m_sendQueue.RemoveTask(r.FileTask), 0); }},
        {"link lost", [](const FileTaskRecord&) { g_context.m_registered = 0; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = TextBytes(3607 * 3, 5 + n);
        const FileTaskRecord r = Requested(++n, text);
        g_context.m_registered = 1;
        g_context.MaxIPUpSpeed = 64000;
        platform::DriveTickCount(100000 * n);
        int pauses = 0;
        platform::g_drivenSleepSeam.Set([&](uint32_t) {
            if (++pauses == 1) c.meanwhile(r);
        });
        while (pauses == 0 && g_context.SendFileData() == 1) {
        }
        platform::g_drivenSleepSeam.Clear();
        ASSERT_EQ(pauses, 1) << "a block waited for the rate";
        const Sent sent = Of(link.Take(), r);
        EXPECT_EQ(sent.flags.size(), 1u) << "only the block before the pause";
        EXPECT_EQ(sent.data, text.substr(0, 3607));
        g_context.m_sendQueue.ClearAll();
    }
}

// A stop (state, then the transfer out of the queue, then 18 to the hub) while a
// block already checked is being put on the link: the block goes before the 18,
// never after it. The put is held in the link until the stop has told the hub or
// has plainly been kept waiting for the block.
TEST_F(BlockSenderTest, ABlockOnItsWayWhenItsTransferIsStoppedReachesTheHubBeforeTheStop) {
    const std::string text = TextBytes(3607 * 3, 6);
    const FileTaskRecord r = Requested(1, text);
    g_context.m_registered = 1;

    // Forwards to the recording link; the first data block's put runs the stop
    // meanwhile, on another thread as the window's command does.
    struct HoldingSink : PacketSink {
        PacketSink* next = nullptr;
        std::function<void()> onFirstBlock;
        bool SendPacketBytes(const void* packet, int length) override {
            if (onFirstBlock && static_cast<const uint8_t*>(packet)[0] == PKT_FILE_DATA) std::exchange(onFirstBlock, nullptr)();
            return next->SendPacketBytes(packet, length);
        }
    } sink;
    sink.next = &link;
    std::atomic<bool> told{false};
    std::thread stopper;
    sink.onFirstBlock = [&] {
        stopper = std::thread([&] {
            FileTaskRecord task;
            TaskStamp seen;
            ASSERT_EQ(g_sendTasks.GetTask(r.FileIndex, task, &seen), 0);
            TaskStamp moved;
            ASSERT_EQ(g_sendTasks.SetTaskStateFrom(seen, TaskMove{.state = TaskStopped}, &moved), 0);
            g_context.m_sendQueue.Withdraw(task.FileTask, moved);
            g_context.AnswerTaskStatus(task.FileTask, StatusTerminated);
            told = true;
        });
        // Without the hand-over lock the stop runs through at once; with it, it
        // waits for this put, and this bound only ends the wait for what cannot come.
        testing_support::WaitUntil([&] { return told.load(); }, 1000);
    };
    g_context.SetPacketSink(&sink);
    EXPECT_EQ(g_context.SendFileData(), 1);
    g_context.SetPacketSink(&link);
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    while (g_context.SendFileData() == 1) {
    }

    // In the order the hub got them: the one block, then the 18, then nothing.
    std::vector<int> order;   // 36 for a block of the task, else its status code
    for (const Bytes& p : link.Take()) order.push_back(p[0] == PKT_FILE_DATA ? int{PKT_FILE_DATA} : int{p[485]});
    EXPECT_EQ(order, (std::vector<int>{PKT_FILE_DATA, StatusTerminated}));
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskStopped);
}


// Every remover stops every block of the transfer not yet on the link, whichever
// it is: the first, one in the middle, the last (read, so the transfer has left
// the send queue, but not yet handed over) or any read ahead of them. The blocks
// are read into the encoder and handed over by hand, the remover between the two.
TEST_F(BlockSenderTest, EveryRemoverStopsEveryBlockNotYetOnTheLink) {
    struct Remover {
        const char* name;
        std::function<void(const FileTaskRecord&)> run;
        bool afterLastRead;   // it can meet a transfer whose last block is read
    };
    const Remover removers[] = {
        {"a user's stop", [](const FileTaskRecord& r) {
             FileTaskRecord task;
             TaskStamp seen, moved;
             ASSERT_EQ(g_sendTasks.GetTask(r.FileIndex, task, &seen), 0);
             ASSERT_EQ(g_sendTasks.SetTaskStateFrom(seen, TaskMove{.state = TaskStopped}, &moved), 0);
             EXPECT_EQ(g_context.m_sendQueue.Withdraw(task.FileTask, moved), 0);
             g_context.AnswerTaskStatus(task.FileTask, StatusTerminated);
         }, true},
        {"the hub's refusal", [](const FileTaskRecord& r) {
             g_context.OnFileTaskStatus(StatusPacket(r.FileTask, StatusDestRefused));
             EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskError);
         }, true},
        {"the link's end", [](const FileTaskRecord&) {
             g_context.m_sendQueue.ClearAll();
             g_sendTasks.ResetTaskStates();
         }, true},
        {"the silence", [](const FileTaskRecord&) {
             g_context.RemoveTimedOutTasks(platform::GetTickCount() + 181000);
         }, false},
    };
    // Of a file of three blocks: how many are read before the remover, and how
    // many of those were handed over before it.
    struct Moment {
        const char* name;
        int read, handedOver;
    } const moments[] = {
        {"the first block", 1, 0},
        {"a block in the middle", 2, 1},
        {"the last block", 3, 2},
        {"blocks read ahead with the last", 3, 0},
    };
    int n = 0;
    for (const Remover& remover : removers) {
        for (const Moment& at : moments) {
            if (at.read == 3 && !remover.afterLastRead) continue;
            SCOPED_TRACE(std::string(remover.name) + " at " + at.name);
            const std::string text = TextBytes(3607 * 3, 20 + n);
            const FileTaskRecord r = Requested(++n, text);
            link.Take();
            BlockEncoder encoder(0, 8);
            for (int i = 0; i < at.read; ++i) {
                ASSERT_EQ(g_context.ReadNextBlock(encoder.Reserve()), 0);
                encoder.Submit();
            }
            EXPECT_EQ(g_context.m_sendQueue.GetCount(), at.read == 3 ? 0 : 1);
            for (int i = 0; i < at.handedOver; ++i) {
                g_context.HandOverBlock(*encoder.Oldest());
                encoder.Pop();
            }
            remover.run(r);
            while (DataBlock* block = encoder.Oldest()) {
                g_context.HandOverBlock(*block);
                encoder.Pop();
            }
            while (g_context.SendFileData() == 1) {
            }
            std::vector<int> order;   // 36 for a block of the task, else a status code
            for (const Bytes& p : link.Take())
                if (std::memcmp(p.data() + 12, &r.FileTask, sizeof r.FileTask) == 0)
                    order.push_back(p[0] == PKT_FILE_DATA ? int{PKT_FILE_DATA} : int{p[485]});
            std::vector<int> expected(static_cast<size_t>(at.handedOver), int{PKT_FILE_DATA});
            if (remover.name == removers[0].name) expected.push_back(StatusTerminated);
            if (remover.name == removers[1].name) expected.push_back(4);
            EXPECT_EQ(order, expected);
            EXPECT_NE(Get(TaskDirSend, r.FileIndex).State, TaskAtHub) << "a removed transfer reached the hub";
            g_context.m_sendQueue.ClearAll();
        }
    }
}

}  // namespace
