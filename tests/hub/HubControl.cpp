/*
 * Plays the hub's end of the station control messages for tests. The constructor registers one
 * handler per incoming packet type on the TestHub. Each handler decodes fixed payload offsets into
 * a plain struct, and Record appends it under m_lock and wakes m_changed. Test threads then read
 * copies through the getters or block in WaitFor. The static Send methods build hub-to-station
 * payloads; only SendStationList reads the options.
 */
#include "hub/HubControl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hub/WaitForChange.h"

namespace testhub {

namespace {

// Every control message sent here goes as one final part with an Adler checksum; station lists set
// their own flags.
constexpr uint8_t kControlFlags = kFlagAdler | kFlagLast;

// Little-endian: bytes 01 02 00 00 read as 513. Put32 writes the same order.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A zero-padded text field of the payload, up to its zero or its end.
std::string TextField(const Bytes& payload, size_t offset, size_t size) {
    // An offset at or past the end gives an empty string, and the size is cut to the bytes left,
    // so a 30-byte payload read at 24 for 4096 yields at most 6 characters.
    if (offset >= payload.size()) return {};
    size = std::min(size, payload.size() - offset);
    const char* p = reinterpret_cast<const char*>(payload.data() + offset);
    return std::string(p, strnlen(p, size));
}

void PutText(Bytes& payload, size_t offset, const std::string& text, size_t size) {
    // At most size - 1 bytes are copied, so the field's last byte keeps the zero of the caller's
    // zeroed buffer; a 30-byte name in a 24-byte field keeps 23.
    memcpy(payload.data() + offset, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

HubControl::HubControl(TestHub& hub, Options options) : m_options(std::move(options)) {
    hub.OnPacket(kTypeLink, [this](HubSession& s, const HubPacket& p) { OnLink(s, p); });
    hub.OnPacket(kTypeUserQuery, [this](HubSession& s, const HubPacket& p) { OnUserQuery(s, p); });
    // The parameter is only recorded; the hub sends nothing back.
    hub.OnPacket(kTypeHubParam, [this](HubSession&, const HubPacket& p) {
        // Payload offsets are packet offsets less the 12 header bytes.
        HubParam param {kHeaderBytes + p.payload.size(), TextField(p.payload, 0, 24), TextField(p.payload, 24, 4096)};
        Record([&] { m_params.push_back(param); });
    });
    hub.OnPacket(kTypeNoticeConfirm, [this](HubSession&, const HubPacket& p) {
        // Any size other than 128 is kept as a marker such as "<size 64>", so a test sees the
        // wrong length rather than a partial path.
        std::string path = p.payload.size() == 128 ? TextField(p.payload, 0, 128) : "<size " + std::to_string(p.payload.size()) + ">";
        Record([&] { m_notices.push_back(path); });
    });
    hub.OnPacket(kTypeReDownload, [this](HubSession&, const HubPacket& p) {
        ReDownloadRequest r;
        r.size = kHeaderBytes + p.payload.size();
        // A payload under 68 bytes keeps an empty id and date 0 but still records its size.
        if (p.payload.size() >= 68) {
            r.userId = TextField(p.payload, 0, 64);
            r.date = static_cast<int32_t>(Get32(&p.payload[64]));
        }
        Record([&] { m_reDownloads.push_back(r); });
    });
}

void HubControl::OnLink(HubSession& session, const HubPacket& packet) {
    ConnectRequest r;
    r.size = kHeaderBytes + packet.payload.size();
    const Bytes& p = packet.payload;
    // Version at 0, 64-byte id at 4, 16-byte password at 68, three bytes at 84 to 86. A shorter
    // payload leaves version 0, which fails the check below, so it is recorded but never answered.
    if (p.size() >= 87) {
        r.version = Get32(&p[0]);
        r.userId = TextField(p, 4, 64);
        r.password = TextField(p, 68, 16);
        r.zeroTail = p[84] == 0 && p[85] == 0 && p[86] == 0;
    }
    Record([&] { m_connects.push_back(r); });
    if (m_options.onConnect) m_options.onConnect(r);
    // A hub that does not know the station, or is told another password, does
    // not answer.
    if (r.version == kLinkVersion && !r.userId.empty() &&
        (m_options.password.empty() || r.password == m_options.password)) {
        SendConnectReply(session);
        // Copied under the lock and called after releasing it, so the observer can call OnLogon or
        // the getters without deadlocking on m_lock.
        std::function<void(HubSession&, const std::string&)> observer;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            observer = m_logonObserver;
        }
        if (observer) observer(session, r.userId);
    }
}

void HubControl::OnLogon(std::function<void(HubSession&, const std::string&)> observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_logonObserver = std::move(observer);
}

void HubControl::OnUserQuery(HubSession& session, const HubPacket& packet) {
    // Any other size is dropped with no record and no answer.
    if (packet.payload.size() != 1) return;
    const uint8_t kind = packet.payload[0];
    Record([&] { m_userQueries.push_back(kind); });
    SendStationList(session, kind);
}

void HubControl::SendConnectReply(HubSession& session) { session.SendPacket(kTypeLink, kControlFlags, Bytes(4, 0)); }

void HubControl::SendHubText(HubSession& session, const std::string& text) {
    Bytes payload(text.begin(), text.end());
    payload.push_back(0);
    session.SendPacket(kTypeHubText, kControlFlags, payload);
}

void HubControl::SendHubTextWithStatus(HubSession& session, const std::string& text) {
    // Fixed 474 bytes; the text is cut to 473 so the last byte stays zero.
    Bytes payload(474, 0);
    PutText(payload, 0, text, 473);
    session.SendPacket(kTypeHubTextStatus, kControlFlags, payload);
}

void HubControl::SendHubParam(HubSession& session, const std::string& name, const std::string& value) {
    Bytes payload(24 + value.size() + 1, 0);   // the name field, the value and its zero
    PutText(payload, 0, name, 24);
    memcpy(payload.data() + 24, value.data(), value.size());
    session.SendPacket(kTypeHubParam, kControlFlags, payload);
}

void HubControl::SendStationList(HubSession& session, uint8_t kind) {
    const auto& stations = m_options.stations;
    // An entriesPerPacket of 0 counts as 1, so a non-empty list always advances.
    const size_t per = std::max<size_t>(m_options.entriesPerPacket, 1);
    size_t next = 0;
    do {
        // Five stations at 2 per packet go as parts of 2, 2 and 1 entries (259, 259 and 130
        // bytes), with the last flag only on the third. An empty list gives n = 0, which means one
        // 1-byte part with the last flag.
        const size_t n = std::min(per, stations.size() - next);
        Bytes payload(1 + n * kStationEntryBytes, 0);
        payload[0] = kind;
        for (size_t i = 0; i < n; ++i) {
            const HubStation& s = stations[next + i];
            // Each entry has its id at 0, its name at 64 and the online byte at 128.
            const size_t at = 1 + i * kStationEntryBytes;
            PutText(payload, at, s.id, 64);
            PutText(payload, at + 64, s.name, 64);
            payload[at + 128] = s.online ? 1 : 0;
        }
        next += n;
        const bool last = next >= stations.size();
        session.SendPacket(kTypeStationList, static_cast<uint8_t>(kFlagZlib | kFlagAdler | (last ? kFlagLast : 0)), payload);
    } while (next < stations.size());
}

void HubControl::SendConfigRequest(HubSession& session, uint8_t kind, int32_t date) {
    // 320 zero bytes, then the kind at 320 and the date as a little-endian i32 at 321.
    Bytes payload(325, 0);
    payload[320] = kind;
    Put32(&payload[321], static_cast<uint32_t>(date));
    session.SendPacket(kTypeConfigRequest, kControlFlags, payload);
}

void HubControl::Record(const std::function<void()>& change) {
    // With record off, nothing is stored and m_changed is not notified.
    if (!m_options.record) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        change();
    }
    m_changed.notify_all();
}

// Each getter returns a copy made under m_lock, so callers read it while sessions keep recording.
std::vector<ConnectRequest> HubControl::Connects() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connects;
}

std::vector<uint8_t> HubControl::UserQueries() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userQueries;
}

std::vector<HubParam> HubControl::HubParams() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_params;
}

std::vector<std::string> HubControl::NoticeConfirms() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notices;
}

std::vector<ReDownloadRequest> HubControl::ReDownloads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reDownloads;
}

bool HubControl::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return WaitForChange(m_lock, m_changed, condition, timeoutMs, std::chrono::milliseconds(10));
}

}  // namespace testhub
