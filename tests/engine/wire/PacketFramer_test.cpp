// Cutting a received byte stream into packets: any split gives the same packets
// in the same order; a header announcing more than the limit breaks the stream.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/wire/PacketFramer.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes PacketOf(uint8_t type, size_t payload) {
    Bytes p(kPacketHeaderSize + payload, 0);
    p[0] = type;
    p[2] = static_cast<uint8_t>(payload);
    p[3] = static_cast<uint8_t>(payload >> 8);
    for (size_t i = 0; i < payload; ++i) p[kPacketHeaderSize + i] = static_cast<uint8_t>(type + i);
    return p;
}

struct Stream {
    std::vector<Bytes> packets;
    Bytes bytes;
    void Add(const Bytes& p) {
        packets.push_back(p);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
};

// Feeds the stream in pieces whose sizes come from next(); the packets that come out.
template <class Next>
std::vector<Bytes> FeedInPieces(PacketFramer& framer, const Bytes& bytes, Next next) {
    std::vector<Bytes> out;
    PacketCallback collect = [&](const uint8_t* p, size_t n) { out.emplace_back(p, p + n); };
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = std::min(next(), bytes.size() - pos);
        EXPECT_TRUE(framer.Feed(bytes.data() + pos, n, collect));
        pos += n;
    }
    return out;
}

}  // namespace

TEST(PacketFramerTest, AnySplitGivesTheSamePackets) {
    Stream s;
    s.Add(PacketOf(1, 0));                   // a keep-alive: header only
    s.Add(PacketOf(36, 3607));
    s.Add(PacketOf(20, 5));
    s.Add(PacketOf(24, kMaxPayloadLength));  // the longest the header can announce
    s.Add(PacketOf(1, 0));
    s.Add(PacketOf(33, 474));

    {
        PacketFramer framer;
        EXPECT_EQ(FeedInPieces(framer, s.bytes, [] { return size_t {1}; }), s.packets) << "one byte at a time";
        EXPECT_EQ(framer.Held(), 0u);
    }
    {
        PacketFramer framer;
        EXPECT_EQ(FeedInPieces(framer, s.bytes, [] { return size_t {1} << 20; }), s.packets) << "all at once";
    }
    for (unsigned seed = 1; seed <= 20; ++seed) {
        PacketFramer framer;
        std::mt19937 rng(seed);
        auto sizes = [&] { return size_t {1} + rng() % 5000; };
        EXPECT_EQ(FeedInPieces(framer, s.bytes, sizes), s.packets) << "random pieces, seed " << seed;
    }
    {
        PacketFramer framer;   // pieces of 4097, as the socket hands them over
        EXPECT_EQ(FeedInPieces(framer, s.bytes, [] { return size_t {4097}; }), s.packets);
    }
}

TEST(PacketFramerTest, UnfinishedPacketIsHeldUntilItsLastByte) {
    Bytes p = PacketOf(36, 100);
    std::vector<Bytes> out;
    PacketCallback collect = [&](const uint8_t* d, size_t n) { out.emplace_back(d, d + n); };
    EXPECT_EQ(CutPackets(p.data(), p.size() - 1, kMaxWirePacketLength, collect), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(CutPackets(p.data(), p.size(), kMaxWirePacketLength, collect), static_cast<long>(p.size()));
    EXPECT_EQ(out.size(), 1u);
}

TEST(PacketFramerTest, HeaderAnnouncingMoreThanTheLimitBreaksTheStream) {
    const size_t limit = kPacketHeaderSize + 8180;
    Bytes ok = PacketOf(20, 8180), tooLong = PacketOf(36, 8181);
    int packets = 0;
    PacketCallback count = [&](const uint8_t*, size_t) { ++packets; };

    PacketFramer framer(limit);
    EXPECT_TRUE(framer.Feed(ok.data(), ok.size(), count));
    EXPECT_EQ(packets, 1);
    // Refused as soon as the header is whole, before any of its body arrives.
    EXPECT_TRUE(framer.Feed(tooLong.data(), 11, count));
    EXPECT_FALSE(framer.Feed(tooLong.data() + 11, 1, count));
    EXPECT_TRUE(framer.Broken());
    EXPECT_FALSE(framer.Feed(ok.data(), ok.size(), count)) << "nothing more is taken";
    EXPECT_EQ(packets, 1);
    framer.Reset();
    EXPECT_TRUE(framer.Feed(ok.data(), ok.size(), count));
    EXPECT_EQ(packets, 2);

    Bytes both = ok;
    both.insert(both.end(), tooLong.begin(), tooLong.end());
    EXPECT_EQ(CutPackets(both.data(), both.size(), limit, count), -1);
}
