#pragma once
// The 12-byte header in front of every packet between the station and the hub.
// Little-endian on the wire; a packet is exactly 12 + sent length bytes, which is
// how a received byte stream is cut into packets.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the header is read and written as little-endian memory");

#pragma pack(push, 1)
struct PacketHeader {
    uint8_t type;               // PacketType
    uint8_t flags;              // PKT_FLAG_*
    uint16_t sentLength;        // payload bytes that follow on the wire
    uint16_t compressedLength;  // = sentLength when compressed, else uncompressedLength
    uint16_t uncompressedLength;
    uint32_t adler32;           // zlib adler32 (start value 1) of the sent payload
};
#pragma pack(pop)

static_assert(sizeof(PacketHeader) == 12, "wire size of the packet header");
static_assert(offsetof(PacketHeader, flags) == 1);
static_assert(offsetof(PacketHeader, sentLength) == 2);
static_assert(offsetof(PacketHeader, compressedLength) == 4);
static_assert(offsetof(PacketHeader, uncompressedLength) == 6);
static_assert(offsetof(PacketHeader, adler32) == 8);

constexpr uint8_t PKT_FLAG_COMPRESSED = 0x01;   // payload is a zlib (RFC 1950) stream
constexpr uint8_t PKT_FLAG_RESERVED = 0x02;     // never set, never interpreted
constexpr uint8_t PKT_FLAG_CHECKSUM = 0x04;     // the receiver tests adler32
constexpr uint8_t PKT_FLAG_LAST = 0x80;         // last (or only) part of a message

constexpr int kPacketHeaderSize = 12;
constexpr int kMaxPayloadLength = 65535;                          // what sentLength can say
constexpr int kMaxWirePacketLength = kPacketHeaderSize + kMaxPayloadLength;
constexpr int kMaxSendPacketLength = 4100;      // the sender's private copy
constexpr int kPacketBufferSize = 8192;         // the consumers' decode buffers

// Headers are copied in and out rather than cast over a byte buffer, which may be
// unaligned and is not a PacketHeader object.
inline PacketHeader ReadPacketHeader(const void* bytes) {
    PacketHeader h;
    memcpy(&h, bytes, sizeof h);
    return h;
}

inline void WritePacketHeader(void* bytes, const PacketHeader& h) { memcpy(bytes, &h, sizeof h); }
