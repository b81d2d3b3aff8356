#pragma once
// The receiving end of the hub link: cuts the decrypted byte stream into whole
// packets and hands each to the engine, data packets ('$') to the data queue and
// every other packet to the message queue, setting the queue's event after the
// push.
//
// Two threads frame (the comm thread until the station is registered, the data
// thread after), and the comm thread resets the framing at every connect and
// close: one lock guards the held bytes and is held for a whole framing call, so
// chunks are taken and cut in the order they arrived.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/wire/PacketFramer.h"
#include "engine/wire/PacketHeader.h"

class CTransferContext;

// The longest packet taken from the hub: what the engine's consumers can decode
// (kPacketBufferSize). A header announcing more is no packet of this protocol;
// the stream has no other marks, so everything after it would be cut wrongly.
constexpr size_t kMaxHubPacketLength = kPacketBufferSize;

// Queues one whole packet to the engine's data or message queue by its first byte
// and sets that queue's event. False when the queue refused it (it is dropped).
bool QueueReceivedPacket(CTransferContext& engine, const uint8_t* packet, size_t length);

class HubStreamFramer {
public:
    // Copies the next received bytes into buffer (at most length) and returns
    // their count; 0 when nothing waits. SSLSocket::Receive has this shape.
    using ReceiveFn = std::function<int(void* buffer, int length)>;

    explicit HubStreamFramer(size_t maxPacket = kMaxHubPacketLength) : m_framer(maxPacket) {}

    // Data packets waiting for the data thread at which a registered station stops
    // taking bytes: the rest wait in the socket's bounded receive list, so a hub
    // faster than the disk is held back by TCP instead of filling memory.
    static constexpr int kDataQueueLimit = 2048;

    // Takes every chunk receive gives until it gives none (or, once registered,
    // until kDataQueueLimit data packets wait), and queues each packet they
    // complete. Returns the bytes taken (0: nothing waited), or -1 when a
    // header announced a packet longer than the limit: the stream is out of step
    // and the link must be dropped. After that nothing is taken (0) until Reset.
    int Frame(const ReceiveFn& receive, CTransferContext& engine);
    // Forgets the start of a packet held from the last connection.
    void Reset();
    // Bytes of an unfinished packet held.
    size_t Held();

private:
    std::mutex m_lock;   // m_framer
    PacketFramer m_framer;
};
