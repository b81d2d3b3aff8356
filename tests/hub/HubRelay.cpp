#include "hub/HubRelay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <pthread.h>
#include <zlib.h>

#include "hub/WaitForChange.h"

namespace testhub {

namespace {

constexpr uint8_t kTaskFlags = kFlagAdler | kFlagLast;
constexpr uint8_t kDataFlags = kFlagZlib | kFlagAdler;
constexpr uint8_t kStatusAtHub = 1;
constexpr uint8_t kStatusDelivered = 2;
constexpr uint8_t kStatusTerminated = 18;
// A sender's answers to a final status: 3 to "delivered", 4 to a failure.
constexpr int kStatusDone = 3;
constexpr int kStatusFailed = 4;
// Blocks the pump makes of one transfer before it looks again at what the
// receivers said: a few dozen kilobytes.
constexpr size_t kBlocksPerSlice = 16;

// Offsets inside the 473-byte task.
constexpr size_t kSrcIdAt = 0, kDestIdAt = 64, kSrcPathAt = 128, kSubDirAt = 256, kDateAt = 384;
constexpr size_t kLengthAt = 388, kFileSizeAt = 392, kTimeAt = 396, kCrcAt = 400, kTypeAt = 404;
constexpr size_t kFlagAt = 468, kOptionsAt = 469;

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
std::string Text(const Bytes& b, size_t at, size_t size) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, size));
}
void PutText(Bytes& b, size_t at, const std::string& text, size_t size) {
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), size));
}

bool IsFinalStatus(int status) { return status == 2 || status == 5 || status == 8 || status == 16 || status == 18; }

}  // namespace

HubTask HubTask::FromKey(const Bytes& key) {
    HubTask t;
    t.key = key;
    t.srcId = Text(key, kSrcIdAt, 64);
    t.destId = Text(key, kDestIdAt, 64);
    t.srcFilePath = Text(key, kSrcPathAt, 128);
    t.length = Get32(&key[kLengthAt]);
    t.time = Get32(&key[kTimeAt]);
    t.crc32 = Get32(&key[kCrcAt]);
    t.flag = key[kFlagAt];
    t.options = Get32(&key[kOptionsAt]);
    return t;
}

HubTask HubTask::Make(const std::string& srcId, const std::string& destId, const std::string& srcFilePath,
                      const std::string& subDir, uint32_t length, uint32_t time, uint32_t crc32, int32_t date,
                      const std::string& type, uint8_t flag, uint32_t options) {
    Bytes key(kTaskBytes, 0);
    PutText(key, kSrcIdAt, srcId, 64);
    PutText(key, kDestIdAt, destId, 64);
    PutText(key, kSrcPathAt, srcFilePath, 128);   // a full field (no zero) is the caller's choice
    PutText(key, kSubDirAt, subDir, 128);
    Put32(&key[kDateAt], static_cast<uint32_t>(date));
    Put32(&key[kLengthAt], length);
    Put32(&key[kFileSizeAt], length);
    Put32(&key[kTimeAt], time);
    Put32(&key[kCrcAt], crc32);
    PutText(key, kTypeAt, type, 64);
    key[kFlagAt] = flag;
    Put32(&key[kOptionsAt], options);
    return FromKey(key);
}

HubRelay::HubRelay(TestHub& hub, HubControl& control, Options options)
    : m_hub(hub),
      m_options(options),
      m_kept({options.keepFolder, options.keepBytes, [&hub](const std::string& line) { hub.Log(line); }}) {
    control.OnLogon([this](HubSession& s, const std::string& id) { OnLogon(s, id); });
    hub.OnPacket(kTypeFileTask, [this](HubSession& s, const HubPacket& p) { OnFileTask(s, p, false); });
    hub.OnPacket(kTypeFileTaskAgain, [this](HubSession& s, const HubPacket& p) { OnFileTask(s, p, true); });
    hub.OnPacket(kTypeFileData, [this](HubSession& s, const HubPacket& p) { OnData(s, p); });
    hub.OnPacket(kTypeFileRequest, [this](HubSession& s, const HubPacket& p) { OnRequest(s, p); });
    hub.OnPacket(kTypeTaskStatus, [this](HubSession& s, const HubPacket& p) { OnStatus(s, p); });
    hub.OnSessionClosed([this](HubSession& s) { Forget(s); });
    m_pump = std::thread(&HubRelay::Pump, this);
}

HubRelay::~HubRelay() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_pump.join();
}

// --- from the stations -------------------------------------------------------------

void HubRelay::OnLogon(HubSession& session, const std::string& userId) {
    if (!m_options.maxUpSpeed.empty()) HubControl::SendHubParam(session, "MaxIPUpSpeed", m_options.maxUpSpeed);
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& s : m_hub.Sessions())
        if (s.get() == &session) m_stations[userId] = s;
    m_sessionIds[&session] = userId;
    // Files waiting for this station are offered again until it has answered.
    for (auto& [key, file] : m_files)
        if (file->complete && file->finalStatus == 0 && file->task.destId == userId) OfferLocked(*file);
    // Files their senders stopped while this station was away: their tasks are over.
    for (auto& [key, ended] : m_ended) {
        if (ended.told || ended.destId != userId) continue;
        SendStatus(session, key, kStatusTerminated);
        ended.told = true;
    }
    ResumeSenderLocked(session, userId);
    Changed();
}

// A sender back on: what a cut may have left it without. It may have sent its last
// block into the cut and count the file at the hub, where it waits for nothing but
// its re-announcement, so the hub asks for the rest now; and a final status lost on
// its way is given again.
void HubRelay::ResumeSenderLocked(HubSession& session, const std::string& userId) {
    for (const auto& [key, file] : m_files) {
        if (file->task.srcId != userId) continue;
        if (!file->complete && !file->senderGaveUp) SendRequest(session, key, static_cast<uint32_t>(file->bytes.Size()));
        else if (file->finalStatus != 0 && !file->senderAnswered)
            SendStatus(session, key, static_cast<uint8_t>(file->finalStatus));
    }
}

void HubRelay::OnFileTask(HubSession& session, const HubPacket& packet, bool again) {
    if (packet.payload.size() < kTaskBytes) return;
    Bytes key(packet.payload.begin(), packet.payload.begin() + kTaskBytes);
    std::lock_guard<std::mutex> guard(m_lock);
    m_ended.erase(key);   // announced again: a delivery of its own
    auto& file = m_files[key];
    if (!file) {
        const HubTask task = HubTask::FromKey(key);
        file = std::make_shared<File>(task, task.length);
    }
    if (!file->complete) {
        file->senderGaveUp = false;
        SendRequest(session, key, static_cast<uint32_t>(file->bytes.Size()));
    } else if (again && file->finalStatus != 0) {
        // A sender that announces its file again has not heard the receiver's word.
        SendStatus(session, key, static_cast<uint8_t>(file->finalStatus));
    } else {
        SendStatus(session, key, kStatusAtHub);
    }
    Changed();
}

void HubRelay::OnData(HubSession& session, const HubPacket& packet) {
    m_wireIn += packet.raw.size();
    if (packet.payload.size() < kTaskBytes + 4) return;
    Bytes key(packet.payload.begin(), packet.payload.begin() + kTaskBytes);
    const uint32_t offset = Get32(&packet.payload[kTaskBytes]);
    const size_t n = packet.payload.size() - kTaskBytes - 4;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(key);
    if (it == m_files.end() || it->second->complete) return;
    File& file = *it->second;
    // Blocks sent again after a new request continue from their offset; none goes
    // past the file's end.
    if (offset > file.bytes.Size() || n > file.bytes.Length() - offset) return;
    if ((packet.header.flags & kFlagLast) && std::exchange(m_cutAtLastBlock, false)) {
        session.Drop();
        return;
    }
    if (!file.bytes.Write(offset, &packet.payload[kTaskBytes + 4], n)) return;
    m_room.Follow(std::shared_ptr<FileBytes>(it->second, &file.bytes));
    m_bytesIn += n;
    // Only a completed file is news to a waiter: a wake-up for every block would
    // cost the sender's session more than the block itself.
    if ((packet.header.flags & kFlagLast) && file.bytes.Size() == file.bytes.Length()) {
        file.complete = true;
        SendStatus(session, key, kStatusAtHub);
        OfferLocked(file);
        Changed();
    }
}

void HubRelay::OnRequest(HubSession& session, const HubPacket& packet) {
    if (packet.payload.size() < kTaskBytes + 4) return;
    Bytes key(packet.payload.begin(), packet.payload.begin() + kTaskBytes);
    const uint32_t offset = Get32(&packet.payload[kTaskBytes]);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_options.record) m_requests.emplace_back(StationOf(session), offset);
    auto it = m_files.find(key);
    if (it == m_files.end() || !it->second->complete || offset > it->second->bytes.Size()) {
        Changed();
        return;
    }
    // A new request replaces the one this station had for the file.
    StopStreaming(*it->second, &session);
    auto out = std::make_shared<Outgoing>();
    for (const auto& s : m_hub.Sessions())
        if (s.get() == &session) out->session = s;
    out->file = it->second;
    out->offset = offset;
    out->corrupt = std::exchange(m_corruptNext, false);
    out->dropAfter = std::exchange(m_dropAfter, 0);
    out->pauseAfter = std::exchange(m_pauseAfter, 0);
    out->skipAfter = std::exchange(m_skipAfter, 0);
    m_outgoing.push_back(std::move(out));
    Changed();
}

void HubRelay::OnStatus(HubSession& session, const HubPacket& packet) {
    if (packet.payload.size() < kTaskBytes + 1) return;
    Bytes key(packet.payload.begin(), packet.payload.begin() + kTaskBytes);
    const int status = static_cast<int8_t>(packet.payload[kTaskBytes]);
    const HubTask task = HubTask::FromKey(key);
    std::unique_lock<std::mutex> lock(m_lock);
    const std::string from = StationOf(session);
    if (m_options.record) m_statuses.push_back({from, task.srcFilePath, status});
    // A file its sender stopped before its delivery: what its receiver says of it
    // goes nowhere, and a restart (1) hears that the task is over.
    if (from == task.destId && m_ended.count(key)) {
        if (status == kStatusAtHub) SendStatus(session, key, kStatusTerminated);
        Changed();
        return;
    }
    auto it = m_files.find(key);
    // A receiver's 1 for a file no longer in memory: it is read back from disk with
    // the lock let go. A file leaves memory only once it is on disk, so one that
    // is missing here is there if it is anywhere.
    if (it == m_files.end() && status == kStatusAtHub && from == task.destId) {
        lock.unlock();
        auto restored = Restore(key);
        lock.lock();
        it = m_files.find(key);
        if (it == m_files.end() && restored) it = m_files.emplace(key, std::move(restored)).first;
    }
    File* file = it == m_files.end() ? nullptr : it->second.get();
    std::shared_ptr<File> delivered;
    if (from == task.destId) {
        OnReceiverStatus(session, key, file, status);
    } else if (from == task.srcId && file) {
        if (OnSenderStatus(*file, status)) {
            delivered = it->second;
        } else if (status == kStatusTerminated && file->complete && file->finalStatus != kStatusDelivered) {
            EndDeliveryLocked(*file);
            m_files.erase(it);
        }
    }
    Changed();
    lock.unlock();
    if (delivered) Shelve(delivered);
}

// A receiver that restarts a task it failed or stopped, or that dropped a transfer
// whose blocks came out of place, asks with 1 for the file to be offered again. Its
// 1, or its final word, ends the transfer to it; the final word goes to the sender.
void HubRelay::OnReceiverStatus(HubSession& session, const Bytes& key, File* file, int status) {
    if (status == kStatusAtHub) {
        // Whatever the hub was streaming to it is not wanted now (it dropped that
        // transfer, or had stopped or failed the task).
        if (file) StopStreaming(*file, &session);
        if (file && file->complete) {
            file->finalStatus = 0;
            OfferLocked(*file);
        }
        return;
    }
    if (!IsFinalStatus(status)) return;
    if (file) {
        file->finalStatus = status;
        file->senderAnswered = false;
        StopStreaming(*file, &session);
    }
    auto sender = SessionOf(HubTask::FromKey(key).srcId);
    if (!sender) return;   // given at its logon
    switch (std::exchange(m_loseStatus, LoseStatus::No)) {
    case LoseStatus::WithCut:
        sender->Drop();
        break;
    case LoseStatus::Quietly:
        break;
    case LoseStatus::No:
        SendStatus(*sender, key, static_cast<uint8_t>(status));
        break;
    }
}

// The sender's answer to the receiver's final word means it has that word. After
// a delivery only a receiver's 1 can come of the file: it leaves memory for the
// kept files, and true. After a failure the receiver may restart its task (its 1)
// too, and the file stays here. Any status of the sender's own for a file held in
// part means the upload is off. (Its 18 for a file held whole and not delivered
// ends the delivery: EndDeliveryLocked.)
bool HubRelay::OnSenderStatus(File& file, int status) {
    if (file.finalStatus != 0 && (status == kStatusDone || status == kStatusFailed)) {
        file.senderAnswered = true;
        return file.finalStatus == kStatusDelivered;
    }
    if (!file.complete) file.senderGaveUp = true;
    return false;
}

// The sender stopped a file the hub holds whole before its delivery: nothing more
// of it goes to its receiver, which hears 18 (its task stops, as a station's does
// on the hub's 18), now or at its next logon, unless it has had its own final
// word already. The caller lets the file go.
void HubRelay::EndDeliveryLocked(const File& file) {
    StopStreaming(file, nullptr);
    Ended& ended = m_ended[file.task.key];
    ended.destId = file.task.destId;
    ended.told = file.finalStatus != 0;
    if (ended.told) return;
    if (auto receiver = SessionOf(file.task.destId)) {
        SendStatus(*receiver, file.task.key, kStatusTerminated);
        ended.told = true;
    }
}

// --- the kept files (m_lock not held) -------------------------------------------------

// A file delivered and no longer in memory, read back from the kept files for a
// receiver that asks for it again: complete, its delivery answered. Null when
// none is kept.
std::shared_ptr<HubRelay::File> HubRelay::Restore(const Bytes& key) {
    const auto size = m_kept.SizeOf(key);
    if (!size) return nullptr;
    auto file = std::make_shared<File>(HubTask::FromKey(key), *size);
    if (!m_kept.Load(key, file->bytes)) return nullptr;
    file->complete = true;
    file->finalStatus = kStatusDelivered;
    file->senderAnswered = true;
    return file;
}

// A delivery answered: the file is written to the kept files (unless they have it
// from an earlier delivery) and leaves memory, unless its receiver asked for it
// again meanwhile. One that cannot be kept is forgotten, with a line. The write
// falls on the sender's session, which has nothing more to do with the file.
void HubRelay::Shelve(const std::shared_ptr<File>& file) {
    m_kept.Keep(file->task.key, file->bytes);
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_files.find(file->task.key);
    if (it != m_files.end() && it->second == file && file->finalStatus == kStatusDelivered && file->senderAnswered)
        m_files.erase(it);
    Changed();
}

// --- m_lock held ---------------------------------------------------------------------

std::shared_ptr<HubSession> HubRelay::SessionOf(const std::string& stationId) {
    auto it = m_stations.find(stationId);
    if (it == m_stations.end()) return nullptr;
    auto s = it->second.lock();
    return s && !s->Closed() ? s : nullptr;
}

std::string HubRelay::StationOf(const HubSession& session) {
    auto it = m_sessionIds.find(&session);
    return it == m_sessionIds.end() ? std::string() : it->second;
}

void HubRelay::OfferLocked(const File& file) {
    if (auto receiver = SessionOf(file.task.destId)) receiver->SendPacket(kTypeFileTask, kTaskFlags, file.task.key);
}

// Blocks already queued on the session still go; no more follow them, not even
// those of a slice the pump is making now.
void HubRelay::StopStreaming(const File& file, const HubSession* session) {
    std::erase_if(m_outgoing, [&](const std::shared_ptr<Outgoing>& o) {
        o->stopped = o->stopped || (o->file.get() == &file && (!session || o->session.lock().get() == session));
        return o->stopped;
    });
}

// A closed session: who was on it is no longer news (another may come at its
// address).
void HubRelay::Forget(const HubSession& session) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sessionIds.erase(&session);
    std::erase_if(m_stations, [&](const auto& entry) {
        const auto s = entry.second.lock();
        return !s || s.get() == &session;
    });
}

void HubRelay::Changed() { m_changed.notify_all(); }

// --- to the stations -------------------------------------------------------------------

void HubRelay::SendStatus(HubSession& session, const Bytes& key, uint8_t status) {
    Bytes payload = key;
    payload.push_back(status);
    session.SendPacket(kTypeTaskStatus, kTaskFlags, payload);
}

void HubRelay::SendRequest(HubSession& session, const Bytes& key, uint32_t offset) {
    Bytes payload = key;
    payload.resize(kTaskBytes + 4);
    Put32(&payload[kTaskBytes], offset);
    session.SendPacket(kTypeFileRequest, kTaskFlags, payload);
}

// Feeds the receivers' sessions in turn, each a few megabytes ahead of its socket.
void HubRelay::Pump() {
    pthread_setname_np(pthread_self(), "hub-pump");
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        bool fed = false;
        // A copy: the list changes while a slice is made.
        const auto turn = m_outgoing;
        for (const auto& out : turn) fed |= FeedOne(lock, *out);
        std::erase_if(m_outgoing, [](const auto& o) { return o->done || o->session.expired(); });
        if (!fed) m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// Queues the next slice of one transfer; false when nothing could go now (the
// session is full or gone, or the transfer ended). The slice is made with the
// lock let go and queued only if the transfer still stands: a receiver's 1 or
// final word handled meanwhile ends it there.
bool HubRelay::FeedOne(std::unique_lock<std::mutex>& lock, Outgoing& out) {
    if (out.done || out.stopped) return false;
    auto session = out.session.lock();
    if (!session || session->Closed()) {
        out.session.reset();
        return false;
    }
    // A drop waits until what was queued before it has reached the socket, so the
    // receiver really holds part of the file when its link goes.
    if (out.dropAfter && out.queued >= out.dropAfter) {
        if (session->QueuedBytes() == 0) {
            session->Drop();
            out.session.reset();
        }
        return false;
    }
    if (session->QueuedBytes() >= m_options.sendAhead) return false;
    if (out.pauseAfter && out.queued >= out.pauseAfter) {
        if (m_paused) return false;
        out.pauseAfter = 0;   // continued
    }
    const bool compress = m_options.compressBlocks;
    lock.unlock();
    Slice slice = MakeSlice(out, compress);
    lock.lock();
    if (out.stopped || m_stopping) return true;
    for (Bytes& packet : slice.packets) session->SendRaw(std::move(packet));
    m_bytesOut += slice.fileBytes;
    out.done = slice.last;
    if (slice.paused) {
        m_paused = true;
        Changed();
    }
    return true;
}

// The next blocks of a transfer, up to a slice, the file's end, or the point
// where a fault asks it to be held or dropped. The file is complete: its bytes
// no longer change.
HubRelay::Slice HubRelay::MakeSlice(Outgoing& out, bool compress) {
    Slice slice;
    const FileBytes& data = out.file->bytes;
    const uint8_t flags = compress ? kDataFlags : kFlagAdler;
    Bytes payload;
    for (size_t b = 0; b < kBlocksPerSlice && !slice.last; ++b) {
        const size_t n = std::min(kBlockBytes, data.Size() - out.offset);
        const bool last = out.offset + n == data.Size();
        // A block left out: the receiver finds the next one out of place.
        if (out.skipAfter && out.queued >= out.skipAfter && !last) {
            out.skipAfter = 0;
            out.offset += static_cast<uint32_t>(n);
            continue;
        }
        payload.resize(kTaskBytes + 4 + n);
        std::memcpy(payload.data(), out.file->task.key.data(), kTaskBytes);
        Put32(&payload[kTaskBytes], out.offset);
        data.Read(out.offset, &payload[kTaskBytes + 4], n);
        if (out.corrupt && n) {
            payload[kTaskBytes + 4 + n / 2] ^= 0x01;
            out.corrupt = false;
        }
        slice.packets.push_back(BuildPacket(kTypeFileData, static_cast<uint8_t>(flags | (last ? kFlagLast : 0)), payload));
        out.offset += static_cast<uint32_t>(n);
        out.queued += n;
        slice.fileBytes += n;
        slice.last = last;
        if (out.pauseAfter && out.queued >= out.pauseAfter) {
            slice.paused = true;
            break;
        }
        if (out.dropAfter && out.queued >= out.dropAfter) break;
    }
    return slice;
}

// --- for the tests -------------------------------------------------------------------

void HubRelay::Inject(const HubTask& task, const Bytes& data) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto file = std::make_shared<File>(task, data.size());
    file->bytes.Write(0, data.data(), data.size());
    file->complete = true;
    m_files[task.key] = file;
    OfferLocked(*file);
    Changed();
}

void HubRelay::DropReceiverAfter(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dropAfter = bytes;
}

void HubRelay::SkipBlockAfter(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_skipAfter = bytes;
}

void HubRelay::PauseReceiverAfter(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pauseAfter = bytes;
}

void HubRelay::Continue() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paused = false;
    Changed();
}

bool HubRelay::Paused() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paused;
}

void HubRelay::CorruptNextFile() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_corruptNext = true;
}

void HubRelay::CutSenderAtLastBlock() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cutAtLastBlock = true;
}

void HubRelay::LoseNextSenderStatus(bool cut) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loseStatus = cut ? LoseStatus::WithCut : LoseStatus::Quietly;
}

size_t HubRelay::Streams(const std::string& station) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto session = SessionOf(station);
    if (!session) return 0;
    return static_cast<size_t>(std::count_if(m_outgoing.begin(), m_outgoing.end(), [&](const auto& o) {
        return !o->done && o->session.lock() == session;
    }));
}

std::vector<StatusSeen> HubRelay::Statuses() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_statuses;
}

std::vector<std::pair<std::string, uint32_t>> HubRelay::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

bool HubRelay::Holds(const std::string& srcFilePath, Bytes* data) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [key, file] : m_files)
        if (file->task.srcFilePath == srcFilePath && file->complete) {
            if (data) *data = file->bytes.Copy();
            return true;
        }
    return false;
}

size_t HubRelay::FilesHeld() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files.size();
}

bool HubRelay::Kept(const Bytes& key) { return m_kept.SizeOf(key).has_value(); }

size_t HubRelay::FilesKept() { return m_kept.Count(); }

size_t HubRelay::FileFootprint() {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t bytes = 0;
    for (const auto& [key, file] : m_files) bytes += file->bytes.Footprint();
    return bytes;
}

Bytes HubRelay::TaskKey(const std::string& srcFilePath) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [key, file] : m_files)
        if (file->task.srcFilePath == srcFilePath && file->complete) return key;
    return {};
}

uint64_t HubRelay::RuleWire(const Bytes& key, const uint8_t* data, size_t size) {
    uint64_t wire = 0;
    Bytes payload(key);
    payload.resize(kTaskBytes + 4 + kBlockBytes);
    Bytes packed(compressBound(static_cast<uLong>(payload.size())));
    // At least one block, empty for an empty file.
    for (size_t offset = 0; offset == 0 || offset < size; offset += kBlockBytes) {
        const size_t n = std::min(kBlockBytes, size - offset);
        Put32(&payload[kTaskBytes], static_cast<uint32_t>(offset));
        if (n) std::memcpy(&payload[kTaskBytes + 4], data + offset, n);
        const uLong plain = static_cast<uLong>(kTaskBytes + 4 + n);
        uLongf packedSize = packed.size();
        if (compress(packed.data(), &packedSize, payload.data(), plain) != Z_OK || packedSize >= plain) packedSize = plain;
        wire += kHeaderBytes + packedSize;
    }
    return wire;
}

bool HubRelay::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return WaitForChange(m_lock, m_changed, condition, timeoutMs, std::chrono::milliseconds(10));
}

bool HubRelay::WaitForStatus(const std::string& from, const std::string& srcFilePath, int status, int timeoutMs) {
    return WaitFor(
        [&] {
            for (const StatusSeen& s : Statuses())
                if (s.from == from && s.srcFilePath == srcFilePath && s.status == status) return true;
            return false;
        },
        timeoutMs);
}

}  // namespace testhub
