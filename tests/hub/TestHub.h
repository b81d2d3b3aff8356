#pragma once
// A small hub for tests: a TLS server on 127.0.0.1 (an ephemeral port) that cuts
// each connection's byte stream into packets and answers them through a handler
// per packet type. Each connection is a session with its own state and two
// threads: one reads and writes the socket, the other opens and handles the packets.
// On command it sends packets, sends keep-alives, drops a link or corrupts the
// next packet it sends. It speaks only the hub's side of the wire, with its own
// header code (HubWire.h).
#include <openssl/ssl.h>

#include <any>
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

#include "hub/HubWire.h"
#include "hub/PacketInbox.h"
#include "hub/TestCa.h"

namespace testhub {

struct HubOptions {
    const Credential* server = nullptr;   // the hub's certificate and key; null: plain TCP
    const TestCa* clientCa = nullptr;     // when set, client certificates are checked against it
    bool requireClientCert = false;       // refuse a client without a certificate
    int minTlsVersion = 0;                // 0: OpenSSL's default
    int maxTlsVersion = 0;                // e.g. TLS1_1_VERSION to play an old hub
    uint32_t keepAliveMs = 0;             // send a keep-alive after this long without sending
    bool recordPackets = true;            // keep every received packet for Received()
    // Bytes of packets a session holds for its handler thread before it stops
    // reading the socket, until they are down to half. A few hundred packets:
    // enough for the reader to run ahead between the handler's turns, few enough
    // to be still in the processor's caches when the handler gets to them.
    size_t inboxBytes = 1u << 20;
    // Bytes of replies a session may hold unsent (queued, and not yet taken by its
    // socket): a peer that asks and never reads is closed there, with a line in the
    // log, rather than growing them without end.
    size_t outgoingBytes = 8u << 20;
    // Closed sessions stay in Sessions(), for tests that look back at them; a hub
    // that runs for days forgets them. Either way each one's descriptors, buffers
    // and threads go when it closes.
    bool keepClosedSessions = true;
    // Where the hub's own lines go; null: standard error.
    std::function<void(const std::string&)> log = nullptr;
};

class TestHub;

class HubSession {
public:
    HubSession(TestHub& hub, int id, int fd, SSL* ssl);
    ~HubSession();
    HubSession(const HubSession&) = delete;
    HubSession& operator=(const HubSession&) = delete;

    int Id() const { return m_id; }
    // The client certificate's subject (one line), or "" without one.
    std::string PeerSubject() const;

    // Queue bytes or a packet for the session's thread to send (any thread).
    void SendRaw(Bytes bytes);
    void SendPacket(uint8_t type, uint8_t flags, const Bytes& payload);
    // Drops the link at once: in order (FIN) or, with reset, by a reset (RST).
    void Drop(bool reset = false);
    // The next packet queued leaves with one payload bit flipped, so its adler32
    // fails; a packet without payload gets a wrong adler32 instead.
    void CorruptNextPacket();
    // True from the moment the session began to close; Closed() follows once its
    // handler thread is done and its descriptors and buffers are gone.
    bool Ending() const;
    bool Closed() const { return m_closed; }
    // Waits until the session has ended.
    bool WaitClosed(int timeoutMs);
    size_t ReceivedCount() const { return m_receivedCount; }
    // Bytes queued or being written and not yet handed to the socket: a sender
    // that feeds a large file waits while this is high. Once the session is
    // closing, what is queued is dropped and nothing more is taken.
    size_t QueuedBytes() const;
    uint64_t BytesReceived() const { return m_bytesReceived; }
    // True while the session reads nothing because its handler thread is behind.
    bool ReadingHeld() { return m_inbox.Full(); }

    // State of the hub's side of this connection, for the handlers (which run on the
    // session's handler thread).
    std::any& State() { return m_state; }

private:
    friend class TestHub;
    // Why a session ended, which decides what becomes of the packets it still
    // holds for its handler and how its socket is closed.
    enum class End {
        Stopped,      // the hub stops
        Dropped,      // Drop()
        PeerClosed,   // the peer closed in order (its close_notify or FIN)
        PeerGone,     // a reset or a socket error
        Unread,       // more than outgoingBytes of replies unsent
    };

    void Start();
    void Run();
    bool Handshake();
    bool ReadAvailable();
    void Handle(Bytes raw);
    bool WriteQueued();
    End EndOfLoop() const;
    void Finish(End end);
    void CloseSocket(End end);
    void Wake();

    TestHub& m_hub;
    const int m_id;
    int m_fd;
    SSL* m_ssl;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::string m_peerSubject;
    mutable std::mutex m_lock;   // m_outgoing, m_corruptNext, m_peerSubject, m_ending, m_wakeFd's closing
    std::condition_variable m_closedCv;
    Bytes m_outgoing;
    bool m_corruptNext = false;
    bool m_ending = false;                 // replies are dropped
    size_t m_unsentAtClose = 0;            // what an Unread end left unsent
    std::atomic<bool> m_unread{false};     // outgoingBytes passed
    Bytes m_writing;             // session thread: bytes being written
    size_t m_writeOffset = 0;
    std::atomic<size_t> m_writingLeft{0};   // m_writing less what was written
    std::atomic<bool> m_dropRequested{false};
    std::atomic<bool> m_resetOnDrop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<size_t> m_receivedCount{0};
    std::atomic<uint64_t> m_bytesReceived{0};
    StreamCutter m_cutter;
    bool m_readDue = false;   // session thread: reading stopped at a full inbox
    End m_peerEnd = End::PeerGone;   // session thread: how the peer ended, once it has
    PacketInbox m_inbox;   // its thread ends before the members above go
    std::any m_state;
};

using PacketHandler = std::function<void(HubSession&, const HubPacket&)>;

class TestHub {
public:
    explicit TestHub(HubOptions options = {});
    ~TestHub();
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    // Listens on 127.0.0.1 at an ephemeral port; the port, or 0 on failure.
    uint16_t Start();
    // Closes every session and the listening socket and joins all threads.
    void Stop();
    uint16_t Port() const { return m_port; }

    // The handler of one packet type, and of every type without one. Handlers run
    // on the session's handler thread, one packet at a time in the order they came,
    // while its own thread reads on; a packet that fails its checks goes to no
    // handler.
    void OnPacket(uint8_t type, PacketHandler handler);
    void OnOtherPacket(PacketHandler handler);

    // Sessions past their handshake, in the order they were accepted; closed ones
    // too while keepClosedSessions.
    std::vector<std::shared_ptr<HubSession>> Sessions();
    // Sessions accepted whose threads have not been joined yet: those open, and
    // those closed a moment ago.
    size_t LiveSessions();
    // Called on a session's own thread once it has closed and its handler thread
    // has ended (a part of the hub forgets what it knew of it).
    void OnSessionClosed(std::function<void(HubSession&)> observer);
    // Waits for the index-th such session (0 the first); null on time-out.
    std::shared_ptr<HubSession> WaitForSession(int timeoutMs, size_t index = 0);
    void DropAll(bool reset = false);

    // Every received packet of every session, in arrival order (recordPackets).
    std::vector<HubPacket> Received();
    bool WaitForReceived(size_t count, int timeoutMs);
    // Connections whose TLS handshake failed.
    int HandshakeFailures() const { return m_handshakeFailures; }

    const HubOptions& Options() const { return m_options; }
    // A line of the hub's own, to HubOptions::log.
    void Log(const std::string& line);

private:
    friend class HubSession;
    void AcceptLoop();
    void Accept();
    void Dispatch(HubSession& session, const HubPacket& packet);
    void Established(HubSession& session);
    void Closed(HubSession& session);
    void Ended();
    void ReapClosed();
    void NoteHandshakeFailure() { ++m_handshakeFailures; }

    HubOptions m_options;
    SslCtxPtr m_ctx;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_handshakeFailures{0};
    int m_nextId = 1;

    std::mutex m_lock;   // everything below
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<HubSession>> m_all;          // accepted, thread not joined
    std::vector<std::shared_ptr<HubSession>> m_established;  // past the handshake
    std::map<uint8_t, PacketHandler> m_handlers;
    PacketHandler m_otherHandler;
    std::function<void(HubSession&)> m_closedObserver;
    std::vector<HubPacket> m_received;
};

}  // namespace testhub
