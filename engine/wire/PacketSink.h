#pragma once
// Where the engine's packet sender hands finished packets: the link to the hub.
// The hub connection implements it and registers itself with the engine, so the
// engine needs nothing of the socket code and tests can capture what is sent.
#include <cstdint>

// Where a packet stands in the link's output: the connection it was queued on
// (its "epoch": every dropped queue starts a new one) and the count of bytes
// queued on that connection up to its last byte. Epoch 0: a link that writes
// what it accepts at once.
struct LinkTicket {
    uint64_t epoch = 0;
    uint64_t end = 0;
};

enum class LinkTicketState {
    Pending,   // queued, not written yet
    Written,   // the link has written its last byte
    Lost,      // dropped with its connection's queue: it never went out
};

class PacketSink {
public:
    virtual ~PacketSink() = default;
    // Queues one whole packet (header and payload); false when the link refuses it.
    // Called from any thread that sends.
    virtual bool SendPacketBytes(const void* packet, int length) = 0;
    // The same, and ticket tells where the packet stands, for asking later whether
    // it went out. A sink that writes what it accepts at once hands out epoch 0.
    virtual bool SendPacketBytesTicketed(const void* packet, int length, LinkTicket& ticket) {
        ticket = LinkTicket{};
        return SendPacketBytes(packet, length);
    }
    // What became of a packet queued with a ticket. Any thread.
    virtual LinkTicketState TicketState(const LinkTicket& ticket) {
        return ticket.epoch == 0 ? LinkTicketState::Written : LinkTicketState::Lost;
    }
};
