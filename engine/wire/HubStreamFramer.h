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

// The longest packet taken from the hub: whatever the 16-bit sent length can say.
// A packet longer than the engine's consumers can decode (kPacketBufferSize) is
// still framed, since its header says where it ends: the packet check refuses
// it, the stream stays in step and the link stays up.
constexpr size_t kMaxHubPacketLength = kMaxWirePacketLength;

// Queues one whole packet to the engine's data or message queue by its first byte
// and sets that queue's event. False when the queue refused it (it is dropped).
bool QueueReceivedPacket(CTransferContext& engine, const uint8_t* packet, size_t length);

class HubStreamFramer {
public:
    // Copies the next received bytes into buffer (at most length) and returns
    // their count; 0 when nothing waits. SSLSocket::Receive has this shape.
    using ReceiveFn = std::function<int(void* buffer, int length)>;

    HubStreamFramer() : m_framer(kMaxHubPacketLength) {}

    // Data packets waiting for the data thread at which a registered station stops
    // taking bytes: the rest wait in the socket's bounded receive list, so a hub
    // faster than the disk is held back by TCP instead of filling memory.
    static constexpr int kDataQueueLimit = 2048;

    // Takes every chunk receive gives until it gives none (or, once registered,
    // until kDataQueueLimit data packets wait), and queues each packet they
    // complete. Returns the bytes taken (0: nothing waited).
    int Frame(const ReceiveFn& receive, CTransferContext& engine);
    // The connection has ended: takes every chunk still waiting, whatever the data
    // queue holds (nothing more arrives, so there is nothing to hold back), queues
    // the packets they complete and forgets an unfinished one. Once registered, the
    // last packets before the hub's close would otherwise be lost with the socket's
    // receive list. Returns the bytes taken.
    int FinishStream(const ReceiveFn& receive, CTransferContext& engine);
    // Forgets the start of a packet held from the last connection.
    void Reset();
    // Bytes of an unfinished packet held.
    size_t Held();

private:
    // Frame under m_lock; holdBack: stop at kDataQueueLimit once registered.
    int FrameLocked(const ReceiveFn& receive, CTransferContext& engine, bool holdBack);

    std::mutex m_lock;   // m_framer
    PacketFramer m_framer;
};
