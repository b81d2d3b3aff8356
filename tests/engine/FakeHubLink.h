#pragma once
// A hub link for engine tests: a state and an unsent-byte count the test sets, a
// record of every packet handed over, and a receive event with framing that the
// test scripts (packets it queues to the engine when the data thread frames).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <zlib.h>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/HubLink.h"
#include "engine/wire/PacketHeader.h"

class FakeHubLink : public HubLink {
public:
    using Bytes = std::vector<uint8_t>;
    explicit FakeHubLink(CTransferContext* context = nullptr) : m_context(context) {}

    bool SendPacketBytes(const void* packet, int length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto* p = static_cast<const uint8_t*>(packet);
        m_sent.emplace_back(p, p + length);
        return accept;
    }
    int GetLinkState() override { return state; }
    int GetPendingSendBytes() override { return pending; }
    platform::Event& RecvEvent() override { return m_recvEvent; }
    // Queues what arrived since the last call, as the hub connection does: data
    // packets ('$') to the data queue, the rest to the message queue.
    int FramePackets() override {
        ++frameCalls;
        std::deque<Bytes> arrived;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            arrived.swap(m_arrived);
        }
        for (Bytes& p : arrived) {
            const bool data = p[0] == '$';
            (data ? m_context->m_dataQueue : m_context->m_msgQueue).Push(QueueItem{std::move(p)});
            (data ? m_context->m_hRecvDataEvent : m_context->m_hRecvMsgEvent)->Set();
        }
        return static_cast<int>(arrived.size());
    }

    // Bytes "received" from the hub: framed at the next FramePackets.
    void Arrive(Bytes packet) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_arrived.push_back(std::move(packet));
        }
        m_recvEvent.Set();
    }
    // Forgets what was sent and takes packets again.
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.clear();
        accept = true;
    }
    std::vector<Bytes> Sent() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sent;
    }

    std::atomic<int> state{LINK_NORMAL};
    std::atomic<int> pending{0};
    std::atomic<bool> accept{true};
    std::atomic<int> frameCalls{0};

private:
    CTransferContext* m_context;
    std::mutex m_lock;
    std::vector<Bytes> m_sent;
    std::deque<Bytes> m_arrived;
    platform::Event m_recvEvent{true, false};
};

// An uncompressed packet with its adler32: as it travels, and as CheckPacket
// leaves it.
inline std::vector<uint8_t> PlainPacket(uint8_t type, uint8_t flags, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p(kPacketHeaderSize + payload.size());
    PacketHeader h {};
    h.type = type;
    h.flags = flags;
    h.sentLength = h.compressedLength = h.uncompressedLength = static_cast<uint16_t>(payload.size());
    h.adler32 = static_cast<uint32_t>(adler32(1, payload.data(), static_cast<uInt>(payload.size())));
    WritePacketHeader(p.data(), h);
    if (!payload.empty()) memcpy(p.data() + kPacketHeaderSize, payload.data(), payload.size());
    return p;
}
