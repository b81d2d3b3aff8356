// Fuzzes the receive check: any bytes as a received packet, decoded into buffers
// of exactly their capacity, so that the sanitizers see any byte read or written
// out of bounds. A packet that decodes must say no more than its buffer holds and
// must survive a round trip through the sender's encoding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/TransferContext.h"
#include "engine/wire/PacketHeader.h"
#include "engine/wire/PacketLayer.h"

namespace {

void Decode(const uint8_t* data, size_t size, int capacity) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(capacity)]);
    if (CTransferContext::CheckPacket(data, static_cast<int>(size), out.get(), capacity) != 0) return;
    const PacketHeader h = ReadPacketHeader(out.get());
    if (h.sentLength > capacity - kPacketHeaderSize) __builtin_trap();   // the consumer would overrun

    // What decodes, the sender encodes, and the receive check gives it back.
    if (h.sentLength > kMaxSendPacketLength - kPacketHeaderSize) return;
    uint8_t packet[kMaxSendPacketLength] = {h.type, static_cast<uint8_t>(PKT_FLAG_COMPRESSED | PKT_FLAG_CHECKSUM)};
    memcpy(packet + kPacketHeaderSize, out.get() + kPacketHeaderSize, h.sentLength);
    uint8_t wire[kMaxSendPacketLength];
    int wireLength = 0;
    if (!EncodePacket(DeflateStream::ForThread(), packet, kPacketHeaderSize + h.sentLength, wire, wireLength))
        __builtin_trap();
    std::unique_ptr<uint8_t[]> again(new uint8_t[kPacketBufferSize]);
    if (CTransferContext::CheckPacket(wire, wireLength, again.get(), kPacketBufferSize) != 0) __builtin_trap();
    if (memcmp(again.get() + kPacketHeaderSize, out.get() + kPacketHeaderSize, h.sentLength) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(kMaxWirePacketLength) + 64) return 0;
    Decode(data, size, kPacketBufferSize);   // the engine's consumers
    if (size > 0) Decode(data, size, kPacketHeaderSize + data[size - 1] * 16);   // small buffers too
    return 0;
}
