#pragma once
// The hub's side of file transfers, for the test hub: it stores and forwards
// files between stations as the station expects of the hub.
//
//   sender A: file task (31, or 34 again)  -> hub asks for the data (35) from what
//             it already holds; A's blocks (36) are kept; when the last is in, A
//             hears 1 (at the hub) and the file is offered to B.
//   receiver B: offer (31) -> B's request (35) from an offset -> the hub's blocks
//             (36) -> B's status (33), which the hub passes on to A.
//             A status 1 from B (it restarts a task it failed or stopped, or it
//             dropped a transfer whose blocks came out of place): the file is
//             offered to B again.
//   sender A's 18 (its user stopped the task) before B's delivery: the file's
//             delivery ends: the hub sends B nothing more of it and tells it 18
//             (at its next logon when it is not on), forgets the file's bytes, and
//             passes nothing B says of it on to A; a 1 from B is answered 18. A's
//             new announcement of it starts afresh. A's 18 after the delivery
//             changes nothing: the file was delivered.
//
// Nothing waits on a cut. Files wait at the hub for a receiver that is not logged
// on and are offered again at its next logon until it has answered. A sender that
// logs on again is asked for the rest of each file the hub holds in part (it may
// have sent its last block into the cut and count the file at the hub), and is
// given again each final status of B's it has not answered (3 or 4), as it is in
// answer to a re-announcement. B's 1 or final status, or a new request from it for
// the same file, ends the transfer the hub was streaming to it.
//
// Blocks to a receiver are fed by a thread of the relay, a few megabytes ahead of
// what the session has written, so a large file never sits whole in a send
// buffer, and in slices made while no lock is held, so a receiver's 1 or final
// word is handled between two of them. A file is held in memory as its bytes
// arrive; once its sender has answered its delivery it goes to the kept files on
// disk (KeptFiles.h), as a hub keeps the day's files, and a receiver's 1 for it
// reads it back and offers it again.
//
// Faults are injected on command: a link dropped part-way through a file, a byte
// changed or a block left out on its way, an upload cut at its last block, a
// status to a sender lost. Offsets are written from the wire layout alone, as the
// rest of the hub's are.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/FileBytes.h"
#include "hub/FileRoom.h"
#include "hub/HubControl.h"
#include "hub/HubFiles.h"
#include "hub/KeptFiles.h"
#include "hub/TestHub.h"

namespace testhub {

// The packet types and the task's size are HubFiles.h's (the hub's end of a send,
// whose handlers this relay replaces on a hub that relays).
constexpr size_t kBlockBytes = 3607;

// The fields of a task the hub reads (bytes in the hub's code page).
struct HubTask {
    Bytes key;   // all 473 bytes: the task's identity on both sides
    std::string srcId;
    std::string destId;
    std::string srcFilePath;
    uint32_t length = 0;
    uint32_t time = 0;
    uint32_t crc32 = 0;
    uint8_t flag = 0;
    uint32_t options = 0;

    static HubTask FromKey(const Bytes& key);
    // A task as a sending station would announce it (the text fields as given).
    static HubTask Make(const std::string& srcId, const std::string& destId, const std::string& srcFilePath,
                        const std::string& subDir, uint32_t length, uint32_t time, uint32_t crc32, int32_t date,
                        const std::string& type = "", uint8_t flag = 0, uint32_t options = 0);
};

// A status a station sent for a task.
struct StatusSeen {
    std::string from;     // the station id of the session
    std::string srcFilePath;
    int status = 0;
};

class HubRelay {
public:
    struct Options {
        size_t sendAhead = 4u << 20;   // bytes a receiver's session may have queued
        bool compressBlocks = true;    // data blocks go zlib-compressed when that pays
        // Sent to every station at its logon as the hub parameter "MaxIPUpSpeed"
        // (bits per second); empty: not sent, the station keeps its default.
        std::string maxUpSpeed;
        // Keep every status and request the stations sent, for Statuses() and
        // Requests(); a hub that runs for days keeps none.
        bool record = true;
        // Where delivered files are kept, and the bound of their bytes there
        // (KeptFiles::Options); empty: a temporary folder of the relay's own.
        std::string keepFolder;
        uint64_t keepBytes = 1ull << 30;
    };

    HubRelay(TestHub& hub, HubControl& control, Options options);
    ~HubRelay();
    HubRelay(const HubRelay&) = delete;
    HubRelay& operator=(const HubRelay&) = delete;

    // A complete file the hub holds, as if a station had uploaded it: offered to
    // its receiver now when it is logged on, else at its logon.
    void Inject(const HubTask& task, const Bytes& data);

    // Faults: the receiver's link is dropped once the hub has queued this many bytes
    // of the next file it sends; one byte of the next file sent is changed.
    void DropReceiverAfter(uint64_t bytes);
    void CorruptNextFile();
    // The next upload's last block is lost with its sender's link: the hub holds
    // all but that block, and the sender has sent it all.
    void CutSenderAtLastBlock();
    // The next final status the hub passes on to a sender is lost on its way: with
    // cut, the sender's link goes instead; without, the link stays.
    void LoseNextSenderStatus(bool cut);
    // The next file sent stops once this many bytes are queued, until Continue():
    // a transfer held in flight.
    void PauseReceiverAfter(uint64_t bytes);
    void Continue();
    // One block of the next file sent is left out once this many bytes are queued:
    // its receiver finds the block after it out of place.
    void SkipBlockAfter(uint64_t bytes);
    // True while a transfer is held by PauseReceiverAfter.
    bool Paused();

    // What the stations sent.
    std::vector<StatusSeen> Statuses();
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
    bool WaitForStatus(const std::string& from, const std::string& srcFilePath, int status, int timeoutMs);
    // Requests received from receivers, with their start offsets, in order.
    std::vector<std::pair<std::string, uint32_t>> Requests();
    // Bytes of the file the hub holds in memory, and whether it is complete.
    bool Holds(const std::string& srcFilePath, Bytes* data = nullptr);
    // Files the hub holds in memory, complete or not, and the memory their bytes take.
    size_t FilesHeld();
    size_t FileFootprint();
    // Whether the file of this task is kept on disk, the files kept, their folder.
    bool Kept(const Bytes& key);
    size_t FilesKept();
    const std::string& KeptFolder() const { return m_kept.Folder(); }
    // Transfers the hub is streaming to a station's session.
    size_t Streams(const std::string& station);
    // Data bytes the hub has sent to receivers / received from senders.
    uint64_t BytesOut() const { return m_bytesOut; }
    uint64_t BytesIn() const { return m_bytesIn; }
    // Wire bytes (header and sent payload) of the data packets received.
    uint64_t WireIn() const { return m_wireIn; }
    // The task (its 473 bytes) of the complete file held under this path; empty
    // when none is.
    Bytes TaskKey(const std::string& srcFilePath);
    // The wire bytes of a file of this task, uploaded in full blocks from its
    // start, had its sender compressed every payload whole and sent it compressed
    // when smaller. Costly: a benchmark's measure.
    static uint64_t RuleWire(const Bytes& key, const uint8_t* data, size_t size);

private:
    struct File {
        File(const HubTask& t, size_t length) : task(t), bytes(length) {}
        HubTask task;
        FileBytes bytes;   // complete once they are the task's length
        bool complete = false;
        // The receiver's final status (0: none yet), which the hub gives the sender
        // until the sender has answered it. Delivered and answered, the file goes
        // to disk; a failure the receiver may restart keeps it here.
        int finalStatus = 0;
        bool senderAnswered = false;
        // The sender gave up the upload of a file held in part (a status of its own
        // for it): not asked for at its logons until it announces the file again.
        bool senderGaveUp = false;
    };
    struct Outgoing {
        std::weak_ptr<HubSession> session;
        std::shared_ptr<File> file;
        // The pump's alone: it moves them while it makes a slice, unlocked.
        uint32_t offset = 0;
        bool corrupt = false;
        uint64_t dropAfter = 0;   // 0: none
        uint64_t pauseAfter = 0;  // 0: none
        uint64_t skipAfter = 0;   // 0: none
        uint64_t queued = 0;
        // Under m_lock.
        bool done = false;
        bool stopped = false;   // ended by the receiver: nothing more of it is queued
    };
    // Blocks of one transfer, made for the pump to queue.
    struct Slice {
        std::vector<Bytes> packets;
        uint64_t fileBytes = 0;
        bool last = false;     // the file's last block is in it
        bool paused = false;   // it ends where the transfer is held
    };

    void OnLogon(HubSession& session, const std::string& userId);
    void OnFileTask(HubSession& session, const HubPacket& packet, bool again);
    void OnData(HubSession& session, const HubPacket& packet);
    void OnRequest(HubSession& session, const HubPacket& packet);
    void OnStatus(HubSession& session, const HubPacket& packet);

    // m_lock held by the callers of the ones below.
    std::shared_ptr<HubSession> SessionOf(const std::string& stationId);
    std::string StationOf(const HubSession& session);
    void OfferLocked(const File& file);
    void ResumeSenderLocked(HubSession& session, const std::string& userId);
    void OnReceiverStatus(HubSession& session, const Bytes& key, File* file, int status);
    bool OnSenderStatus(File& file, int status);
    void EndDeliveryLocked(const File& file);
    // m_lock not held: they read or write the kept files.
    std::shared_ptr<File> Restore(const Bytes& key);
    void Shelve(const std::shared_ptr<File>& file);
    // To the receiver's session, or with none to every session.
    void StopStreaming(const File& file, const HubSession* session);
    void Forget(const HubSession& session);
    void Changed();

    static void SendStatus(HubSession& session, const Bytes& key, uint8_t status);
    static void SendRequest(HubSession& session, const Bytes& key, uint32_t offset);
    void Pump();
    bool FeedOne(std::unique_lock<std::mutex>& lock, Outgoing& out);
    static Slice MakeSlice(Outgoing& out, bool compress);

    TestHub& m_hub;
    Options m_options;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<Bytes, std::shared_ptr<File>> m_files;
    // Files whose sender stopped them before their delivery, and whether their
    // receiver has been told 18; until the sender announces the file again.
    struct Ended {
        std::string destId;
        bool told = false;
    };
    std::map<Bytes, Ended> m_ended;
    std::map<std::string, std::weak_ptr<HubSession>> m_stations;   // station id -> session
    std::map<const HubSession*, std::string> m_sessionIds;
    std::vector<std::shared_ptr<Outgoing>> m_outgoing;
    std::vector<StatusSeen> m_statuses;
    std::vector<std::pair<std::string, uint32_t>> m_requests;
    uint64_t m_dropAfter = 0;
    uint64_t m_pauseAfter = 0;
    uint64_t m_skipAfter = 0;
    bool m_paused = false;
    bool m_corruptNext = false;
    bool m_cutAtLastBlock = false;
    enum class LoseStatus { No, Quietly, WithCut } m_loseStatus = LoseStatus::No;
    std::atomic<uint64_t> m_bytesOut{0};
    std::atomic<uint64_t> m_bytesIn{0};
    std::atomic<uint64_t> m_wireIn{0};
    bool m_stopping = false;
    KeptFiles m_kept;
    FileRoom m_room;
    std::thread m_pump;
};

}  // namespace testhub
