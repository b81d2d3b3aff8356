#include "engine/wire/HubStreamFramer.h"

#include "engine/TransferContext.h"
#include "engine/wire/HubPackets.h"

bool QueueReceivedPacket(CTransferContext& engine, const uint8_t* packet, size_t length) {
    const bool data = packet[0] == PKT_FILE_DATA;
    LockedQueue& queue = data ? engine.m_dataQueue : engine.m_msgQueue;
    if (queue.Push(QueueItem{std::vector<uint8_t>(packet, packet + length)}) != 0) return false;
    platform::Event* event = data ? engine.m_hRecvDataEvent.get() : engine.m_hRecvMsgEvent.get();
    if (event) event->Set();
    return true;
}

int HubStreamFramer::Frame(const ReceiveFn& receive, CTransferContext& engine) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FrameLocked(receive, engine, true);
}

int HubStreamFramer::FinishStream(const ReceiveFn& receive, CTransferContext& engine) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int taken = FrameLocked(receive, engine, false);
    m_framer.Reset();
    return taken;
}

int HubStreamFramer::FrameLocked(const ReceiveFn& receive, CTransferContext& engine, bool holdBack) {
    // Room for a whole chunk of the socket's reads (a TLS record's 16384 bytes),
    // so one call takes one chunk.
    uint8_t chunk[16384];
    int total = 0;
    for (;;) {
        // Before registration the comm thread frames and nothing drains the data
        // queue, so the limit would hold back the hub's answer behind old data.
        if (holdBack && engine.m_registered && engine.m_dataQueue.Size() >= kDataQueueLimit) break;
        const int n = receive(chunk, static_cast<int>(sizeof chunk));
        if (n <= 0) break;
        total += n;
        // No header can announce more than the limit, so the stream never breaks.
        m_framer.Feed(chunk, static_cast<size_t>(n), [&engine](const uint8_t* p, size_t length) {
            QueueReceivedPacket(engine, p, length);   // a refused packet is dropped
        });
    }
    return total;
}

void HubStreamFramer::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_framer.Reset();
}

size_t HubStreamFramer::Held() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_framer.Held();
}
