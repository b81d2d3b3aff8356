#pragma once
// An event-driven client connection over TCP, with TLS on top when an SSL context
// is set. One worker thread runs Run(); every other thread only queues requests
// (connect, send, close, stop) and takes received data. The worker reports what
// happens through the virtual callbacks, which a subclass overrides.
//
// The socket is non-blocking. The worker waits with poll() on the socket and on a
// wake-up descriptor that every request signals (Windows waited on network events
// and request events together). TLS is an SSL BIO in client mode pushed onto a
// socket BIO. Bytes travel in DataChunk buffers kept in lists under locks.
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Socket.h"
#include "ssl/DataChunk.h"

enum SocketState : int {
    SOCKET_IDLE = 0,         // no connection; waiting for a connect request
    SOCKET_CONNECTING = 1,   // TCP connect in progress
    SOCKET_HANDSHAKE = 2,    // TLS handshake in progress
    SOCKET_ESTABLISHED = 3,
    SOCKET_CLOSING = 4,      // the I/O loop has ended; the session is being closed
};

class SSLSocket {
public:
    // The socket's own error codes; all others are Windows Sockets numbers
    // (platform/Socket.h).
    static constexpr int kErrStopped = 20000;     // the worker was told to stop
    static constexpr int kErrSocketBio = 20001;   // making the socket BIO failed
    static constexpr int kErrSslBio = 20002;      // making the SSL BIO failed
    static constexpr int kErrHandshake = 20003;   // handshake failed, no socket error

    // Chunks hold what one TLS record carries. Sends queued behind one another
    // share a chunk, so the worker writes one record and makes one system call
    // for several packets instead of one each; a read takes up to a whole record.
    // Chunks of both lists come from the pool and go back to it once written or
    // taken, so neither direction allocates in the steady state.
    static constexpr int kChunkCapacity = 16384;
    static constexpr int kPoolSize = 128;
    static constexpr int kReadSize = kChunkCapacity;   // bytes per read, so per received chunk
    static constexpr int kSocketBufferSize = 20971520;
    // Received bytes held for the owner before the worker stops reading: a peer
    // faster than the owner is held back by TCP instead of filling memory. Reading
    // goes on once the owner has taken the list down to half of this.
    static constexpr int kRecvListLimit = 8 << 20;

    SSLSocket();
    virtual ~SSLSocket();   // the worker must have returned from Run()
    SSLSocket(const SSLSocket&) = delete;
    SSLSocket& operator=(const SSLSocket&) = delete;

    // The SSL context of later connections (one reference held; null: plain TCP).
    // Setting the held context again changes nothing. 0.
    int SetContext(SSL_CTX* ctx);
    // Lowest TLS version accepted on every connection, whatever the context says
    // (TLS1_2_VERSION unless lowered for a hub that can do no better). Below TLS 1.2
    // the connection also runs at OpenSSL security level 0, which TLS 1.0 and 1.1
    // need.
    void SetMinProtocolVersion(int version);

    // Resolves host (dotted address or name) and requests a connect; a failed look-up
    // is reported through OnConnect on the worker. 0, or the error reported.
    int Connect(const char* host, uint16_t port);
    // Requests a connect to a 16-byte IPv4 address. Bytes queued before are dropped.
    // 0, or the error that OnConnect will report (10037 not idle, 10014 bad length).
    int ConnectAddress(const sockaddr* address, int length);
    // Queues a copy of the bytes behind those queued before, in the last chunk
    // while it has room, else in a chunk of their own; the worker writes them.
    // Always true.
    bool Send(const void* data, int length);
    int GetPendingSendBytes();
    // Copies at most length bytes of the oldest received chunk into buffer and
    // returns their count (0 when nothing is waiting). A chunk holds up to kReadSize
    // bytes; what does not fit stays first in line for the next call.
    int Receive(void* buffer, int length);
    // Received bytes waiting for Receive.
    int GetReceivedBytes();
    // Drops queued and received data and asks the worker to end the session; the
    // reason is passed to OnClose. graceful: close with a TLS shutdown.
    bool Close(bool graceful, int reason);
    // Asks the worker to return from Run().
    void Stop();
    // setsockopt on the connection's socket, with the platform's own option names.
    // Worker thread (callbacks) only. 0, 10038 without a connection, or the error.
    int SetSockOpt(int option, const void* value, int length, int level);
    void SetRecvTimeout(uint32_t ms) { m_recvTimeout = ms; }
    void SetIdleInterval(uint32_t ms) { m_idleInterval = ms; }
    // Makes the wake-up descriptor the requests signal. 0 or the system's error.
    int CreateEvents();
    bool IsConnecting() const;
    bool IsEstablished() const;
    int GetState() const { return m_state.load(); }
    // The connection's BIO chain (SSL BIO over socket BIO), or null between
    // connections. Worker thread (callbacks) only.
    BIO* GetBio() const { return m_bio; }

    // The worker loop: runs until Stop. 0. The stop request is used up when Run
    // returns, so a later Run (a station started again in the same process) works.
    int Run();
    // Frees the connection's chain and the held SSL context. Only once the worker
    // has returned from Run: OpenSSL 3 cleans itself up at exit before static
    // destructors run, so a socket with static lifetime is released explicitly.
    // The socket is idle afterwards.
    void ReleaseTls();

    // Test seam: smaller bounds for a test that drives the socket to them, set before the
    // connect: the received-bytes limit above and the kernel buffers asked for.
    void SetRecvListLimit(int bytes) { m_recvListLimit = bytes; }
    void SetSocketBufferSize(int bytes) { m_socketBufferSize = bytes; }
    // Test seam: whether the bytes are found anywhere in the storage of the send chunks that
    // wait in the pool or in the send list, data or not: for checks that a secret
    // sent (the connect request's password) leaves no copy behind.
    bool SendBuffersHold(const void* bytes, size_t n);

protected:
    // 0: established (after the handshake, state already 3); else the error.
    virtual void OnConnect(int error);
    // A write pass failed, or was asked for while not established.
    virtual void OnSend(int error);
    // 0: chunks were added to the receive list; else a read error.
    virtual void OnReceive(int error);
    // The idle interval passed without a write attempt.
    virtual void OnIdle(uint32_t msSinceLastSend);
    // The receive time-out passed without data. Closes with 10060.
    virtual void OnTimeout(uint32_t msSinceLastReceive);
    // The close of an attempt or session is done.
    virtual void OnClose(int reason);

private:
    enum class WaitOutcome { Ready, Stopped, TimedOut };

    void Signal(std::atomic<bool>& request);
    bool WaitConnectRequest();
    bool ConnectTcp();
    bool Handshake();
    void ConfigureTls(SSL* ssl);
    // The established session's loop: each pass waits, takes the requests, then
    // reads and writes what the socket allows; it returns when the session ends.
    void RunSession();
    // Waits for a request or for the socket, as far as the pass can act on it.
    platform::WaitResult WaitForSessionEvents(bool readPaused);
    // The stop, a close and the queued sends, in that order. These and
    // ReadAndWrite: false when the session has ended.
    bool TakeRequests();
    bool ReadAndWrite(unsigned ready, bool readPaused);
    void EndOnSocketError();
    // A connect asked for while established is answered with the refusal, or
    // with the error a refused request left; the session goes on.
    void RefuseConnectRequest();
    uint32_t RunTimers();
    void FlushSendList();
    void ReadIntoReceiveList();
    // After a read or write that failed without asking for a retry: the peer's
    // orderly close, a lost connection (its code) or a failure of the TLS layer.
    struct LinkFailure {
        bool endOfStream = false;
        int lostCode = 0;   // the connection is gone: report it as the peer's close
        int error = 0;      // otherwise the error to report
    };
    LinkFailure ExplainFailure(int result, int savedErrno);
    bool CloseSession();
    WaitOutcome WaitForSocket(unsigned interest, uint32_t timeoutMs, unsigned& ready);
    uint32_t ConnectWaitMs() const;
    void FreeBio();
    SSL* SslOf() const;
    void DropQueuedData();
    void DropReceivedData();
    void DropSendData();
    // The worker's own close when the link ends under it (the peer closed, or the
    // connection broke or failed at a read or write). Unlike Close it leaves what
    // was received for OnClose, so the owner can still take what came before the
    // end; CloseSession drops the rest after OnClose.
    void EndSession(int reason);
    std::unique_ptr<DataChunk> TakeChunk();
    void ReturnChunk(std::unique_ptr<DataChunk> chunk);

    std::mutex m_ctxLock;
    SSL_CTX* m_ctx = nullptr;
    std::atomic<int> m_minVersion{TLS1_2_VERSION};

    BIO* m_bio = nullptr;          // worker only
    std::atomic<int> m_fd{-1};     // the socket under m_bio
    std::mutex m_connectLock;      // m_target, m_targetPending and m_lastError
    sockaddr_in m_target {};
    // An accepted request waits for the worker. Kept apart from m_lastError, so a
    // request refused meanwhile cannot turn an accepted one into a failure.
    bool m_targetPending = false;
    int m_lastError = 0;           // of a refused request or a failed look-up

    std::atomic<uint32_t> m_idleInterval{0};
    std::atomic<uint32_t> m_recvTimeout{0};
    uint32_t m_lastSend = 0;       // worker only
    uint32_t m_lastRecv = 0;

    // The requests (manual-reset events on Windows): a flag and a wake-up.
    platform::WakeFd m_wake;
    std::atomic<bool> m_connectRequest{false};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_closeRequest{false};
    std::atomic<bool> m_sendRequest{false};

    bool m_readWantsWrite = false;   // worker only
    bool m_writeWantsRead = false;
    bool m_writeWantsWrite = false;
    std::atomic<bool> m_graceful{true};
    std::atomic<int> m_closeReason{0};
    std::atomic<int> m_state{SOCKET_IDLE};

    std::mutex m_sendLock;   // m_sendList, m_pendingSendBytes
    std::deque<std::unique_ptr<DataChunk>> m_sendList;
    int m_pendingSendBytes = 0;
    // The chunk being written. The worker alone touches it, so a Close from another
    // thread can never free it under a write; the worker drops it with the session.
    std::unique_ptr<DataChunk> m_sendChunk;

    std::mutex m_poolLock;
    std::vector<std::unique_ptr<DataChunk>> m_pool;

    std::mutex m_recvLock;   // m_recvList, m_recvBytes
    std::deque<std::unique_ptr<DataChunk>> m_recvList;
    int m_recvBytes = 0;
    std::atomic<int> m_recvListLimit{kRecvListLimit};
    std::atomic<int> m_socketBufferSize{kSocketBufferSize};
    // Reading stopped at the limit; Receive asks for it again (m_readResume).
    std::atomic<bool> m_readPaused{false};
    std::atomic<bool> m_readResume{false};
    std::unique_ptr<DataChunk> m_recvChunk;   // worker only: the next read fills it
};
