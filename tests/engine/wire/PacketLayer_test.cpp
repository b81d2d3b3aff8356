// The packet layer with real bytes: the header layout, the sender (compression
// when it pays, lengths, adler32, refused lengths, hand-over, upload pacing on a
// driven tick count) and every way the receive check drops a packet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/wire/PacketHeader.h"
#include "engine/wire/PacketLayer.h"
#include "engine/wire/PacketSink.h"
#include "platform/TickCount.h"
#include "support/TestSupport.h"

using Bytes = std::vector<uint8_t>;
using testing_support::ProgramHome;
using testing_support::ReadLines;

namespace {

class CapturingSink : public PacketSink {
public:
    bool SendPacketBytes(const void* packet, int length) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto* p = static_cast<const uint8_t*>(packet);
        sent.emplace_back(p, p + length);
        return accept;
    }
    std::mutex lock;
    std::vector<Bytes> sent;
    bool accept = true;
};

Bytes Packet(uint8_t type, uint8_t flags, const Bytes& payload) {
    Bytes p(kPacketHeaderSize, 0);
    p[0] = type;
    p[1] = flags;
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "SrcId=A1 DestID=B2 SubDir=reports\\2024 ";
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

Bytes Random(size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes Compressed(const Bytes& plain) {
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(n);
    EXPECT_EQ(compress(out.data(), &n, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
    out.resize(n);
    return out;
}

uint32_t Adler(const Bytes& b) { return static_cast<uint32_t>(adler32(1L, b.data(), static_cast<uInt>(b.size()))); }

// A packet as it may arrive: a header with any lengths, then the body.
Bytes Received(uint8_t type, uint8_t flags, uint16_t sent, uint16_t compressed, uint16_t plain, uint32_t adler,
               const Bytes& body) {
    Bytes p(kPacketHeaderSize);
    PacketHeader h {type, flags, sent, compressed, plain, adler};
    WritePacketHeader(p.data(), h);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

class PacketLayerTest : public ::testing::Test {
protected:
    void SetUp() override { g_mainLog.SetFile("packet.log"); }
    void TearDown() override { platform::ReleaseTickCount(); }

    std::vector<std::string> Log() { return ReadLines(LogFolder() + "/packet.log"); }
    bool Logged(const std::string& text) {
        for (const auto& line : Log())
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    ProgramHome home;
    CTransferContext engine;
    CapturingSink sink;
};

}  // namespace

TEST(PacketHeaderTest, FieldsSitAtTheirOffsetsLittleEndian) {
    const uint8_t wire[12] = {0x24, 0x85, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x01, 0x02, 0x03, 0x04};
    PacketHeader h = ReadPacketHeader(wire);
    EXPECT_EQ(h.type, 0x24);
    EXPECT_EQ(h.flags, 0x85);
    EXPECT_EQ(h.sentLength, 0x1234);
    EXPECT_EQ(h.compressedLength, 0x5678);
    EXPECT_EQ(h.uncompressedLength, 0x9ABC);
    EXPECT_EQ(h.adler32, 0x04030201u);
    uint8_t back[12] = {};
    WritePacketHeader(back, h);
    EXPECT_EQ(0, memcmp(back, wire, sizeof wire));
}

TEST_F(PacketLayerTest, SenderFillsHeaderAndCompressesOnlyWhenItPays) {
    engine.SetPacketSink(&sink);
    engine.MaxIPUpSpeed = 1000000000;   // no pacing here
    struct Case {
        const char* name;
        uint8_t flags;
        Bytes payload;
        uint8_t flagsOut;
    };
    const Case cases[] = {
        {"text compresses", 0x05, Text(3607), 0x05},
        {"last data block compresses", 0x85, Text(2000), 0x85},
        {"random data does not shrink", 0x85, Random(3607), 0x84},
        {"two bytes do not shrink", 0x81, Bytes {'a', 'b'}, 0x80},
        {"control packet, no compression asked", 0x84, Text(400), 0x84},
        {"keep-alive: no payload, no checksum flag", 0x80, Bytes {}, 0x80},
        {"reserved bit passes through untouched", 0x06, Text(100), 0x06},
        {"largest packet", 0x84, Random(kMaxSendPacketLength - kPacketHeaderSize), 0x84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.sent.clear();
        Bytes packet = Packet(20, c.flags, c.payload);
        const Bytes before = packet;
        ASSERT_TRUE(engine.SendPacket(packet.data(), static_cast<int>(packet.size())));
        EXPECT_EQ(packet, before) << "the caller's buffer is not changed";
        ASSERT_EQ(sink.sent.size(), 1u);
        const Bytes& wire = sink.sent[0];
        PacketHeader h = ReadPacketHeader(wire.data());
        const Bytes body(wire.begin() + kPacketHeaderSize, wire.end());
        EXPECT_EQ(h.type, 20);
        EXPECT_EQ(h.flags, c.flagsOut);
        EXPECT_EQ(h.sentLength, body.size());
        EXPECT_EQ(h.uncompressedLength, c.payload.size());
        EXPECT_EQ(h.adler32, Adler(body)) << "written whatever the flags";
        if (c.flagsOut & PKT_FLAG_COMPRESSED) {
            EXPECT_LT(body.size(), c.payload.size());
            EXPECT_EQ(h.compressedLength, h.sentLength);
            EXPECT_EQ(body, Compressed(c.payload)) << "the same bytes compress() gives";
        } else {
            EXPECT_EQ(h.compressedLength, c.payload.size());
            EXPECT_EQ(body, c.payload);
        }
        // And the receive side gives back the payload.
        Bytes out(kPacketBufferSize);
        ASSERT_EQ(CTransferContext::CheckPacket(wire.data(), static_cast<int>(wire.size()), out.data(),
                                                static_cast<int>(out.size())),
                  0);
        EXPECT_EQ(ReadPacketHeader(out.data()).sentLength, c.payload.size());
        EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), out.begin() + kPacketHeaderSize));
    }
}

// A data block's payload: its head (task and offset, mostly zeros), then file bytes.
Bytes DataPayload(const Bytes& file) {
    Bytes payload(477, 0);
    const char task[] = "A1\0B2 /data/out/reports/2024/trades.bin";
    std::memcpy(payload.data(), task, sizeof task);
    payload.insert(payload.end(), file.begin(), file.end());
    return payload;
}

// What compress() makes of the payload, sent only when smaller: the size no data
// packet may exceed.
size_t RuleSize(const Bytes& payload) { return std::min(Compressed(payload).size(), payload.size()); }

// Every data block goes out no larger than compressing it whole would make it,
// whether its file bytes are deflated or copied after a deflated head, and the
// receiving side gets the payload back byte for byte.
TEST_F(PacketLayerTest, DataBlocksAreNeverLargerThanCompressingThemWhole) {
    struct Case {
        const char* name;
        Bytes file;
        bool deflateFile;     // the gate's word
        PacketForm form;      // what goes out
    };
    const Case cases[] = {
        {"random, tried: copying beats deflating them", Random(3607), true, PacketForm::Head},
        {"random, not tried", Random(3607), false, PacketForm::Head},
        {"zeros", Bytes(3607, 0), true, PacketForm::Whole},
        {"text", Text(3607), true, PacketForm::Whole},
        {"a short last block of random bytes (always deflated whole too)", Random(100), true, PacketForm::Whole},
        {"a short last block of text", Text(100), true, PacketForm::Whole},
        {"no file bytes", Bytes {}, true, PacketForm::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = DataPayload(c.file);
        Bytes packet = Packet(36, 0x85, payload);
        PacketDeflate how;
        how.whole = c.deflateFile;
        how.head = 473;   // the task; the offset goes with the file bytes
        uint8_t wire[kMaxSendPacketLength];
        int wireLength = 0;
        PacketForm form = PacketForm::Plain;
        ASSERT_TRUE(EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire,
                                 wireLength, how, &form));
        const PacketHeader h = ReadPacketHeader(wire);
        const Bytes body(wire + kPacketHeaderSize, wire + wireLength);
        EXPECT_EQ(form, c.form);
        EXPECT_LE(body.size(), RuleSize(payload));
        EXPECT_EQ(h.flags, 0x85);
        EXPECT_EQ(h.sentLength, body.size());
        EXPECT_EQ(h.compressedLength, h.sentLength);
        EXPECT_EQ(h.uncompressedLength, payload.size());
        EXPECT_EQ(h.adler32, Adler(body));
        if (form == PacketForm::Whole) {
            EXPECT_EQ(body, Compressed(payload)) << "the bytes compress() gives";
        }

        // zlib's own uncompress() reads it, adler32 and all.
        Bytes plain(payload.size());
        uLongf plainLength = plain.size();
        ASSERT_EQ(uncompress(plain.data(), &plainLength, body.data(), body.size()), Z_OK);
        EXPECT_EQ(plain, payload);
        // And so does the receiving side.
        Bytes out(kPacketBufferSize);
        ASSERT_EQ(CTransferContext::CheckPacket(wire, wireLength, out.data(), static_cast<int>(out.size())), 0);
        EXPECT_EQ(Bytes(out.begin() + kPacketHeaderSize, out.begin() + kPacketHeaderSize + ReadPacketHeader(out.data()).sentLength),
                  payload);

        // Encoded in place, the same bytes.
        Bytes inPlace = packet;
        int inPlaceLength = 0;
        ASSERT_TRUE(EncodePacket(DeflateStream::ForThread(), inPlace.data(), static_cast<int>(inPlace.size()),
                                 inPlace.data(), inPlaceLength, how));
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + inPlaceLength), Bytes(wire, wire + wireLength));
    }
}

// One thread's stream keeps the deflated heads of the last few transfers: blocks of
// more transfers than it keeps, in turn, with whole forms between them, come out
// as they would on a fresh stream each.
TEST_F(PacketLayerTest, HeadAndWholeFormsAlternateOnOneStream) {
    auto encode = [](DeflateStream& z, const Bytes& payload, bool whole) {
        Bytes packet = Packet(36, 0x05, payload);
        PacketDeflate how;
        how.whole = whole;
        how.head = 473;
        uint8_t wire[kMaxSendPacketLength];
        int n = 0;
        EXPECT_TRUE(EncodePacket(z, packet.data(), static_cast<int>(packet.size()), wire, n, how));
        return Bytes(wire, wire + n);
    };
    struct Block {
        Bytes payload;
        Bytes head, whole;   // each encoded on a fresh stream
    };
    std::vector<Block> blocks;
    for (unsigned transfer = 0; transfer < 11; ++transfer) {
        Bytes payload = DataPayload(transfer % 2 ? Text(3607) : Random(3607, transfer));
        payload[40] = static_cast<uint8_t>('a' + transfer);   // each its own task
        DeflateStream fresh1, fresh2;
        blocks.push_back({payload, encode(fresh1, payload, false), encode(fresh2, payload, true)});
    }
    DeflateStream reused;
    for (int round = 0; round < 3; ++round) {
        for (const Block& b : blocks) {
            EXPECT_EQ(encode(reused, b.payload, false), b.head);
            EXPECT_EQ(encode(reused, b.payload, true), b.whole);
        }
    }
    // The random blocks went in their head form, and it inflates to the payload.
    const Bytes& random = blocks[0].head;
    ASSERT_NE(ReadPacketHeader(random.data()).flags & PKT_FLAG_COMPRESSED, 0);
    Bytes plain(blocks[0].payload.size());
    uLongf plainLength = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainLength, random.data() + kPacketHeaderSize, random.size() - kPacketHeaderSize),
              Z_OK);
    EXPECT_EQ(plain, blocks[0].payload);
}

TEST_F(PacketLayerTest, SenderRefusesLengthsOutsideItsBuffer) {
    engine.SetPacketSink(&sink);
    Bytes big = Packet(20, 0x84, Random(kMaxSendPacketLength - kPacketHeaderSize + 1));
    EXPECT_FALSE(engine.SendPacket(big.data(), static_cast<int>(big.size())));
    EXPECT_TRUE(Logged("发送数据包长度[4101]不对,已丢弃!"));
    Bytes small(11, 0);
    EXPECT_FALSE(engine.SendPacket(small.data(), 11));
    EXPECT_TRUE(Logged("发送数据包长度[11]不对,已丢弃!"));
    EXPECT_FALSE(engine.SendPacket(nullptr, 12));
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(PacketLayerTest, FailedHandOverIsReported) {
    Bytes packet = Packet(1, 0x80, {});
    EXPECT_FALSE(engine.SendPacket(packet.data(), 12)) << "no link registered";
    EXPECT_TRUE(Logged("发送数据失败"));
    engine.SetPacketSink(&sink);
    sink.accept = false;
    EXPECT_FALSE(engine.SendPacket(packet.data(), 12));
    sink.accept = true;
    EXPECT_TRUE(engine.SendPacket(packet.data(), 12));
}

TEST_F(PacketLayerTest, UploadPacingWaitsForThePreviousPacketsBits) {
    engine.SetPacketSink(&sink);
    Bytes full = Packet(36, 0x84, Random(4096 - kPacketHeaderSize));   // 4096 bytes on the wire
    Bytes tiny = Packet(1, 0x80, {});
    auto send = [&](const Bytes& p) { ASSERT_TRUE(engine.SendPacket(p.data(), static_cast<int>(p.size()))); };

    platform::DriveTickCount(100000);
    send(full);   // first packet: nothing outstanding
    EXPECT_EQ(platform::GetTickCount(), 100000u);
    send(full);   // 4096 * 8 bits at 64000 bit/s = 512 ms, less 10 ms of slack
    EXPECT_EQ(platform::GetTickCount(), 100000u + 502);
    platform::AdvanceTickCount(1000);
    send(tiny);   // the 4096-byte packet has drained
    const uint32_t afterTiny = platform::GetTickCount();
    send(full);   // 96 bits = 1.5 ms: no wait
    EXPECT_EQ(platform::GetTickCount(), afterTiny);

    // The count wraps: the elapsed time is still the true difference.
    platform::DriveTickCount(0xFFFFFFC0u);
    engine.m_lastSendTick = 0xFFFFFFC0u - 5000;
    engine.m_outstandingBits = 0;
    send(full);
    platform::AdvanceTickCount(0x100);   // now 0xC0, 256 ms later across the wrap
    send(full);   // 32768 - 256 * 64 = 16384 bits left = 256 ms: waits 246
    EXPECT_EQ(platform::GetTickCount(), 0xC0u + 246);
    platform::AdvanceTickCount(600);
    send(full);   // drained by now: no wait
    EXPECT_EQ(platform::GetTickCount(), 0xC0u + 246 + 600);
}

// A sender's pause counts as time elapsed at the next packet: a stream of packets
// must still leave at the rate, not every other one without a wait.
TEST_F(PacketLayerTest, AStreamOfPacketsLeavesAtTheRate) {
    engine.SetPacketSink(&sink);
    Bytes full = Packet(36, 0x84, Random(4096 - kPacketHeaderSize));   // 512 ms at 64000 bit/s
    platform::DriveTickCount(100000);
    std::vector<uint32_t> handedAt;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(engine.SendPacket(full.data(), static_cast<int>(full.size())));
        handedAt.push_back(platform::GetTickCount() - 100000);
    }
    // The second waits for the first less the 10 ms of slack; every later one a
    // whole packet's time, the slack carried along.
    EXPECT_EQ(handedAt[0], 0u);
    EXPECT_EQ(handedAt[1], 502u);
    for (size_t i = 2; i < handedAt.size(); ++i) EXPECT_EQ(handedAt[i] - handedAt[i - 1], 512u) << i;
    const double rate = 19.0 * 4096 * 8 / (handedAt.back() / 1000.0);
    EXPECT_NEAR(rate, 64000, 64000 * 0.01);

    // Above 1.6 Mbit/s a packet's own time is under the 20 ms not worth a pause:
    // the waits add up until one is.
    engine.MaxIPUpSpeed = 4000000;
    platform::AdvanceTickCount(10000);
    const uint32_t start = platform::GetTickCount();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(engine.SendPacket(full.data(), static_cast<int>(full.size())));
    const double fast = 99.0 * 4096 * 8 / ((platform::GetTickCount() - start) / 1000.0);
    EXPECT_NEAR(fast, 4000000, 4000000 * 0.05);
}

TEST_F(PacketLayerTest, SendsUnderNoPacingWaitNeverPauseButTheNextPacedSendWaitsForThem) {
    engine.SetPacketSink(&sink);
    Bytes full = Packet(36, 0x84, Random(4096 - kPacketHeaderSize));   // 512 ms at 64000 bit/s
    auto send = [&](const Bytes& p) { ASSERT_TRUE(engine.SendPacket(p.data(), static_cast<int>(p.size()))); };

    platform::DriveTickCount(100000);
    send(full);
    {
        NoPacingWait comm;
        send(full);   // would wait 502 ms
        {
            NoPacingWait nested;
        }
        send(full);   // still inside the outer scope
        EXPECT_EQ(platform::GetTickCount(), 100000u) << "the comm thread never pauses";
    }
    EXPECT_EQ(sink.sent.size(), 3u);
    send(full);   // three packets outstanding: 3 * 512 ms, less 10
    EXPECT_EQ(platform::GetTickCount(), 100000u + 1526);
}

// A sender paused for the upload (minutes of it at the slowest rate) goes on as
// soon as the threads are stopped, and later senders do not pause at all: no stop
// waits for the pacing.
TEST_F(PacketLayerTest, TheStopEndsAPauseForTheUpload) {
    engine.SetPacketSink(&sink);
    engine.MaxIPUpSpeed = 10;
    Bytes full = Packet(36, 0x84, Random(4096 - kPacketHeaderSize));
    {
        NoPacingWait unpaced;
        ASSERT_TRUE(engine.SendPacket(full.data(), static_cast<int>(full.size())));
    }
    std::atomic<bool> sent{false};
    std::thread paced([&] {
        engine.SendPacket(full.data(), static_cast<int>(full.size()));
        sent = true;
    });
    // Pausing for the upload, or about to.
    ASSERT_FALSE(testing_support::WaitUntil([&] { return sent.load(); }, 200)) << "no pause was taken";
    engine.StopPacing(true);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return sent.load(); }));
    paced.join();
    ASSERT_TRUE(engine.SendPacket(full.data(), static_cast<int>(full.size())));
    EXPECT_EQ(sink.sent.size(), 3u);
    engine.StopPacing(false);
}

TEST_F(PacketLayerTest, ReceiveCheckDropsEveryPacketThatCannotBeDecoded) {
    const Bytes text = Text(3000);
    const Bytes packed = Compressed(text);
    const Bytes bomb = Compressed(Bytes(60000, 0));
    Bytes corrupt = packed;
    corrupt[packed.size() / 2] ^= 0x5A;
    const Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    const Bytes big = Random(8181);
    auto u16 = [](size_t n) { return static_cast<uint16_t>(n); };
    const std::string badAdler = "收到一个错误的数据包，校验值为[0x" + [&] {
        char hex[64];
        snprintf(hex, sizeof hex, "%X],\t\t\t\t\t\t\t\t   应为[0x%X],已丢弃!", Adler(text), 0x12345678u);
        return std::string(hex);
    }();

    struct Case {
        const char* name;
        Bytes packet;
        int result;
        std::string line;   // the log line of a drop
    };
    const Case cases[] = {
        {"plain, checked", Received(20, 0x84, u16(text.size()), u16(text.size()), u16(text.size()), Adler(text), text), 0,
         ""},
        {"compressed, checked",
         Received(36, 0x85, u16(packed.size()), u16(packed.size()), u16(text.size()), Adler(packed), packed), 0, ""},
        {"wrong adler32, flag 0x04",
         Received(20, 0x84, u16(text.size()), u16(text.size()), u16(text.size()), 0x12345678u, text), -1, badAdler},
        {"wrong adler32 without flag 0x04 is not tested",
         Received(20, 0x80, u16(text.size()), u16(text.size()), u16(text.size()), 0x12345678u, text), 0, ""},
        {"shorter than a header", Bytes {20, 0x84, 0, 0, 0}, -1, "收到的数据包长度[5]不足包头长度,已丢弃!"},
        {"sent length beyond the bytes received",
         Received(20, 0x80, 200, 200, 200, 0, Bytes(100, 'x')), -1, "数据包发送长度[200]超出收到的字节数[100],已丢弃!"},
        {"plain length beyond the buffer",
         Received(20, 0x80, u16(big.size()), u16(big.size()), u16(big.size()), 0, big), -1,
         "数据包原始长度[8181]超出缓冲区[8180],已丢弃!"},
        {"plain payload shorter than its length claims", Received(20, 0x80, 10, 10, 40, 0, Bytes(10, 'x')), -1,
         "数据包原始长度[40]超出发送长度[10],已丢弃!"},
        {"compressed length beyond the sent length",
         Received(36, 0x81, u16(packed.size()), u16(packed.size() + 1), u16(text.size()), 0, packed), -1,
         "数据包压缩长度[" + std::to_string(packed.size() + 1) + "]超出发送长度[" + std::to_string(packed.size()) +
             "],已丢弃!"},
        {"inflates to less than claimed",
         Received(36, 0x81, u16(packed.size()), u16(packed.size()), u16(text.size() + 1), 0, packed), -1,
         "解压数据包出错：解压后的数据\t\t\t\t\t\t\t\t\t\t   长度与原始长度不符! 丢弃!"},
        {"inflate bomb: more than claimed", Received(36, 0x81, u16(bomb.size()), u16(bomb.size()), 100, 0, bomb), -1,
         "解压数据包出错:输出缓冲区不够! 丢弃!"},
        {"stream with data but a plain length of 0",
         Received(36, 0x81, u16(packed.size()), u16(packed.size()), 0, 0, packed), -1,
         "解压数据包出错:输出缓冲区不够! 丢弃!"},
        {"corrupt stream",
         Received(36, 0x81, u16(corrupt.size()), u16(corrupt.size()), u16(text.size()), 0, corrupt), -1,
         "解压数据包出错:压缩数据已被破坏! 丢弃!"},
        {"stream cut short",
         Received(36, 0x81, u16(truncated.size()), u16(truncated.size()), u16(text.size()), 0, truncated), -1,
         "解压数据包出错:压缩数据已被破坏! 丢弃!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size buffers: the sanitizer build catches any byte read or written past them.
        Bytes packet = c.packet;
        Bytes out(kPacketBufferSize);
        EXPECT_EQ(CTransferContext::CheckPacket(packet.data(), static_cast<int>(packet.size()), out.data(),
                                                static_cast<int>(out.size())),
                  c.result);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        }
        if (c.result == 0) {
            PacketHeader h = ReadPacketHeader(out.data());
            EXPECT_EQ(h.sentLength, text.size()) << "the output's sent length is the plain length";
            EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin() + kPacketHeaderSize));
        }
    }
}

namespace {
// zlib allocators that fail from the n-th call on.
struct FailingAlloc {
    int left;
    static voidpf Alloc(voidpf opaque, uInt items, uInt size) {
        auto* self = static_cast<FailingAlloc*>(opaque);
        if (self->left-- <= 0) return Z_NULL;
        return calloc(items, size);
    }
    static void Free(voidpf, voidpf p) { free(p); }
};
}  // namespace

TEST_F(PacketLayerTest, OutOfMemoryInZlibIsLoggedAndRefused) {
    FailingAlloc noState {0};
    DeflateStream deflater(&FailingAlloc::Alloc, &FailingAlloc::Free, &noState);
    Bytes packet = Packet(20, 0x85, Text(1000));
    uint8_t wire[kMaxSendPacketLength];
    int wireLength = 0;
    EXPECT_FALSE(EncodePacket(deflater, packet.data(), static_cast<int>(packet.size()), wire, wireLength));
    EXPECT_TRUE(Logged("Compress error: Z_MEM_ERROR (No enough memory)!"));

    FailingAlloc noInflateState {0};
    InflateStream inflater(&FailingAlloc::Alloc, &FailingAlloc::Free, &noInflateState);
    const Bytes text = Text(3000), packed = Compressed(text);
    Bytes in = Received(36, 0x85, static_cast<uint16_t>(packed.size()), static_cast<uint16_t>(packed.size()),
                        static_cast<uint16_t>(text.size()), Adler(packed), packed);
    Bytes out(kPacketBufferSize);
    EXPECT_EQ(DecodePacket(inflater, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size())),
              -1);
    EXPECT_TRUE(Logged("解压数据包出错:内存不够! 丢弃!"));
}

TEST_F(PacketLayerTest, EachThreadKeepsItsOwnStreams) {
    engine.SetPacketSink(&sink);
    engine.MaxIPUpSpeed = 1000000000;
    std::vector<std::thread> threads;
    std::atomic<int> failures {0};
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Bytes payload = (i % 3 == 0) ? Random(1000 + i, t * 100 + i) : Text(500 + 37 * i);
                Bytes p = Packet(36, 0x85, payload);
                Bytes out(kPacketBufferSize);
                if (!engine.SendPacket(p.data(), static_cast<int>(p.size()))) ++failures;
                uint8_t wire[kMaxSendPacketLength];
                int n = 0;
                if (!EncodePacket(DeflateStream::ForThread(), p.data(), static_cast<int>(p.size()), wire, n) ||
                    CTransferContext::CheckPacket(wire, n, out.data(), static_cast<int>(out.size())) != 0 ||
                    !std::equal(payload.begin(), payload.end(), out.begin() + kPacketHeaderSize))
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(sink.sent.size(), 200u);
}
