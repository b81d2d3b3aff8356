#pragma once
// The hub's side of the control messages, for the test hub: it answers a
// station's connect request and user queries, takes its keep-files requests,
// notice confirmations and re-download requests, and on command sends hub texts,
// hub parameters, station lists (split over several packets) and requests for the
// station's configuration files or a day's log. Offsets are written from the wire
// layout alone, as HubWire's are. Texts are bytes in the hub's code page.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hub/TestHub.h"

namespace testhub {

constexpr uint8_t kTypeLink = 11;
constexpr uint8_t kTypeHubTextStatus = 20;
constexpr uint8_t kTypeHubText = 21;
constexpr uint8_t kTypeHubParam = 23;
constexpr uint8_t kTypeStationList = 24;
constexpr uint8_t kTypeUserQuery = 25;
constexpr uint8_t kTypeConfigRequest = 37;
constexpr uint8_t kTypeNoticeConfirm = 38;
constexpr uint8_t kTypeReDownload = 39;

constexpr uint32_t kLinkVersion = 20111103;
constexpr size_t kStationEntryBytes = 129;

// A station as the hub lists it.
struct HubStation {
    std::string id;     // at most 63 bytes
    std::string name;   // at most 63 bytes
    bool online = false;
};

// What a station's connect request said.
struct ConnectRequest {
    size_t size = 0;   // whole packet
    uint32_t version = 0;
    std::string userId;
    std::string password;
    bool zeroTail = false;   // the three bytes after the password are zero
};

struct ReDownloadRequest {
    size_t size = 0;
    std::string userId;
    int32_t date = 0;
};

struct HubParam {
    size_t size = 0;
    std::string name;
    std::string value;
};

class HubControl {
public:
    struct Options {
        std::vector<HubStation> stations;   // the answer to user queries
        size_t entriesPerPacket = 2;        // station lists go in parts of this many
        std::string password;               // the system password accepted; empty: any
        // Keep what the stations sent, for Connects() and the others; a hub that
        // runs for days keeps none.
        bool record = true;
        // Told of each connect request, on the session's handler thread.
        std::function<void(const ConnectRequest&)> onConnect = nullptr;
    };

    // Installs the handlers of the types above on the hub.
    HubControl(TestHub& hub, Options options);

    // Hub to station.
    static void SendConnectReply(HubSession& session);
    static void SendHubText(HubSession& session, const std::string& text);
    // Type 20: the text at the start of a task status (474 payload bytes).
    static void SendHubTextWithStatus(HubSession& session, const std::string& text);
    static void SendHubParam(HubSession& session, const std::string& name, const std::string& value);
    // The list in parts of entriesPerPacket entries (compressed when it pays); the
    // last part carries the last-part flag. An empty list is one part of no entry.
    void SendStationList(HubSession& session, uint8_t kind);
    static void SendConfigRequest(HubSession& session, uint8_t kind, int32_t date);

    // What the station sent, in arrival order.
    std::vector<ConnectRequest> Connects();
    std::vector<uint8_t> UserQueries();
    std::vector<HubParam> HubParams();
    std::vector<std::string> NoticeConfirms();   // the path field, up to its zero
    std::vector<ReDownloadRequest> ReDownloads();
    // Called on the session's thread after a connect request was answered, with the
    // station id it gave (the relay of files learns who is on which session).
    void OnLogon(std::function<void(HubSession&, const std::string& userId)> observer);

    // Waits until the condition holds, testing it whenever the station sent more.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 120000);   // only against a hang

private:
    void OnLink(HubSession& session, const HubPacket& packet);
    void OnUserQuery(HubSession& session, const HubPacket& packet);
    void Record(const std::function<void()>& change);

    Options m_options;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ConnectRequest> m_connects;
    std::vector<uint8_t> m_userQueries;
    std::vector<HubParam> m_params;
    std::vector<std::string> m_notices;
    std::vector<ReDownloadRequest> m_reDownloads;
    std::function<void(HubSession&, const std::string&)> m_logonObserver;
};

}  // namespace testhub
