// The hub link's receiving end: chunks as the socket hands them out, split
// anywhere, become whole packets in the engine's queues, data packets apart from
// the rest; one framing call takes every chunk waiting; the longest packet the
// header allows is framed and left to the packet check; the end of a connection
// frames what still waits; resets from another thread are safe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/HubStreamFramer.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes PacketOf(uint8_t type, size_t payload) {
    Bytes p(kPacketHeaderSize + payload, 0);
    p[0] = type;
    p[1] = 0x80;
    p[2] = static_cast<uint8_t>(payload);
    p[3] = static_cast<uint8_t>(payload >> 8);
    for (size_t i = 0; i < payload; ++i) p[kPacketHeaderSize + i] = static_cast<uint8_t>(type * 7 + i);
    return p;
}

// Received chunks as the socket holds them: Receive hands out the oldest.
class ChunkSource {
public:
    void Add(const uint8_t* data, size_t n) {
        if (n == 0) return;   // the socket never holds an empty chunk
        std::lock_guard<std::mutex> guard(m_lock);
        m_chunks.emplace_back(data, data + n);
    }
    int Receive(void* buffer, int length) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_chunks.empty()) return 0;
        Bytes& c = m_chunks.front();
        const size_t n = std::min(c.size(), static_cast<size_t>(length));
        memcpy(buffer, c.data(), n);
        c.erase(c.begin(), c.begin() + static_cast<long>(n));
        if (c.empty()) m_chunks.pop_front();
        return static_cast<int>(n);
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_chunks.clear();
    }
    HubStreamFramer::ReceiveFn Fn() {
        return [this](void* b, int n) { return Receive(b, n); };
    }

private:
    std::mutex m_lock;
    std::deque<Bytes> m_chunks;
};

std::vector<Bytes> Drain(LockedQueue& queue) {
    std::vector<Bytes> out;
    QueueItem item;
    while (queue.Pop(item) == 0) out.push_back(item.packet);
    return out;
}

class HubStreamFramerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.InitSystemVariables(), 0); }
    testing_support::ProgramHome home;
    CTransferContext engine;
    HubStreamFramer framer;
    ChunkSource source;
};

}  // namespace

TEST_F(HubStreamFramerTest, OneCallTakesEveryWaitingChunkAndRoutesDataPacketsApart) {
    const std::vector<Bytes> messages = {PacketOf(11, 4), PacketOf(1, 0), PacketOf(24, 3000), PacketOf(21, 17)};
    const std::vector<Bytes> data = {PacketOf('$', 3607), PacketOf('$', 1)};
    Bytes stream;
    for (const Bytes* p : {&messages[0], &data[0], &messages[1], &messages[2], &data[1], &messages[3]})
        stream.insert(stream.end(), p->begin(), p->end());

    // Pieces cut at random points: inside headers, inside bodies, several packets
    // in one piece, as one read pass of the socket leaves them before one signal.
    std::mt19937 random(7);
    for (size_t pos = 0; pos < stream.size();) {
        const size_t n = std::min<size_t>(1 + random() % 5000, stream.size() - pos);
        source.Add(stream.data() + pos, n);
        pos += n;
    }
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(stream.size()));
    EXPECT_EQ(source.Receive(stream.data(), 1), 0) << "no chunk is left for a later signal";
    EXPECT_EQ(framer.Held(), 0u);
    EXPECT_EQ(Drain(engine.m_msgQueue), messages);
    EXPECT_EQ(Drain(engine.m_dataQueue), data);
    EXPECT_TRUE(engine.m_hRecvMsgEvent->IsSet());
    EXPECT_TRUE(engine.m_hRecvDataEvent->IsSet());
    EXPECT_EQ(framer.Frame(source.Fn(), engine), 0) << "nothing waiting";
}

// Once registered, framing stops while the data thread has a full queue: the
// rest stays with the socket, whose receive list is bounded. Before registration
// nothing drains that queue, so the hub's answer is framed whatever it holds.
TEST_F(HubStreamFramerTest, AFullDataQueueLeavesTheRestWithTheSocketOnceRegistered) {
    const Bytes block = PacketOf('$', 3607);
    for (int i = 0; i < HubStreamFramer::kDataQueueLimit; ++i) source.Add(block.data(), block.size());
    const Bytes reply = PacketOf(11, 4);
    source.Add(reply.data(), reply.size());

    engine.m_registered = 1;
    const int limit = HubStreamFramer::kDataQueueLimit;
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(block.size()) * limit);
    EXPECT_EQ(engine.m_dataQueue.Size(), limit);
    EXPECT_EQ(engine.m_msgQueue.Size(), 0) << "the packet behind the limit waits";
    EXPECT_EQ(framer.Frame(source.Fn(), engine), 0) << "still full";

    QueueItem item;
    ASSERT_EQ(engine.m_dataQueue.Pop(item), 0);
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(reply.size()));
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{reply});

    Drain(engine.m_dataQueue);
    for (int i = 0; i <= limit; ++i) source.Add(block.data(), block.size());
    engine.m_registered = 0;
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(block.size()) * (limit + 1));
}

TEST_F(HubStreamFramerTest, EverySplitOfAPacketGivesItWholeOnce) {
    const Bytes p = PacketOf(33, 474);
    for (size_t cut = 0; cut <= p.size(); ++cut) {
        source.Add(p.data(), cut);
        EXPECT_GE(framer.Frame(source.Fn(), engine), 0);
        EXPECT_EQ(engine.m_msgQueue.Size(), cut == p.size() ? 1 : 0) << "cut at " << cut;
        source.Add(p.data() + cut, p.size() - cut);
        EXPECT_GE(framer.Frame(source.Fn(), engine), 0);
        ASSERT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{p}) << "cut at " << cut;
        EXPECT_EQ(framer.Held(), 0u);
    }
}

// The 16-bit length says where every packet ends, so one longer than the
// consumers can decode is framed like any other and left to the packet check,
// which refuses it; the packets around it are not disturbed.
TEST_F(HubStreamFramerTest, ThePacketsLongestLengthIsFramedAndRefusedByThePacketCheck) {
    MainLogCapture log;
    const Bytes before = PacketOf(21, 88);
    Bytes longest = PacketOf(21, kMaxPayloadLength);
    for (size_t at : {4, 6}) longest[at] = longest[at + 1] = 0xFF;   // compressed and plain lengths
    const Bytes after = PacketOf('$', 50);
    ASSERT_EQ(longest.size(), 65547u);
    Bytes stream = before;
    for (const Bytes* p : {&std::as_const(longest), &after}) stream.insert(stream.end(), p->begin(), p->end());

    // Read passes of 4097 bytes: the long packet spans 17 of them.
    size_t chunksOfLongest = 0;
    for (size_t pos = 0; pos < stream.size(); pos += 4097) {
        const size_t n = std::min<size_t>(4097, stream.size() - pos);
        source.Add(stream.data() + pos, n);
        if (pos < before.size() + longest.size() && pos + n > before.size()) ++chunksOfLongest;
    }
    ASSERT_EQ(chunksOfLongest, 17u);

    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(stream.size()));
    EXPECT_EQ(framer.Held(), 0u);
    const std::vector<Bytes> messages = Drain(engine.m_msgQueue);
    EXPECT_TRUE(messages == (std::vector<Bytes>{before, longest}));
    EXPECT_EQ(Drain(engine.m_dataQueue), std::vector<Bytes>{after});

    // The consumers' check: the normal packet decodes, the long one is refused
    // with its line and nothing is written past the buffer.
    uint8_t out[kPacketBufferSize];
    EXPECT_EQ(CTransferContext::CheckPacket(before.data(), static_cast<int>(before.size()), out, sizeof out), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(CTransferContext::CheckPacket(messages[1].data(), static_cast<int>(messages[1].size()), out, sizeof out),
              -1);
    EXPECT_TRUE(log.Contains("数据包原始长度[65535]超出缓冲区[8180],已丢弃!"));
}

// At the end of a connection nothing more arrives: every chunk still waiting is
// framed, past the data queue's limit, and an unfinished packet is forgotten.
TEST_F(HubStreamFramerTest, FinishingTheStreamFramesEveryWaitingChunkAndForgetsTheUnfinishedPacket) {
    const Bytes block = PacketOf('$', 3607);
    const Bytes text = PacketOf(20, 30);
    engine.m_registered = 1;
    for (int i = 0; i < HubStreamFramer::kDataQueueLimit + 3; ++i) source.Add(block.data(), block.size());
    source.Add(text.data(), text.size());
    source.Add(text.data(), 20);   // the start of a packet the hub never finished

    framer.FinishStream(source.Fn(), engine);
    uint8_t rest[1];
    EXPECT_EQ(source.Receive(rest, 1), 0) << "nothing is left with the socket";
    EXPECT_EQ(framer.Held(), 0u);
    EXPECT_EQ(Drain(engine.m_dataQueue).size(), HubStreamFramer::kDataQueueLimit + 3u);
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{text});

    // The next connection's stream is cut from its first byte.
    source.Add(text.data(), text.size());
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(text.size()));
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{text});
}

TEST_F(HubStreamFramerTest, ResetsFromTheCommThreadWhileTheDataThreadFrames) {
    // The data thread frames a stream that arrives a byte at a time while the comm
    // thread resets the framing (a close and a connect). A reset drops the bytes
    // held, so what follows may be cut anywhere, but every packet that comes out is
    // exactly as long as its own header says: none is torn by a reset.
    const Bytes p = PacketOf(21, 40);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread framing([&] {
        while (!stop) {
            for (uint8_t b : p) source.Add(&b, 1);
            framer.Frame(source.Fn(), engine);
            ++passes;
        }
    });
    while (passes < 300) framer.Reset();
    stop = true;
    framing.join();
    // A connect after it all: the stream is cut right again.
    framer.Reset();
    source.Clear();   // a connect drops what the old connection left unread
    std::vector<Bytes> out = Drain(engine.m_msgQueue);
    for (const Bytes& got : Drain(engine.m_dataQueue)) out.push_back(got);
    source.Add(p.data(), p.size());
    framer.Frame(source.Fn(), engine);
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{p});
    for (const Bytes& got : out) {
        ASSERT_GE(got.size(), static_cast<size_t>(kPacketHeaderSize));
        EXPECT_EQ(got.size(), kPacketHeaderSize + (got[2] | static_cast<size_t>(got[3]) << 8));
    }
}
