#pragma once
// What the engine's worker threads need of the connection to the hub, without
// knowing the socket code: its state, how much it still has to send, the event it
// sets when received bytes wait, and the framing of those bytes into the engine's
// queues. The hub connection implements it and registers itself with the engine
// (CTransferContext::SetHubLink).
//
// It extends PacketSink because the packets the engine sends and the link state
// the threads watch must belong to one connection: registering one object as both
// leaves no way to send on one link while pacing by another.
#include "engine/wire/PacketSink.h"
#include "platform/Event.h"

// The link state as the rest of the system sees it.
enum LinkState : int {
    LINK_FAILED = 0,       // "失败"
    LINK_NORMAL = 1,       // "正常": connected and past the handshake
    LINK_IDLE = 2,         // "空闲": no connect asked for yet
    LINK_CONNECTING = 3,   // "连接中"
};

class HubLink : public PacketSink {
public:
    // LinkState. Any thread.
    virtual int GetLinkState() = 0;
    // Bytes handed over for sending that the socket has not written yet. Any thread.
    virtual int GetPendingSendBytes() = 0;
    // Manual-reset; set when received bytes wait to be framed while the station is
    // registered. The data thread resets it before it frames.
    virtual platform::Event& RecvEvent() = 0;
    // Takes received bytes and queues each whole packet to the engine's message or
    // data queue, setting the queue's event. The data thread's call; returns what
    // the socket's receive returned (0: nothing was waiting).
    virtual int FramePackets() = 0;
};
