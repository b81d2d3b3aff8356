#pragma once
// The hub's receiving end of a station's send, for the test hub: it takes the
// announced file task (type 31, again as type 34), requests the data (type 35)
// from what it already holds, stores the blocks (type 36) checking each offset and
// length, and once the last block is in reports the file at the hub (status 1)
// and delivered (status 2), as a hub does when the receiver has taken it. Knobs
// make it refuse announcements with a status, hold back its requests or its
// delivery, and drop the link after some blocks of a file. Offsets are written from
// the wire layout alone, as HubWire's are.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/TestHub.h"

namespace testhub {

constexpr uint8_t kTypeFileTask = 31;
constexpr uint8_t kTypeTaskStatus = 33;
constexpr uint8_t kTypeFileTaskAgain = 34;
constexpr uint8_t kTypeFileRequest = 35;
constexpr uint8_t kTypeFileData = 36;
constexpr size_t kTaskBytes = 473;

// The fields of a task's 473 bytes that the hub reads. Texts are the hub's code
// page, up to their zero.
struct TaskFields {
    std::string srcId;
    std::string destId;
    std::string srcPath;   // wire form, backslashes
    std::string subDir;
    int32_t date = 0;
    uint32_t length = 0;
    uint32_t fileSize = 0;
    int32_t time = 0;
    uint32_t crc32 = 0;
    std::string type;
    uint8_t flag = 0;
    uint32_t options = 0;
};
TaskFields ReadTaskFields(const Bytes& task);

class HubFiles {
public:
    struct Options {
        bool request = true;       // ask for the data of each announced file
        int refuseWith = 0;        // answer announcements with this status instead (8, 16, ...)
        bool deliver = true;       // after the last block: status 1 then 2; false: 1 only
        int dropAfterBlocks = -1;  // drop the link once, after this many blocks of one file
    };

    // A file as the hub holds it.
    struct File {
        Bytes task;          // the 473 bytes, the file's key
        Bytes data;          // the bytes received so far, in order
        bool complete = false;
        int blocks = 0;      // data packets taken
        int requests = 0;    // requests sent
        std::vector<uint32_t> requestOffsets;
        std::vector<uint8_t> blockFlags;   // the flags byte of each block, as received
        std::vector<size_t> blockSent;     // the payload bytes of each block on the wire
    };

    // Installs the handlers of the types above on the hub.
    HubFiles(TestHub& hub, Options options);

    void SetOptions(const Options& options);
    // A partial copy the hub already holds: its next request for the task starts at
    // the size of data.
    void SeedPartial(const Bytes& task, const Bytes& data);

    // Hub to station.
    static void SendRequest(HubSession& session, const Bytes& task, uint32_t offset);
    static void SendStatus(HubSession& session, const Bytes& task, uint8_t code);

    // What the station sent, and the files the hub holds (by task).
    std::vector<Bytes> Announces();     // type 31, in order
    std::vector<Bytes> Reannounces();   // type 34
    std::vector<std::pair<Bytes, int>> StationStatuses();   // type 33 from the station
    std::vector<File> Files();
    // The file whose task names this wire path (the last one announced), if any.
    std::optional<File> FileOf(const std::string& wirePath);
    // Protocol faults seen in the station's packets (block out of place, past the
    // file's end, for a file never requested, a last block leaving the file short).
    std::vector<std::string> Faults();
    // Waits until the condition holds, testing it whenever the station sent more.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 120000);   // only against a hang

private:
    void OnAnnounce(HubSession& session, const HubPacket& packet, bool again);
    void OnData(HubSession& session, const HubPacket& packet);
    void OnStatus(const HubPacket& packet);

    std::mutex m_lock;   // everything below
    std::condition_variable m_changed;
    Options m_options;
    std::map<Bytes, File> m_files;
    std::map<Bytes, std::string> m_lastPath;
    std::vector<Bytes> m_announces;
    std::vector<Bytes> m_reannounces;
    std::vector<std::pair<Bytes, int>> m_statuses;
    std::vector<std::string> m_faults;
    bool m_dropped = false;
};

}  // namespace testhub
