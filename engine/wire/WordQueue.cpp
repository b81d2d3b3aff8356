#include "engine/wire/WordQueue.h"

#include <chrono>
#include <cstring>

#include "engine/wire/HubPackets.h"

void WordQueue::SetSender(Sender sender) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_send = std::move(sender);
}

void WordQueue::SetOwedHandlers(OwedHandler settled, OwedHandler lost) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_settled = std::move(settled);
    m_lost = std::move(lost);
}

std::vector<uint8_t> WordQueue::QueryPacket() {
    UserQueryPacket p{};
    p.header.type = PKT_USER_QUERY;
    p.header.flags = kControlPacketFlags;
    p.kind = kStationKindPeerStates;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
    return std::vector<uint8_t>(bytes, bytes + sizeof p);
}

void WordQueue::Put(const void* packet, int length, const OwedTag* tag) {
    Word word;
    const auto* bytes = static_cast<const uint8_t*>(packet);
    word.packet.assign(bytes, bytes + length);
    if (tag) word.tag = *tag;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.push_back(std::move(word));
    }
    m_put.notify_all();
}

void WordQueue::PutQuery() {
    Word word;
    word.packet = QueryPacket();
    word.query = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.push_back(std::move(word));
        ++m_queriesWaiting;
    }
    m_put.notify_all();
}

bool WordQueue::SendNext() {
    Word word;
    uint64_t epoch;
    Sender send;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_waiting.empty()) return false;
        word = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (word.query) --m_queriesWaiting;
        epoch = m_epoch;
        send = m_send;
    }
    // Paced, with no lock held: the next word waits for this one, nobody else does.
    const bool sent = send && send(word.packet.data(), static_cast<int>(word.packet.size()));
    bool ask = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Unsent, or sent on a link that has ended since: an owed word stays owed
        // in its record and goes again after the next log-on.
        if (!sent || epoch != m_epoch) return true;
        if (word.query) {
            m_asked.push_back(std::move(m_unasked));
            m_unasked.clear();
        } else if (word.tag.direction != 0) {
            m_unasked.push_back(word.tag);
            // Its query: one waiting behind it serves, else one is added.
            if (m_queriesWaiting == 0) ask = true;
        }
    }
    if (ask) PutQuery();
    return true;
}

void WordQueue::SendAll() {
    while (SendNext()) {
    }
}

void WordQueue::Wait(int ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_put.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !m_waiting.empty(); });
}

void WordQueue::Answered() {
    std::vector<OwedTag> heard;
    OwedHandler settled;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_asked.empty()) return;   // a list nobody here asked for
        heard = std::move(m_asked.front());
        m_asked.pop_front();
        settled = m_settled;
    }
    if (settled && !heard.empty()) settled(heard);
}

void WordQueue::Drop() {
    std::vector<OwedTag> lost;
    OwedHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_epoch;
        // A query put for this connection before its log-on still goes: an answer
        // is matched only to a query written.
        std::erase_if(m_waiting, [](const Word& word) { return !word.query; });
        m_queriesWaiting = static_cast<int>(m_waiting.size());
        for (auto& asked : m_asked) lost.insert(lost.end(), asked.begin(), asked.end());
        lost.insert(lost.end(), m_unasked.begin(), m_unasked.end());
        m_asked.clear();
        m_unasked.clear();
        handler = m_lost;
    }
    if (handler && !lost.empty()) handler(lost);
}

size_t WordQueue::Waiting() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiting.size();
}

size_t WordQueue::QueriesInFlight() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_asked.size();
}
