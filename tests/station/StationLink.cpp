/*
 * Connects a station engine to the test hub over TLS and feeds it what arrives. After the
 * handshake, OnConnect sends the engine's link packet; received bytes are framed on the socket's
 * thread until the engine is registered, after which OnReceive only sets the receive event and the
 * data thread calls FramePackets. OnClose frames what remains and clears the engine's registered
 * and logged-on state.
 */
#include "station/StationLink.h"

#include "engine/WindowMessages.h"

StationLink::StationLink(CTransferContext& engine) : m_engine(engine) { m_engine.SetHubLink(this); }

StationLink::~StationLink() {
    Shutdown();
    m_engine.SetHubLink(nullptr);
}

bool StationLink::Start() {
    if (CreateEvents() != 0) return false;
    m_worker = std::thread([this] { Run(); });
    return true;
}

void StationLink::ConnectToHub(uint16_t port) {
    m_wanted = true;
    Connect("127.0.0.1", port);
}

void StationLink::Shutdown() {
    Stop();
    if (m_worker.joinable()) m_worker.join();
}

int StationLink::GetLinkState() {
    // Until ConnectToHub has been called the link reports idle, whatever the socket's state.
    if (!m_wanted) return LINK_IDLE;
    switch (GetState()) {
    case SOCKET_ESTABLISHED: return LINK_NORMAL;
    case SOCKET_CONNECTING:
    case SOCKET_HANDSHAKE: return LINK_CONNECTING;
    default: return LINK_FAILED;
    }
}

HubStreamFramer::ReceiveFn StationLink::ReceiveFn() {
    return [this](void* buffer, int length) { return Receive(buffer, length); };
}

int StationLink::FramePackets() {
    const int taken = m_framer.Frame(ReceiveFn(), m_engine);
    if (m_engine.m_registered && GetReceivedBytes() > 0) {
        // Framing stopped at the data queue's limit: the data thread comes back
        // for the rest.
        m_recvEvent.Set();
    }
    return taken;
}

void StationLink::OnConnect(int error) {
    // Each connection starts framing from empty, so bytes left over from an earlier link are not
    // joined to the new stream.
    m_framer.Reset();
    ++m_connects;
    if (error != 0) {
        platform::PostMessageTo(nullptr, UM_LINK_RESULT, 0);
        return;
    }
    // When the link packet cannot be sent, the connection is closed and no success result is
    // posted.
    if (!m_engine.SendLinkPacket()) {
        Close(false, 0);
        return;
    }
    platform::PostMessageTo(nullptr, UM_LINK_RESULT, 1);
}

void StationLink::OnReceive(int error) {
    if (error != 0) return;
    if (m_engine.m_registered)
        m_recvEvent.Set();
    else
        FramePackets();
}

void StationLink::OnClose(int) {
    m_framer.FinishStream(ReceiveFn(), m_engine);   // what came before the end first
    m_engine.m_registered = 0;
    m_engine.m_loggedOn.Set(0);
    ++m_closes;
    platform::PostMessageTo(nullptr, UM_LINK_CLOSED);
}
