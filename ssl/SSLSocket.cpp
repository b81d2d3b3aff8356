#include "ssl/SSLSocket.h"

#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Event.h"
#include "platform/TickCount.h"

namespace {
// While tests drive the tick count, waits are cut into short slices so that the
// timers see each step of the driven count at once.
constexpr uint32_t kDrivenSliceMs = 10;
}  // namespace

SSLSocket::SSLSocket() {
    platform::IgnoreBrokenPipe();
    m_pool.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) m_pool.push_back(std::make_unique<DataChunk>(kChunkCapacity));
    m_recvChunk = TakeChunk();
    m_lastRecv = platform::GetTickCount();
}

SSLSocket::~SSLSocket() {
    FreeBio();
    SSL_CTX_free(m_ctx);   // null is allowed
}

// --- requests from any thread ------------------------------------------------------

void SSLSocket::Signal(std::atomic<bool>& request) {
    request.store(true);
    m_wake.Wake();
}

int SSLSocket::CreateEvents() { return m_wake.Ok() ? 0 : m_wake.Error(); }

int SSLSocket::SetContext(SSL_CTX* ctx) {
    std::lock_guard<std::mutex> guard(m_ctxLock);
    if (ctx == m_ctx) return 0;   // one reference per context held, never two
    if (ctx) SSL_CTX_up_ref(ctx);
    SSL_CTX_free(m_ctx);
    m_ctx = ctx;
    return 0;
}

void SSLSocket::SetMinProtocolVersion(int version) { m_minVersion = version; }

int SSLSocket::Connect(const char* host, uint16_t port) {
    sockaddr_in address;
    int err = platform::ResolveIPv4(host ? host : "", port, address);
    if (err) {
        {
            std::lock_guard<std::mutex> guard(m_connectLock);
            m_lastError = err;
        }
        Signal(m_connectRequest);
        return err;
    }
    return ConnectAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int SSLSocket::ConnectAddress(const sockaddr* address, int length) {
    int refused = 0;
    int expected = SOCKET_IDLE;
    if (!m_state.compare_exchange_strong(expected, SOCKET_CONNECTING)) refused = platform::kWsaEAlready;
    else if (!address || length != static_cast<int>(sizeof(sockaddr_in))) refused = platform::kWsaEFault;
    if (refused) {
        if (refused == platform::kWsaEFault) m_state = SOCKET_IDLE;
        {
            std::lock_guard<std::mutex> guard(m_connectLock);
            m_lastError = refused;
        }
        Signal(m_connectRequest);
        return refused;
    }
    {
        std::lock_guard<std::mutex> guard(m_connectLock);
        memcpy(&m_target, address, sizeof m_target);
        m_targetPending = true;
        m_lastError = 0;
    }
    // Empty the lists before the worker hears of the request: emptied after, they
    // could lose what the new connection's OnConnect has already queued.
    DropQueuedData();
    if (!m_wake.Ok()) {
        m_state = SOCKET_IDLE;
        OnConnect(m_wake.Error());
        return m_wake.Error();
    }
    Signal(m_connectRequest);
    return 0;
}

bool SSLSocket::Send(const void* data, int length) {
    if (!data || length <= 0) return true;
    // Appends to the last queued chunk while it has room (the worker takes chunks
    // from the front, so the last one is never being written), else queues fresh.
    std::unique_ptr<DataChunk> fresh;
    const auto queue = [&] {
        std::lock_guard<std::mutex> guard(m_sendLock);
        DataChunk* last = m_sendList.empty() ? nullptr : m_sendList.back().get();
        if (last && last->Room() >= length) {
            last->Append(data, length);
        } else if (fresh) {
            fresh->Append(data, length);   // grows when the bytes do not fit an empty chunk
            m_sendList.push_back(std::move(fresh));
        } else {
            return false;
        }
        m_pendingSendBytes += length;
        return true;
    };
    // The pool's lock is taken outside the list's: no lock is held while another is.
    while (!queue()) fresh = TakeChunk();
    if (fresh) ReturnChunk(std::move(fresh));   // another send made room meanwhile
    // One wake-up stands for every send until the worker takes the request.
    if (!m_sendRequest.exchange(true)) m_wake.Wake();
    return true;
}

int SSLSocket::GetPendingSendBytes() {
    std::lock_guard<std::mutex> guard(m_sendLock);
    return m_pendingSendBytes;
}

int SSLSocket::Receive(void* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    std::unique_ptr<DataChunk> finished;   // back to the pool after the lock is left
    int n = 0;
    {
        std::lock_guard<std::mutex> guard(m_recvLock);
        if (m_recvList.empty()) return 0;
        DataChunk& chunk = *m_recvList.front();
        n = std::min(length, chunk.Size());
        memcpy(buffer, chunk.ReadPtr(), static_cast<size_t>(n));
        chunk.Consume(n);
        if (chunk.Size() == 0) {
            finished = std::move(m_recvList.front());
            m_recvList.pop_front();
        }
        m_recvBytes -= n;
        if (m_recvBytes <= m_recvListLimit / 2 && m_readPaused.exchange(false)) Signal(m_readResume);
    }
    if (finished) ReturnChunk(std::move(finished));
    return n;
}

bool SSLSocket::SendBuffersHold(const void* bytes, size_t n) {
    auto holds = [bytes, n](const std::unique_ptr<DataChunk>& chunk) {
        const char* start = chunk->Storage();
        const char* end = start + chunk->Capacity();
        return n > 0 && std::search(start, end, static_cast<const char*>(bytes),
                                    static_cast<const char*>(bytes) + n) != end;
    };
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        if (std::any_of(m_sendList.begin(), m_sendList.end(), holds)) return true;
    }
    std::lock_guard<std::mutex> guard(m_poolLock);
    return std::any_of(m_pool.begin(), m_pool.end(), holds);
}

int SSLSocket::GetReceivedBytes() {
    std::lock_guard<std::mutex> guard(m_recvLock);
    return m_recvBytes;
}

bool SSLSocket::Close(bool graceful, int reason) {
    m_graceful = graceful;
    m_closeReason = reason;
    DropQueuedData();
    Signal(m_closeRequest);
    return true;
}

void SSLSocket::Stop() { Signal(m_stopRequest); }

int SSLSocket::SetSockOpt(int option, const void* value, int length, int level) {
    if (!m_bio || m_fd < 0) return platform::kWsaENotSock;
    return platform::SetSocketOption(m_fd, level, option, value, static_cast<socklen_t>(length));
}

bool SSLSocket::IsConnecting() const {
    int s = m_state.load();
    return s == SOCKET_CONNECTING || s == SOCKET_HANDSHAKE;
}

bool SSLSocket::IsEstablished() const { return m_state.load() == SOCKET_ESTABLISHED; }

void SSLSocket::DropQueuedData() {
    DropReceivedData();
    DropSendData();
}

void SSLSocket::DropReceivedData() {
    std::deque<std::unique_ptr<DataChunk>> received;   // back to the pool after the lock is left
    {
        std::lock_guard<std::mutex> guard(m_recvLock);
        received.swap(m_recvList);
        m_recvBytes = 0;
        m_readPaused = false;
    }
    for (auto& chunk : received) ReturnChunk(std::move(chunk));
}

void SSLSocket::DropSendData() {
    std::deque<std::unique_ptr<DataChunk>> queued;
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        queued.swap(m_sendList);
        m_pendingSendBytes = 0;
    }
    // Queued chunks go back to the pool; one lock at a time.
    for (auto& chunk : queued) ReturnChunk(std::move(chunk));
}

void SSLSocket::EndSession(int reason) {
    m_graceful = false;
    m_closeReason = reason;
    DropSendData();
    Signal(m_closeRequest);
}

std::unique_ptr<DataChunk> SSLSocket::TakeChunk() {
    {
        std::lock_guard<std::mutex> guard(m_poolLock);
        if (!m_pool.empty()) {
            std::unique_ptr<DataChunk> chunk = std::move(m_pool.back());
            m_pool.pop_back();
            return chunk;
        }
    }
    return std::make_unique<DataChunk>(kChunkCapacity);
}

void SSLSocket::ReturnChunk(std::unique_ptr<DataChunk> chunk) {
    chunk->Reset();   // clears what it carried: a packet may hold a secret
    std::lock_guard<std::mutex> guard(m_poolLock);
    m_pool.push_back(std::move(chunk));
}

// --- callbacks' base versions --------------------------------------------------------

void SSLSocket::OnConnect(int) {}
void SSLSocket::OnSend(int) {}
void SSLSocket::OnReceive(int) {}
void SSLSocket::OnIdle(uint32_t) {}
void SSLSocket::OnTimeout(uint32_t) { Close(false, platform::kWsaETimedOut); }
void SSLSocket::OnClose(int) {}

// --- the worker ------------------------------------------------------------------------

int SSLSocket::Run() {
    while (!m_stopRequest) {
        FreeBio();
        if (!WaitConnectRequest()) continue;
        m_state = SOCKET_CONNECTING;
        if (ConnectTcp() && Handshake()) {
            const uint32_t now = platform::GetTickCount();
            m_lastRecv = now;
            m_state = SOCKET_ESTABLISHED;
            m_lastSend = now - m_idleInterval;   // OnIdle fires in the first pass
            OnConnect(0);
            RunSession();
            m_state = SOCKET_CLOSING;
        }
        if (!CloseSession()) break;   // stopped while closing
        m_state = SOCKET_IDLE;
    }
    OPENSSL_thread_stop();
    m_stopRequest = false;
    return 0;
}

void SSLSocket::ReleaseTls() {
    FreeBio();   // left when the stop came during a close
    m_state = SOCKET_IDLE;
    if (m_sendChunk) ReturnChunk(std::move(m_sendChunk));
    std::lock_guard<std::mutex> guard(m_ctxLock);
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
}

bool SSLSocket::WaitConnectRequest() {
    for (;;) {
        if (m_stopRequest) return false;   // the stop comes first, as in the wait list
        if (m_connectRequest.exchange(false)) break;
        platform::WaitResult r = platform::WaitSocket(-1, 0, m_wake, platform::kInfinite);
        if (r.failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int error;
    bool pending;
    {
        std::lock_guard<std::mutex> guard(m_connectLock);
        error = m_lastError;
        pending = m_targetPending;
        m_lastError = 0;
        m_targetPending = false;
    }
    // A failed look-up or a refused request: reported, no attempt for it.
    if (error) OnConnect(error);
    return pending;
}

uint32_t SSLSocket::ConnectWaitMs() const {
    const uint32_t t = m_recvTimeout;
    return t ? 2 * t : 50000;
}

SSLSocket::WaitOutcome SSLSocket::WaitForSocket(unsigned interest, uint32_t timeoutMs, unsigned& ready) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_stopRequest) return WaitOutcome::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return WaitOutcome::TimedOut;
        platform::WaitResult r = platform::WaitSocket(m_fd, interest, m_wake, static_cast<uint32_t>(left));
        if (r.ready) {
            ready = r.ready;
            return WaitOutcome::Ready;
        }
        if (r.failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Woken by another request, or interrupted: look again.
    }
}

bool SSLSocket::ConnectTcp() {
    int fd = -1;
    int err = platform::CreateTcpSocket(fd);
    if (err) {
        OnConnect(err);
        return false;
    }
    const int bufferSize = m_socketBufferSize;
    const int one = 1;
    const int tos = IPTOS_THROUGHPUT;   // 8: the type-of-service the system asks for
    if (platform::SetSocketOption(fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize) ||
        platform::SetSocketOption(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) ||
        platform::SetSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) ||
        platform::SetSocketOption(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos)) {
        platform::CloseSocket(fd);
        return false;
    }
    BIO* socketBio = BIO_new_socket(fd, BIO_CLOSE);   // the BIO owns the socket
    if (!socketBio) {
        platform::CloseSocket(fd);
        OnConnect(kErrSocketBio);
        return false;
    }
    m_bio = socketBio;
    m_fd = fd;

    sockaddr_in target;
    {
        std::lock_guard<std::mutex> guard(m_connectLock);
        target = m_target;
    }
    int rc = platform::StartConnect(fd, target);
    if (rc == 0) {
        DropQueuedData();
        return true;
    }
    if (rc != platform::kConnectPending) {
        OnConnect(rc);
        return false;
    }
    unsigned ready = 0;
    WaitOutcome outcome = WaitForSocket(platform::kSocketWritable, ConnectWaitMs(), ready);
    if (outcome != WaitOutcome::Ready) return false;   // stop or time-out: no OnConnect
    // The connect has ended (FD_CONNECT): its outcome is the socket's error.
    if (int code = platform::TakeSocketError(fd)) {
        OnConnect(code);
        return false;
    }
    return true;
}

void SSLSocket::ConfigureTls(SSL* ssl) {
    // The socket's setting is the minimum of every connection, whatever the
    // context was built with, so that one setting governs it.
    const int minimum = m_minVersion;
    SSL_set_min_proto_version(ssl, minimum);
    if (minimum < TLS1_2_VERSION) SSL_set_security_level(ssl, 0);
    // The hub's certificate is always checked against the CAs the context carries.
    if (!(SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER)) SSL_set_verify(ssl, SSL_VERIFY_PEER, SSL_get_verify_callback(ssl));
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

bool SSLSocket::Handshake() {
    m_state = SOCKET_HANDSHAKE;
    ERR_clear_error();
    SSL_CTX* ctx;
    {
        std::lock_guard<std::mutex> guard(m_ctxLock);
        ctx = m_ctx;
        if (ctx) SSL_CTX_up_ref(ctx);   // the GUI may replace the context meanwhile
    }
    if (ctx) {
        BIO* sslBio = BIO_new_ssl(ctx, 1);
        SSL* ssl = nullptr;
        if (sslBio) BIO_get_ssl(sslBio, &ssl);
        if (ssl) ConfigureTls(ssl);
        SSL_CTX_free(ctx);   // the SSL object holds its own reference
        if (!sslBio || !ssl) {
            BIO_free(sslBio);
            OnConnect(kErrSslBio);
            return false;
        }
        m_bio = BIO_push(sslBio, m_bio);

        for (;;) {
            errno = 0;
            int r = static_cast<int>(BIO_do_handshake(m_bio));
            if (r == 1) break;
            const int savedErrno = errno;
            if (!BIO_should_retry(m_bio)) {
                int code = platform::TakeSocketError(m_fd);
                if (!code && SSL_get_error(ssl, r) == SSL_ERROR_SYSCALL && savedErrno)
                    code = platform::WsaErrorFromErrno(savedErrno);
                OnConnect(code ? code : kErrHandshake);
                return false;
            }
            const unsigned interest = BIO_should_write(m_bio) ? platform::kSocketWritable : platform::kSocketReadable;
            unsigned ready = 0;
            WaitOutcome outcome = WaitForSocket(interest, ConnectWaitMs(), ready);
            if (outcome == WaitOutcome::Stopped) {
                OnConnect(kErrStopped);
                return false;
            }
            if (outcome == WaitOutcome::TimedOut) return false;
            if (ready & platform::kSocketError) {
                if (int code = platform::TakeSocketError(m_fd)) {
                    OnConnect(code);
                    return false;
                }
            }
        }
    }
    m_closeRequest = false;   // a close asked for before now is discarded
    return true;
}

uint32_t SSLSocket::RunTimers() {
    uint32_t timeout = platform::kInfinite;
    const uint32_t idle = m_idleInterval;
    if (idle) {
        const uint32_t now = platform::GetTickCount();
        const uint32_t elapsed = now - m_lastSend;
        if (elapsed >= idle) {
            OnIdle(elapsed);
            m_lastSend = now;
        } else {
            timeout = idle - elapsed;
        }
    }
    const uint32_t recvTimeout = m_recvTimeout;
    if (recvTimeout) {
        const uint32_t now = platform::GetTickCount();
        const uint32_t elapsed = now - m_lastRecv;
        if (elapsed >= recvTimeout) {
            OnTimeout(elapsed);
            m_lastRecv = now;
        } else if (timeout == platform::kInfinite || recvTimeout - elapsed < timeout) {
            timeout = recvTimeout - elapsed;
        }
    }
    if (platform::IsTickCountDriven()) timeout = std::min(timeout, kDrivenSliceMs);
    return timeout;
}

void SSLSocket::RunSession() {
    Signal(m_sendRequest);   // what OnConnect(0) queued goes out in the first pass
    m_readWantsWrite = m_writeWantsRead = m_writeWantsWrite = false;
    for (;;) {
        // One value for the pass: its wait and its read agree on whether reading
        // is held back.
        const bool readPaused = m_readPaused;
        const platform::WaitResult r = WaitForSessionEvents(readPaused);
        if (r.failed) continue;
        if (!TakeRequests()) return;
        if (r.ready & platform::kSocketError) {
            EndOnSocketError();
            return;
        }
        if (!ReadAndWrite(r.ready, readPaused)) return;
        RefuseConnectRequest();
    }
}

platform::WaitResult SSLSocket::WaitForSessionEvents(bool readPaused) {
    // A link held back by the owner is not a silent one.
    if (readPaused) m_lastRecv = platform::GetTickCount();
    const uint32_t timeout = RunTimers();
    const bool requested = m_stopRequest || m_closeRequest || m_sendRequest || m_connectRequest || m_readResume;
    unsigned interest = readPaused ? 0u : platform::kSocketReadable;
    if (m_writeWantsWrite || m_readWantsWrite) interest |= platform::kSocketWritable;
    // Held back with nothing to write: only the requests are waited for, so a
    // peer's close cannot wake the loop over and over before it may read.
    const int fd = interest ? m_fd.load() : -1;
    // With a request waiting, only look at the socket; do not wait.
    return platform::WaitSocket(fd, interest, m_wake, requested ? 0 : timeout);
}

bool SSLSocket::TakeRequests() {
    if (m_stopRequest) {
        Close(false, kErrStopped);
        return false;
    }
    if (m_closeRequest) return false;
    if (m_sendRequest) FlushSendList();
    return !m_closeRequest;   // the write pass may have ended the session
}

// What Windows reports as a close event carrying an error (a reset).
void SSLSocket::EndOnSocketError() {
    int code = platform::TakeSocketError(m_fd);
    if (!code) code = platform::ProbePeer(m_fd).error;
    EndSession(code);
}

bool SSLSocket::ReadAndWrite(unsigned ready, bool readPaused) {
    // Resumed reading starts without waiting for the socket: the TLS layer may
    // already hold decrypted bytes.
    const bool resumed = m_readResume.exchange(false) && !m_readPaused;
    const bool readable = (!readPaused && (ready & platform::kSocketReadable)) || resumed;
    const bool writable = ready & platform::kSocketWritable;
    if (readable) m_lastRecv = platform::GetTickCount();
    // A TLS read may need the socket writable and a write may need it readable
    // (a renegotiation, a key update): each goes when what it waits for came.
    if (!m_writeWantsRead && (readable || (writable && m_readWantsWrite))) {
        m_readWantsWrite = false;
        ReadIntoReceiveList();
        if (m_closeRequest) return false;
    }
    if (!m_readWantsWrite && (writable || (readable && m_writeWantsRead))) {
        m_writeWantsRead = m_writeWantsWrite = false;
        FlushSendList();
        if (m_closeRequest) return false;
    }
    return true;
}

void SSLSocket::RefuseConnectRequest() {
    if (!m_connectRequest.exchange(false)) return;
    int error;
    {
        std::lock_guard<std::mutex> guard(m_connectLock);
        error = m_lastError;
        m_lastError = 0;
    }
    OnConnect(error ? error : platform::kWsaEAlready);   // the session goes on
}

SSLSocket::LinkFailure SSLSocket::ExplainFailure(int result, int savedErrno) {
    LinkFailure f;
    SSL* ssl = SslOf();
    const bool systemCall = !ssl || SSL_get_error(ssl, result) == SSL_ERROR_SYSCALL;
    const int callError = systemCall && savedErrno ? platform::WsaErrorFromErrno(savedErrno) : 0;
    const platform::PeerState peer = platform::ProbePeer(m_fd);
    if (platform::IsConnectionLost(callError)) f.lostCode = callError;
    else if (peer.error) f.lostCode = peer.error;
    else if (peer.endOfStream || (ssl && SSL_get_error(ssl, result) == SSL_ERROR_ZERO_RETURN)) f.endOfStream = true;
    else f.error = callError ? callError : platform::kWsaEConnAborted;   // the TLS layer gave up
    ERR_clear_error();
    return f;
}

void SSLSocket::FlushSendList() {
    if (m_state != SOCKET_ESTABLISHED || !m_bio) {
        OnSend(platform::kWsaENotConn);
        return;
    }
    m_sendRequest = false;
    int written = 1;
    int savedErrno = 0;
    for (;;) {
        if (!m_sendChunk) {
            std::lock_guard<std::mutex> guard(m_sendLock);
            if (m_sendList.empty()) break;
            m_sendChunk = std::move(m_sendList.front());
            m_sendList.pop_front();
            m_pendingSendBytes -= m_sendChunk->Size();
        }
        m_lastSend = platform::GetTickCount();
        errno = 0;
        written = BIO_write(m_bio, m_sendChunk->ReadPtr(), m_sendChunk->Size());
        savedErrno = errno;
        if (written < 1) break;
        m_sendChunk->Consume(written);
        if (m_sendChunk->Size() == 0) ReturnChunk(std::move(m_sendChunk));
    }
    if (written >= 1) return;
    if (BIO_should_read(m_bio)) {
        m_writeWantsRead = true;
    } else if (BIO_should_write(m_bio) || BIO_should_io_special(m_bio) || BIO_should_retry(m_bio)) {
        m_writeWantsWrite = true;
    } else {
        // A write to a closed peer fails with EPIPE (SIGPIPE is ignored) and is
        // reported as the peer's close.
        LinkFailure f = ExplainFailure(written, savedErrno);
        if (f.lostCode) {
            OnSend(f.lostCode);
            EndSession(f.lostCode);
        } else {
            OnSend(f.error ? f.error : platform::kWsaEConnReset);
            EndSession(0);
        }
    }
}

void SSLSocket::ReadIntoReceiveList() {
    if (m_state != SOCKET_ESTABLISHED || !m_bio) {
        OnReceive(platform::kWsaENotConn);
        return;
    }
    bool added = false;
    int result;
    int savedErrno;
    for (;;) {
        errno = 0;
        result = BIO_read(m_bio, m_recvChunk->WritePtr(), std::min(kReadSize, m_recvChunk->Room()));
        savedErrno = errno;
        if (result <= 0) break;
        m_recvChunk->Commit(result);
        bool full;
        {
            std::lock_guard<std::mutex> guard(m_recvLock);
            m_recvBytes += result;
            m_recvList.push_back(std::move(m_recvChunk));
            full = m_recvBytes >= m_recvListLimit;
            if (full) m_readPaused = true;   // under the lock: Receive sees it or resets it
        }
        m_recvChunk = TakeChunk();
        added = true;
        if (full) {
            // The rest stays in the socket (and the TLS layer) until Receive has
            // made room; OnReceive tells the owner what is waiting.
            m_lastRecv = platform::GetTickCount();
            OnReceive(0);
            return;
        }
    }
    m_lastRecv = platform::GetTickCount();
    if (BIO_should_read(m_bio)) {
        // nothing more to read now
    } else if (BIO_should_write(m_bio) || BIO_should_io_special(m_bio) || BIO_should_retry(m_bio)) {
        m_readWantsWrite = true;
    } else {
        LinkFailure f = ExplainFailure(result, savedErrno);
        if (f.endOfStream || f.lostCode) {
            // The peer closed (Windows: the close event, after the data): what was
            // read before the end is handed on first.
            if (added) OnReceive(0);
            EndSession(f.lostCode);
        } else {
            OnReceive(f.error);
            EndSession(0);
        }
        return;
    }
    if (added) OnReceive(0);
}

SSL* SSLSocket::SslOf() const {
    if (!m_bio) return nullptr;
    BIO* sslBio = BIO_find_type(m_bio, BIO_TYPE_SSL);
    SSL* ssl = nullptr;
    if (sslBio) BIO_get_ssl(sslBio, &ssl);
    return ssl;
}

bool SSLSocket::CloseSession() {
    SSL* ssl = SslOf();
    if (m_readWantsWrite || m_writeWantsWrite) m_graceful = false;
    if (ssl && m_graceful && SSL_is_init_finished(ssl)) {
        for (;;) {
            int r = SSL_shutdown(ssl);
            if (r == 1) break;
            unsigned interest = platform::kSocketReadable;
            if (r < 0) {
                int e = SSL_get_error(ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
                if (e == SSL_ERROR_WANT_WRITE) interest = platform::kSocketWritable;
            }
            unsigned ready = 0;
            // Bounded like the connect waits, so a peer that never answers cannot
            // hold the worker.
            WaitOutcome outcome = WaitForSocket(interest, ConnectWaitMs(), ready);
            if (outcome == WaitOutcome::Stopped) return false;   // no freeing, no OnClose
            if (outcome == WaitOutcome::TimedOut || (ready & platform::kSocketError)) break;
        }
        ERR_clear_error();
    }
    FreeBio();
    if (m_sendChunk) ReturnChunk(std::move(m_sendChunk));   // the worker is done with it
    m_state = SOCKET_IDLE;
    OnClose(m_closeReason);
    // The owner had its last chance in OnClose; nothing of this session is kept
    // for the next one.
    DropReceivedData();
    return true;
}

void SSLSocket::FreeBio() {
    if (m_bio) BIO_free_all(m_bio);   // closes the socket too
    m_bio = nullptr;
    m_fd = -1;
}
