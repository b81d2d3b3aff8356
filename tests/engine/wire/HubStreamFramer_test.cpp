// The hub link's receiving end: chunks as the socket hands them out, split
// anywhere, become whole packets in the engine's queues, data packets apart from
// the rest; one framing call takes every chunk waiting; a length no packet can
// have stops the stream; resets from another thread are safe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/HubStreamFramer.h"
#include "support/TestSupport.h"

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

TEST_F(HubStreamFramerTest, ALengthNoPacketCanHaveStopsTheStreamUntilReset) {
    const Bytes before = PacketOf(21, 10);
    const Bytes longest = PacketOf('$', kMaxHubPacketLength - kPacketHeaderSize);
    Bytes tooLong = PacketOf(21, kMaxHubPacketLength - kPacketHeaderSize + 1);
    Bytes stream = before;
    stream.insert(stream.end(), longest.begin(), longest.end());
    stream.insert(stream.end(), tooLong.begin(), tooLong.begin() + kPacketHeaderSize);
    source.Add(stream.data(), stream.size());

    EXPECT_EQ(framer.Frame(source.Fn(), engine), -1);
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{before}) << "what came before is queued";
    EXPECT_EQ(Drain(engine.m_dataQueue), std::vector<Bytes>{longest}) << "the longest packet is taken";

    source.Add(before.data(), before.size());
    EXPECT_EQ(framer.Frame(source.Fn(), engine), 0) << "refused once: nothing more is taken";
    EXPECT_EQ(engine.m_msgQueue.Size(), 0);

    framer.Reset();   // the next connection
    EXPECT_EQ(framer.Frame(source.Fn(), engine), static_cast<int>(before.size()));
    EXPECT_EQ(Drain(engine.m_msgQueue), std::vector<Bytes>{before});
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
