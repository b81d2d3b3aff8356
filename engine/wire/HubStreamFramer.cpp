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
    if (m_framer.Broken()) return 0;   // refused once already; the link is being dropped
    // Room for a whole chunk of the socket's reads (4097 bytes), so one call
    // takes one chunk.
    uint8_t chunk[4097];
    int total = 0;
    for (;;) {
        // Before registration the comm thread frames and nothing drains the data
        // queue, so the limit would hold back the hub's answer behind old data.
        if (engine.m_registered && engine.m_dataQueue.Size() >= kDataQueueLimit) break;
        const int n = receive(chunk, static_cast<int>(sizeof chunk));
        if (n <= 0) break;
        total += n;
        const bool ok = m_framer.Feed(chunk, static_cast<size_t>(n), [&engine](const uint8_t* p, size_t length) {
            QueueReceivedPacket(engine, p, length);   // a refused packet is dropped
        });
        if (!ok) return -1;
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
