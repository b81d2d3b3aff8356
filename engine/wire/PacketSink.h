#pragma once
// Where the engine's packet sender hands finished packets: the link to the hub.
// The hub connection implements it and registers itself with the engine, so the
// engine needs nothing of the socket code and tests can capture what is sent.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // Queues one whole packet (header and payload); false when the link refuses it.
    // Called from any thread that sends.
    virtual bool SendPacketBytes(const void* packet, int length) = 0;
};
