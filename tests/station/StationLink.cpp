#include "station/StationLink.h"

#include "engine/HubPackets.h"
#include "engine/Logger.h"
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
    if (!m_wanted) return LINK_IDLE;
    switch (GetState()) {
    case SOCKET_ESTABLISHED: return LINK_NORMAL;
    case SOCKET_CONNECTING:
    case SOCKET_HANDSHAKE: return LINK_CONNECTING;
    default: return LINK_FAILED;
    }
}

int StationLink::FramePackets() {
    std::lock_guard<std::mutex> guard(m_frameLock);
    uint8_t chunk[kReadSize];
    int total = 0;
    while (int n = Receive(chunk, sizeof chunk)) {
        total += n;
        if (!m_framer.Feed(chunk, static_cast<size_t>(n),
                           [this](const uint8_t* p, size_t length) { QueuePacket(p, length); })) {
            LOG_MAIN(3, "收到的数据包长度超出限制,断开连接");
            Close(false, 0);
            break;
        }
    }
    return total;
}

void StationLink::QueuePacket(const uint8_t* packet, size_t length) {
    const bool data = packet[0] == PKT_FILE_DATA;
    LockedQueue& queue = data ? m_engine.m_dataQueue : m_engine.m_msgQueue;
    if (queue.Push(QueueItem{std::vector<uint8_t>(packet, packet + length)}) == 0)
        (data ? m_engine.m_hRecvDataEvent : m_engine.m_hRecvMsgEvent)->Set();
}

void StationLink::OnConnect(int error) {
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_framer.Reset();
    }
    ++m_connects;
    if (error != 0) {
        platform::PostMessageTo(nullptr, UM_LINK_RESULT, 0);
        return;
    }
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
    m_engine.m_registered = 0;
    m_engine.m_loggedOn.Set(0);
    ++m_closes;
    platform::PostMessageTo(nullptr, UM_LINK_CLOSED);
}
