/*
 * Cuts a byte stream into packets by each header's length: Feed first completes the held packet
 * from the new bytes, then cuts the rest with CutPackets and keeps the unfinished tail. An
 * oversized header breaks the framer until Reset.
 */
#include "engine/wire/PacketFramer.h"

#include <algorithm>

namespace {
// 12 + the sent length at offset 2 (little-endian).
size_t WireLength(const uint8_t* header) {
    return kPacketHeaderSize + (static_cast<size_t>(header[2]) | static_cast<size_t>(header[3]) << 8);
}
}  // namespace

long CutPackets(const uint8_t* data, size_t length, size_t maxPacket, const PacketCallback& onPacket) {
    size_t pos = 0;
    while (length - pos >= static_cast<size_t>(kPacketHeaderSize)) {
        size_t total = WireLength(data + pos);
        // Tested before the whole packet is there, so an oversized length is refused as soon as
        // its header arrives.
        if (total > maxPacket) return -1;
        if (length - pos < total) break;
        onPacket(data + pos, total);
        pos += total;
    }
    return static_cast<long>(pos);
}

PacketFramer::PacketFramer(size_t maxPacket)
    : m_max(std::max(maxPacket, static_cast<size_t>(kPacketHeaderSize))) {}

bool PacketFramer::Feed(const uint8_t* data, size_t n, const PacketCallback& onPacket) {
    if (m_broken) return false;
    // First finish the packet held from earlier pieces, byte ranges only.
    while (!m_held.empty() && n > 0) {
        const bool haveHeader = m_held.size() >= static_cast<size_t>(kPacketHeaderSize);
        // Until a header is held it asks for 12 bytes, then for the whole packet: with 5 held and
        // 20 new bytes it takes 7, reads a wire length of, say, 40, then takes the other 13.
        const size_t want = haveHeader ? WireLength(m_held.data()) : kPacketHeaderSize;
        const size_t take = std::min(want - m_held.size(), n);
        m_held.insert(m_held.end(), data, data + take);
        data += take;
        n -= take;
        if (m_held.size() < static_cast<size_t>(kPacketHeaderSize)) continue;
        const size_t total = WireLength(m_held.data());
        if (total > m_max) {
            m_broken = true;
            m_held.clear();
            return false;
        }
        if (m_held.size() == total) {
            onPacket(m_held.data(), total);
            m_held.clear();
        }
    }
    if (!m_held.empty()) return true;   // all taken, the packet still unfinished
    long used = CutPackets(data, n, m_max, onPacket);
    if (used < 0) {
        m_broken = true;
        m_held.clear();
        return false;
    }
    // The tail, possibly empty, is the start of the next packet.
    m_held.assign(data + used, data + n);
    return true;
}

void PacketFramer::Reset() {
    m_held.clear();
    m_broken = false;
}
