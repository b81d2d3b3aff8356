/*
 * Simulates the hub's file-transfer side. Handlers for task announcements, data blocks and station
 * statuses track each file in m_files, keyed by its whole task bytes. An announcement is refused,
 * left waiting, reported delivered, or answered with a request from the bytes already held. Data
 * blocks must then arrive in order until a last-flagged block completes the file, which sends the
 * at-hub and optionally delivered statuses. All state changes happen under m_lock and notify
 * m_changed; malformed input is logged in m_faults.
 */
#include "hub/HubFiles.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hub/WaitForChange.h"

namespace testhub {

namespace {

// Single-part, Adler-checked flags for every request and status the hub sends.
constexpr uint8_t kFileFlags = kFlagAdler | kFlagLast;
// Payload offsets (packet offsets less the 12 header bytes).
constexpr size_t kOffsetAt = kTaskBytes;          // u32 after the task: status byte or offset
// A data block is the task, a u32 offset at kOffsetAt, then file bytes from here on.
constexpr size_t kDataAt = kTaskBytes + 4;        // first payload byte of a data block
constexpr uint8_t kStatusAtHub = 1;
constexpr uint8_t kStatusDelivered = 2;

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Does no bounds check on the buffer, so the caller must first make sure the task holds
// kTaskBytes, as ReadTaskFields does.
std::string Text(const Bytes& task, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(task.data() + offset);
    return std::string(p, strnlen(p, size));
}

}  // namespace

// Ids of 64 bytes sit at 0 and 64 and paths of 128 at 128 and 256. The u32 date, length, size,
// time and crc run from 384 to 403, followed by the type at 404, the flag at 468 and the options
// at 469. A short task returns default fields.
TaskFields ReadTaskFields(const Bytes& task) {
    TaskFields f;
    if (task.size() < kTaskBytes) return f;
    f.srcId = Text(task, 0, 64);
    f.destId = Text(task, 64, 64);
    f.srcPath = Text(task, 128, 128);
    f.subDir = Text(task, 256, 128);
    f.date = static_cast<int32_t>(Get32(&task[384]));
    f.length = Get32(&task[388]);
    f.fileSize = Get32(&task[392]);
    f.time = static_cast<int32_t>(Get32(&task[396]));
    f.crc32 = Get32(&task[400]);
    f.type = Text(task, 404, 64);
    f.flag = task[468];
    f.options = Get32(&task[469]);
    return f;
}

HubFiles::HubFiles(TestHub& hub, Options options) : m_options(options) {
    hub.OnPacket(kTypeFileTask, [this](HubSession& s, const HubPacket& p) { OnAnnounce(s, p, false); });
    hub.OnPacket(kTypeFileTaskAgain, [this](HubSession& s, const HubPacket& p) { OnAnnounce(s, p, true); });
    hub.OnPacket(kTypeFileData, [this](HubSession& s, const HubPacket& p) { OnData(s, p); });
    hub.OnPacket(kTypeTaskStatus, [this](HubSession&, const HubPacket& p) { OnStatus(p); });
}

// Also re-arms the drop, so each new set of options can cut one connection.
void HubFiles::SetOptions(const Options& options) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options = options;
    m_dropped = false;
}

// Gives a file bytes before its announcement, so the first request asks from there: seeding 1000
// bytes makes it ask at offset 1000. requests stays 0 until that announcement.
void HubFiles::SeedPartial(const Bytes& task, const Bytes& data) {
    std::lock_guard<std::mutex> guard(m_lock);
    File& f = m_files[task];
    f.task = task;
    f.data = data;
}

// The task is echoed back with the offset as a little-endian u32 after it.
void HubFiles::SendRequest(HubSession& session, const Bytes& task, uint32_t offset) {
    Bytes payload(task);
    payload.resize(kTaskBytes + 4);
    Put32(&payload[kOffsetAt], offset);
    session.SendPacket(kTypeFileRequest, kFileFlags, payload);
}

void HubFiles::SendStatus(HubSession& session, const Bytes& task, uint8_t code) {
    Bytes payload(task);
    payload.resize(kTaskBytes + 1);
    payload[kOffsetAt] = code;
    session.SendPacket(kTypeTaskStatus, kFileFlags, payload);
}

// A task offered: refused, left waiting, reported delivered again when the hub
// already has all of it, or requested from what the hub holds.
void HubFiles::OnAnnounce(HubSession& session, const HubPacket& packet, bool again) {
    // A wrong-sized announcement is only logged; the station gets no answer.
    if (packet.payload.size() != kTaskBytes) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_faults.push_back("announcement of " + std::to_string(packet.payload.size()) + " bytes");
        m_changed.notify_all();
        return;
    }
    const Bytes& task = packet.payload;
    enum { None, Refuse, Deliver, Request } action = None;
    uint32_t offset = 0;
    int refuse = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        (again ? m_reannounces : m_announces).push_back(task);
        // The last path seen per task is what FileOf matches on.
        m_lastPath[task] = ReadTaskFields(task).srcPath;
        File& f = m_files[task];
        f.task = task;
        // A refusal wins over everything. A complete file without deliver gets no answer and
        // waits. Otherwise the request resumes at the bytes held, which is 0 for a new file.
        if (m_options.refuseWith != 0) {
            action = Refuse;
            refuse = m_options.refuseWith;
        } else if (f.complete) {
            action = m_options.deliver ? Deliver : None;
        } else if (m_options.request) {
            action = Request;
            offset = static_cast<uint32_t>(f.data.size());
            ++f.requests;
            f.requestOffsets.push_back(offset);
        }
        m_changed.notify_all();
    }
    // Sent after the lock is released, so getters and WaitFor are not held up by a send.
    if (action == Refuse) SendStatus(session, task, static_cast<uint8_t>(refuse));
    if (action == Deliver) SendStatus(session, task, kStatusDelivered);
    if (action == Request) SendRequest(session, task, offset);
}

void HubFiles::OnData(HubSession& session, const HubPacket& packet) {
    const Bytes& p = packet.payload;
    bool drop = false, finished = false, deliver = false;
    Bytes task;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Notified before any check, so waiters also wake on faulty blocks.
        m_changed.notify_all();
        if (p.size() < kDataAt) {
            m_faults.push_back("data block of " + std::to_string(p.size()) + " bytes");
            return;
        }
        task.assign(p.begin(), p.begin() + kTaskBytes);
        auto it = m_files.find(task);
        // Data counts only for a file whose announcement was answered with a request.
        if (it == m_files.end() || it->second.requests == 0) {
            m_faults.push_back("data for a file never requested");
            return;
        }
        File& f = it->second;
        const uint32_t offset = Get32(&p[kOffsetAt]);
        const size_t n = p.size() - kDataAt;
        const uint32_t length = ReadTaskFields(task).length;
        // Blocks must arrive without gaps or repeats: with 4096 bytes held, a block at 0 is logged
        // as "block at 0, expected 4096".
        if (f.complete || offset != f.data.size()) {
            m_faults.push_back("block at " + std::to_string(offset) + ", expected " + std::to_string(f.data.size()));
            return;
        }
        // With length 5000 and 4096 bytes held, a 1000-byte block would end at 5096 and is
        // refused.
        if (offset + n > length) {
            m_faults.push_back("block past the file's end at " + std::to_string(offset));
            return;
        }
        f.data.insert(f.data.end(), p.begin() + static_cast<long>(kDataAt), p.end());
        ++f.blocks;
        f.blockFlags.push_back(packet.header.flags);
        f.blockSent.push_back(packet.header.sentLength);
        if (packet.header.flags & kFlagLast) {
            // A last block that leaves the file short is logged, and the file stays incomplete.
            if (f.data.size() != length) {
                m_faults.push_back("last block leaves " + std::to_string(f.data.size()) + " of " +
                                   std::to_string(length) + " bytes");
                return;
            }
            f.complete = finished = true;
            deliver = m_options.deliver;
        }
        // Drops the session at most once per SetOptions, once this file reaches dropAfterBlocks
        // blocks and is still incomplete. A value of 0 drops after the first block; a negative
        // value never drops.
        if (!m_dropped && m_options.dropAfterBlocks >= 0 && f.blocks >= m_options.dropAfterBlocks && !f.complete) {
            m_dropped = drop = true;
        }
    }
    if (drop) {
        session.Drop();
        return;
    }
    // Status 1 (at hub) is sent first, then 2 (delivered) when deliver is set.
    if (finished) {
        SendStatus(session, task, kStatusAtHub);
        if (deliver) SendStatus(session, task, kStatusDelivered);
    }
}

void HubFiles::OnStatus(const HubPacket& packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A station status must be the task plus one code byte; any other size is a fault.
    if (packet.payload.size() == kTaskBytes + 1)
        m_statuses.emplace_back(Bytes(packet.payload.begin(), packet.payload.begin() + kTaskBytes),
                                packet.payload[kOffsetAt]);
    else
        m_faults.push_back("status of " + std::to_string(packet.payload.size()) + " bytes");
    m_changed.notify_all();
}

std::vector<Bytes> HubFiles::Announces() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_announces;
}

std::vector<Bytes> HubFiles::Reannounces() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reannounces;
}

std::vector<std::pair<Bytes, int>> HubFiles::StationStatuses() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_statuses;
}

std::vector<HubFiles::File> HubFiles::Files() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<File> out;
    for (const auto& [task, file] : m_files) out.push_back(file);
    return out;
}

// Only first-time announcements are searched, and the last one whose path matches wins; nullopt if
// none does.
std::optional<HubFiles::File> HubFiles::FileOf(const std::string& wirePath) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::optional<File> found;
    for (const Bytes& task : m_announces)
        if (m_lastPath[task] == wirePath) found = m_files[task];
    return found;
}

std::vector<std::string> HubFiles::Faults() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faults;
}

// Same lock and condition variable as the handlers, polled with a 5 ms step.
bool HubFiles::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return WaitForChange(m_lock, m_changed, condition, timeoutMs, std::chrono::milliseconds(5));
}

}  // namespace testhub
