#pragma once
// The hub's side of the packet header, written from the wire layout alone and
// shared with nothing in the station, so that the two sides check each other:
// 12 bytes, little-endian: type, flags, sent length, compressed length,
// uncompressed length, adler32 of the sent payload; a packet is 12 + sent length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testhub {

constexpr size_t kHeaderBytes = 12;
constexpr uint8_t kFlagZlib = 0x01;
constexpr uint8_t kFlagAdler = 0x04;
constexpr uint8_t kFlagLast = 0x80;
constexpr uint8_t kTypeIdle = 1;   // the keep-alive packet

using Bytes = std::vector<uint8_t>;

struct WireHeader {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint16_t sentLength = 0;
    uint16_t compressedLength = 0;
    uint16_t plainLength = 0;
    uint32_t adler = 0;
};

void PutHeader(uint8_t* out, const WireHeader& h);
WireHeader GetHeader(const uint8_t* in);

// A packet as the hub sends it: the payload compressed with zlib when flags ask
// for it and it gets smaller (else the flag is cleared), the adler32 always filled.
Bytes BuildPacket(uint8_t type, uint8_t flags, const Bytes& payload);

// A received packet: its header, its plain payload and its bytes as they came.
struct HubPacket {
    WireHeader header;
    Bytes payload;
    Bytes raw;
    bool ok = false;
    std::string error;   // why it could not be opened, when !ok
};

// Checks the lengths, the adler32 (when flagged) and inflates a compressed payload,
// checking the stream's own adler32 too. The second form keeps the bytes it is
// given as the packet's raw bytes.
HubPacket OpenPacket(const uint8_t* data, size_t length);
HubPacket OpenPacket(Bytes raw);

// Cuts a byte stream into packets by the header's sent length, across any split.
class StreamCutter {
public:
    // Appends bytes and returns the packets they complete, in order.
    std::vector<Bytes> Feed(const uint8_t* data, size_t n);
    size_t Held() const { return m_buffer.size(); }

private:
    Bytes m_buffer;
};

}  // namespace testhub
