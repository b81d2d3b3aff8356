// The hub's own header code against the station's packet layer: each side opens
// what the other builds, so a layout mistake on either side shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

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
