#pragma once
// Cuts a received byte stream into whole packets by the header rule: a packet is
// 12 + sent length bytes. The stream carries no other marks, so a header that
// announces a packet the receiver cannot take leaves nothing to cut by: the link
// must be dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/wire/PacketHeader.h"

using PacketCallback = std::function<void(const uint8_t* packet, size_t length)>;

// Hands every whole packet at the start of data[0, length) to onPacket, in order,
// and returns the bytes they take; what follows is the start of a packet still
// arriving. -1 when a header announces more than maxPacket bytes.
long CutPackets(const uint8_t* data, size_t length, size_t maxPacket, const PacketCallback& onPacket);

// CutPackets over a stream that arrives in pieces split anywhere: holds the start
// of an unfinished packet between calls.
class PacketFramer {
public:
    // maxPacket: the longest packet taken (at least a header; the wire allows
    // kMaxWirePacketLength).
    explicit PacketFramer(size_t maxPacket = kMaxWirePacketLength);

    // Takes n more bytes and hands the packets they finish to onPacket. False once
    // a header announced more than maxPacket: the framer then takes nothing more
    // until Reset.
    bool Feed(const uint8_t* data, size_t n, const PacketCallback& onPacket);
    void Reset();
    size_t Held() const { return m_held.size(); }
    bool Broken() const { return m_broken; }

private:
    std::vector<uint8_t> m_held;   // the start of one unfinished packet
    size_t m_max;
    bool m_broken = false;
};
