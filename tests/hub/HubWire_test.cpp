// The hub's own header code against the station's packet layer: each side opens
// what the other builds, so a layout mistake on either side shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/wire/PacketHeader.h"
#include "engine/wire/PacketLayer.h"
#include "hub/HubWire.h"

using testhub::Bytes;

namespace {
Bytes Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "station A1 to station B2, file 20240131.dat; ";
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}
Bytes Random(size_t n) {
    std::mt19937 rng(3);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}
}  // namespace

TEST(HubWireTest, HeaderBytesAgreeWithTheStation) {
    testhub::WireHeader h;
    h.type = 36;
    h.flags = 0x85;
    h.sentLength = 0x0102;
    h.compressedLength = 0x0304;
    h.plainLength = 0x0506;
    h.adler = 0x0708090A;
    uint8_t wire[12];
    testhub::PutHeader(wire, h);
    const uint8_t expected[12] = {36, 0x85, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x0A, 0x09, 0x08, 0x07};
    EXPECT_EQ(0, memcmp(wire, expected, 12));
    PacketHeader station = ReadPacketHeader(wire);
    EXPECT_EQ(station.sentLength, 0x0102);
    EXPECT_EQ(station.compressedLength, 0x0304);
    EXPECT_EQ(station.uncompressedLength, 0x0506);
    EXPECT_EQ(station.adler32, 0x0708090Au);
}

TEST(HubWireTest, EachSideOpensWhatTheOtherBuilds) {
    const Bytes payloads[] = {Text(3607), Random(3607), Bytes {}, Text(40)};
    for (uint8_t flags : {uint8_t {0x85}, uint8_t {0x84}, uint8_t {0x80}}) {
        for (const Bytes& payload : payloads) {
            SCOPED_TRACE(testing::Message() << "flags " << int(flags) << ", " << payload.size() << " bytes");
            // Station to hub.
            Bytes packet(kPacketHeaderSize, 0);
            packet[0] = 36;
            packet[1] = flags;
            packet.insert(packet.end(), payload.begin(), payload.end());
            uint8_t wire[kMaxSendPacketLength];
            int n = 0;
            ASSERT_TRUE(EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n));
            testhub::HubPacket opened = testhub::OpenPacket(wire, static_cast<size_t>(n));
            ASSERT_TRUE(opened.ok) << opened.error;
            EXPECT_EQ(opened.payload, payload);

            // Hub to station.
            Bytes fromHub = testhub::BuildPacket(36, flags, payload);
            Bytes out(kPacketBufferSize);
            ASSERT_EQ(DecodePacket(InflateStream::ForThread(), fromHub.data(), static_cast<int>(fromHub.size()),
                                   out.data(), static_cast<int>(out.size())),
                      0);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + kPacketHeaderSize));
            EXPECT_EQ(Bytes(fromHub.begin(), fromHub.begin() + 12), Bytes(wire, wire + 12)) << "same header";
        }
    }
}

TEST(HubWireTest, HubRefusesACorruptPacket) {
    Bytes p = testhub::BuildPacket(20, 0x84, Text(100));
    p[20] ^= 1;
    testhub::HubPacket opened = testhub::OpenPacket(p.data(), p.size());
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, "adler32 mismatch");
}

// A data block whose file bytes do not shrink goes with its head deflated and its
// file bytes stored: the hub inflates it as any other compressed packet.
TEST(HubWireTest, HubOpensABlockWithAHeadDeflatedAndItsFileBytesStored) {
    for (const Bytes& file : {Random(3607), Random(1), Text(3607)}) {
        SCOPED_TRACE(testing::Message() << file.size() << " file bytes");
        Bytes packet(kPacketHeaderSize + 477, 0);
        packet[0] = 36;
        packet[1] = 0x85;
        std::memcpy(packet.data() + kPacketHeaderSize, "A1\0B2 /out/a.bin", 16);
        packet.insert(packet.end(), file.begin(), file.end());
        PacketDeflate how;
        how.whole = false;
        how.head = 473;   // the task; the offset goes with the file bytes
        uint8_t wire[kMaxSendPacketLength];
        int n = 0;
        PacketForm form = PacketForm::Plain;
        ASSERT_TRUE(EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n,
                                 how, &form));
        EXPECT_EQ(form, PacketForm::Head);
        testhub::HubPacket opened = testhub::OpenPacket(wire, static_cast<size_t>(n));
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(opened.header.flags, 0x85);
        EXPECT_EQ(opened.payload, Bytes(packet.begin() + kPacketHeaderSize, packet.end()));
    }
}

// However the stream is split into reads (a header cut in two, many packets in one
// read, a packet with no payload), the packets come out whole and in order.
TEST(HubWireTest, CutterFindsEveryPacketAcrossAnySplit) {
    std::vector<Bytes> packets;
    for (size_t n : {size_t {0}, size_t {1}, size_t {11}, size_t {3607}, size_t {0}, size_t {40}})
        packets.push_back(testhub::BuildPacket(36, 0x84, Random(n)));
    Bytes stream;
    for (const Bytes& p : packets) stream.insert(stream.end(), p.begin(), p.end());
    for (size_t read : {size_t {1}, size_t {5}, size_t {12}, size_t {13}, size_t {700}, size_t {16384}}) {
        SCOPED_TRACE(testing::Message() << "reads of " << read << " bytes");
        testhub::StreamCutter cutter;
        std::vector<Bytes> cut;
        for (size_t at = 0; at < stream.size(); at += read)
            for (Bytes& p : cutter.Feed(stream.data() + at, std::min(read, stream.size() - at))) cut.push_back(std::move(p));
        EXPECT_EQ(cut, packets);
        EXPECT_EQ(cutter.Held(), 0u);
    }
}

// The hub checks both sums of a compressed packet, whatever the form: the packet's
// over what was sent, and the stream's own over what it holds. A changed byte with
// the packet's sum made again to match is caught by the stream's.
TEST(HubWireTest, HubChecksTheSumOfTheStreamAndOfThePacket) {
    struct Change {
        const char* what;
        bool last;   // the packet's last byte (the stream's sum), else one halfway
        bool resum;
        const char* error;
    };
    const Change changes[] = {
        {"a byte halfway, packet sum made again", false, true, "payload does not inflate to its length"},
        {"the stream's sum, packet sum made again", true, true, "payload does not inflate to its length"},
        {"a byte halfway", false, false, "adler32 mismatch"},
    };
    for (const bool whole : {false, true}) {
        Bytes packet(kPacketHeaderSize + 477, 0);
        packet[0] = 36;
        packet[1] = 0x85;
        const Bytes file = whole ? Text(3607) : Random(3607);
        packet.insert(packet.end(), file.begin(), file.end());
        PacketDeflate how;
        how.whole = whole;
        how.head = whole ? 0 : 473;
        uint8_t wire[kMaxSendPacketLength];
        int n = 0;
        ASSERT_TRUE(EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n, how));
        for (const Change& c : changes) {
            SCOPED_TRACE(testing::Message() << (whole ? "deflated whole: " : "head deflated: ") << c.what);
            Bytes changed(wire, wire + n);
            changed[c.last ? changed.size() - 1 : changed.size() / 2] ^= 0x10;
            if (c.resum) {
                testhub::WireHeader h = testhub::GetHeader(changed.data());
                h.adler = static_cast<uint32_t>(adler32(1L, changed.data() + 12, static_cast<uInt>(n - 12)));
                testhub::PutHeader(changed.data(), h);
            }
            testhub::HubPacket opened = testhub::OpenPacket(changed);
            EXPECT_FALSE(opened.ok);
            EXPECT_EQ(opened.error, c.error);
        }
    }
}
