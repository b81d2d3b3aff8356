// Fuzzes the framing of a received byte stream: the stream is fed in pieces whose
// sizes come from the input, and must give exactly the packets that cutting the
// whole stream at once gives, each 12 + its sent length bytes and within the
// limit; a header beyond the limit must break the stream at the same place.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/PacketFramer.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Two leading bytes choose the pieces and the limit; the rest is the stream.
    uint32_t seed = data[0] + 1u;
    const size_t limit = (data[1] & 1) ? kMaxWirePacketLength : kPacketHeaderSize + data[1] * 64u;
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    Packets whole;
    const long used = CutPackets(stream, length, limit, [&](const uint8_t* p, size_t n) { whole.emplace_back(p, p + n); });

    PacketFramer framer(limit);
    Packets pieces;
    PacketCallback collect = [&](const uint8_t* p, size_t n) {
        Check(n >= static_cast<size_t>(kPacketHeaderSize) && n <= limit);
        Check(n == kPacketHeaderSize + (p[2] | static_cast<size_t>(p[3]) << 8));
        pieces.emplace_back(p, p + n);
        // Each framed packet goes on to the receive check, as the engine's consumers do.
        uint8_t out[kPacketBufferSize];
        CTransferContext::CheckPacket(p, static_cast<int>(n), out, sizeof out);
    };
    bool ok = true;
    for (size_t pos = 0; pos < length && ok;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(1 + (seed >> 16) % 5000, length - pos);
        ok = framer.Feed(stream + pos, piece, collect);
        pos += piece;
    }
    Check(pieces == whole);
    if (used < 0) {
        Check(!ok && framer.Broken());
    } else {
        Check(ok && !framer.Broken());
        Check(framer.Held() == length - static_cast<size_t>(used));
    }
    return 0;
}
