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
    bool Closed() const { return m_closed; }
    // Waits until the session has ended.
    bool WaitClosed(int timeoutMs);
    size_t ReceivedCount() const { return m_receivedCount; }
    // Bytes queued or being written and not yet handed to the socket: a sender
    // that feeds a large file waits while this is high.
    size_t QueuedBytes() const;
    uint64_t BytesReceived() const { return m_bytesReceived; }
    // True while the session reads nothing because its handler thread is behind.
    bool ReadingHeld() { return m_inbox.Full(); }

    // State of the hub's side of this connection, for the handlers (which run on the
    // session's handler thread).
    std::any& State() { return m_state; }

private:
    friend class TestHub;
    void Start();
    void Run();
    bool Handshake();
    bool ReadAvailable();
    void Handle(Bytes raw);
    bool WriteQueued();
    void Finish(bool reset);
    void Wake();

    TestHub& m_hub;
    const int m_id;
    int m_fd;
    SSL* m_ssl;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::string m_peerSubject;
    mutable std::mutex m_lock;   // m_outgoing, m_corruptNext, m_peerSubject
    std::condition_variable m_closedCv;
    Bytes m_outgoing;
    bool m_corruptNext = false;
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

    // Sessions past their handshake, in the order they were accepted.
    std::vector<std::shared_ptr<HubSession>> Sessions();
    // Waits for the index-th such session (0 the first); null on time-out.
    std::shared_ptr<HubSession> WaitForSession(int timeoutMs, size_t index = 0);
    void DropAll(bool reset = false);

    // Every received packet of every session, in arrival order (recordPackets).
    std::vector<HubPacket> Received();
    bool WaitForReceived(size_t count, int timeoutMs);
    // Connections whose TLS handshake failed.
    int HandshakeFailures() const { return m_handshakeFailures; }

    const HubOptions& Options() const { return m_options; }

private:
    friend class HubSession;
    void AcceptLoop();
    void Accept();
    void Dispatch(HubSession& session, const HubPacket& packet);
    void Established(HubSession& session);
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
    std::vector<std::shared_ptr<HubSession>> m_all;          // every accepted session
    std::vector<std::shared_ptr<HubSession>> m_established;  // past the handshake
    std::map<uint8_t, PacketHandler> m_handlers;
    PacketHandler m_otherHandler;
    std::vector<HubPacket> m_received;
};

}  // namespace testhub
