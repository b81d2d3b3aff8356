#include "hub/TestHub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace testhub {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHandshakeTimeoutMs = 10000;
constexpr size_t kWriteSlice = 16384;

void WakeFd(int fd) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void DrainFd(int fd) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

// Waits for the socket (events) or the wake descriptor; the socket's revents.
short PollWith(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return 0;
    if (fds[1].revents) DrainFd(wakeFd);
    return fds[0].revents;
}

}  // namespace

// --- session -------------------------------------------------------------------------

HubSession::HubSession(TestHub& hub, int id, int fd, SSL* ssl)
    : m_hub(hub), m_id(id), m_fd(fd), m_ssl(ssl),
      m_inbox([this](Bytes raw) { Handle(std::move(raw)); }, [this] { Wake(); }, hub.Options().inboxBytes) {
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HubSession::~HubSession() {
    if (m_thread.joinable()) m_thread.join();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

std::string HubSession::PeerSubject() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_peerSubject;
}

void HubSession::Wake() { WakeFd(m_wakeFd); }

void HubSession::SendRaw(Bytes bytes) {
    bool first;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_corruptNext && bytes.size() >= kHeaderBytes) {
            m_corruptNext = false;
            if (bytes.size() > kHeaderBytes) bytes[kHeaderBytes] ^= 0x01;
            else bytes[8] ^= 0x01;
        }
        first = m_outgoing.empty();
        m_outgoing.insert(m_outgoing.end(), bytes.begin(), bytes.end());
    }
    // The session thread takes all that is queued at once: bytes queued behind
    // others are on their way with them, and only the first needs a wake-up.
    if (first) Wake();
}

void HubSession::SendPacket(uint8_t type, uint8_t flags, const Bytes& payload) {
    SendRaw(BuildPacket(type, flags, payload));
}

void HubSession::Drop(bool reset) {
    m_resetOnDrop = reset;
    m_dropRequested = true;
    Wake();
}

void HubSession::CorruptNextPacket() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_corruptNext = true;
}

bool HubSession::WaitClosed(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_closedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed.load(); });
}

void HubSession::Start() { m_thread = std::thread(&HubSession::Run, this); }

bool HubSession::Handshake() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    for (;;) {
        int r = SSL_accept(m_ssl);
        if (r == 1) break;
        int e = SSL_get_error(m_ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        if (m_hub.m_stopping || m_dropRequested || Clock::now() > deadline) return false;
        PollWith(m_fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, m_wakeFd, 100);
    }
    if (X509* peer = SSL_get1_peer_certificate(m_ssl)) {
        char line[512];
        X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line);
        X509_free(peer);
        std::lock_guard<std::mutex> guard(m_lock);
        m_peerSubject = line;
    }
    return true;
}

// Reads until the socket has no more for now, or the inbox is full: then TLS may
// hold bytes already taken from the socket, which no poll shows, and the next read
// is due as soon as the inbox has room.
bool HubSession::ReadAvailable() {
    uint8_t buffer[16384];
    for (;;) {
        m_readDue = m_inbox.Full();
        if (m_readDue) return true;
        int n;
        if (m_ssl) {
            n = SSL_read(m_ssl, buffer, sizeof buffer);
            if (n <= 0) {
                int e = SSL_get_error(m_ssl, n);
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
        } else {
            ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got == 0) return false;
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            n = static_cast<int>(got);
        }
        m_bytesReceived += static_cast<uint64_t>(n);
        for (Bytes& raw : m_cutter.Feed(buffer, static_cast<size_t>(n))) m_inbox.Push(std::move(raw));
        if (m_dropRequested) return true;
    }
}

// On the inbox's thread. Nothing that came after a drop is handled.
void HubSession::Handle(Bytes raw) {
    if (!m_dropRequested) m_hub.Dispatch(*this, OpenPacket(std::move(raw)));
}

size_t HubSession::QueuedBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_outgoing.size() + m_writingLeft;
}

bool HubSession::WriteQueued() {
    // A sender that keeps the queue topped up never lets it run dry: the written
    // part goes once it is the larger half, so the buffer stays bounded.
    if (m_writeOffset > 0 && m_writeOffset >= m_writing.size() / 2) {
        m_writing.erase(m_writing.begin(), m_writing.begin() + static_cast<std::ptrdiff_t>(m_writeOffset));
        m_writeOffset = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_outgoing.empty()) {
            m_writing.insert(m_writing.end(), m_outgoing.begin(), m_outgoing.end());
            m_outgoing.clear();
        }
        m_writingLeft = m_writing.size() - m_writeOffset;
    }
    while (m_writeOffset < m_writing.size()) {
        const size_t n = std::min(m_writing.size() - m_writeOffset, kWriteSlice);
        const uint8_t* from = m_writing.data() + m_writeOffset;
        if (m_ssl) {
            int r = SSL_write(m_ssl, from, static_cast<int>(n));
            if (r <= 0) {
                int e = SSL_get_error(m_ssl, r);
                return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ;
            }
            m_writeOffset += static_cast<size_t>(r);
            m_writingLeft = m_writing.size() - m_writeOffset;
        } else {
            ssize_t r = send(m_fd, from, n, MSG_NOSIGNAL);
            if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            m_writeOffset += static_cast<size_t>(r);
            m_writingLeft = m_writing.size() - m_writeOffset;
        }
    }
    m_writing.clear();
    m_writeOffset = 0;
    m_writingLeft = 0;
    return true;
}

void HubSession::Run() {
    // Named, as the others of the hub, for a profile or a benchmark's count.
    pthread_setname_np(pthread_self(), "hub-session");
    if (m_ssl && !Handshake()) {
        m_hub.NoteHandshakeFailure();
        Finish(false);
        return;
    }
    m_hub.Established(*this);
    m_inbox.Start();
    const uint32_t keepAlive = m_hub.m_options.keepAliveMs;
    auto lastSent = Clock::now();
    while (!m_hub.m_stopping && !m_dropRequested) {
        const bool hadQueued = m_writeOffset < m_writing.size() || [this] {
            std::lock_guard<std::mutex> guard(m_lock);
            return !m_outgoing.empty();
        }();
        if (!WriteQueued()) break;
        if (hadQueued) lastSent = Clock::now();
        int timeout = -1;
        if (keepAlive) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastSent).count();
            if (since >= keepAlive) {
                SendPacket(kTypeIdle, kFlagLast, {});
                continue;
            }
            timeout = static_cast<int>(keepAlive - since);
        }
        // A full inbox wakes this thread when it has room again.
        const bool reading = !m_inbox.Full();
        short events = reading ? POLLIN : 0;
        if (m_writeOffset < m_writing.size()) events |= POLLOUT;
        short revents = PollWith(events ? m_fd : -1, events, m_wakeFd, timeout);
        if (reading && (m_readDue || (revents & (POLLIN | POLLHUP | POLLERR)))) {
            if (!ReadAvailable()) break;
        }
    }
    Finish(m_dropRequested && m_resetOnDrop);
}

void HubSession::Finish(bool reset) {
    // What was read before the end is handled before the session counts as closed.
    m_inbox.Close();
    if (reset) {
        linger hard {1, 0};   // close with a reset
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (m_ssl && SSL_is_init_finished(m_ssl)) {
        SSL_shutdown(m_ssl);   // one try: the close_notify goes out when it can
    }
    if (m_ssl) SSL_free(m_ssl);
    m_ssl = nullptr;
    close(m_fd);
    m_fd = -1;
    ERR_clear_error();
    OPENSSL_thread_stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_closedCv.notify_all();
    std::lock_guard<std::mutex> guard(m_hub.m_lock);
    m_hub.m_changed.notify_all();
}

// --- hub -------------------------------------------------------------------------------

TestHub::TestHub(HubOptions options) : m_options(options) {}

TestHub::~TestHub() { Stop(); }

uint16_t TestHub::Start() {
    // A write to a closed client must fail, not end the test process.
    signal(SIGPIPE, SIG_IGN);
    if (m_options.server) {
        m_ctx.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX* ctx = m_ctx.get();
        if (!ctx || SSL_CTX_use_certificate(ctx, m_options.server->cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, m_options.server->key.get()) != 1)
            return 0;
        if (m_options.minTlsVersion) SSL_CTX_set_min_proto_version(ctx, m_options.minTlsVersion);
        if (m_options.maxTlsVersion) SSL_CTX_set_max_proto_version(ctx, m_options.maxTlsVersion);
        const bool old = (m_options.minTlsVersion && m_options.minTlsVersion < TLS1_2_VERSION) ||
                         (m_options.maxTlsVersion && m_options.maxTlsVersion < TLS1_2_VERSION);
        if (old) SSL_CTX_set_security_level(ctx, 0);   // TLS 1.0 and 1.1 need it
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (m_options.clientCa) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), m_options.clientCa->Cert());
            SSL_CTX_add_client_CA(ctx, m_options.clientCa->Cert());
            int mode = SSL_VERIFY_PEER;
            if (m_options.requireClientCert) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
            SSL_CTX_set_verify(ctx, mode, nullptr);
        }
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return 0;
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return 0;
    }
    m_port = ntohs(address.sin_port);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_acceptThread = std::thread(&TestHub::AcceptLoop, this);
    return m_port;
}

void TestHub::Stop() {
    if (m_stopping.exchange(true)) return;
    if (m_wakeFd >= 0) WakeFd(m_wakeFd);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::shared_ptr<HubSession>> sessions;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sessions = m_all;
    }
    for (auto& s : sessions) s->Wake();
    for (auto& s : sessions)
        if (s->m_thread.joinable()) s->m_thread.join();
    if (m_listenFd >= 0) close(m_listenFd);
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void TestHub::AcceptLoop() {
    pthread_setname_np(pthread_self(), "hub-accept");
    while (!m_stopping) {
        short revents = PollWith(m_listenFd, POLLIN, m_wakeFd, -1);
        if (revents & POLLIN) Accept();
    }
    OPENSSL_thread_stop();
}

void TestHub::Accept() {
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Packets leave as they are queued, as the station's own do: with Nagle's
    // delay a stream of small records waits on the peer's delayed ACKs.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = nullptr;
    if (m_ctx) {
        ssl = SSL_new(m_ctx.get());
        SSL_set_fd(ssl, fd);
    }
    std::shared_ptr<HubSession> session;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        session = std::make_shared<HubSession>(*this, m_nextId++, fd, ssl);
        m_all.push_back(session);
    }
    session->Start();
}

void TestHub::Established(HubSession& session) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& s : m_all)
        if (s.get() == &session) m_established.push_back(s);
    m_changed.notify_all();
}

void TestHub::Dispatch(HubSession& session, const HubPacket& packet) {
    PacketHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_handlers.find(packet.header.type);
        handler = it != m_handlers.end() ? it->second : m_otherHandler;
        ++session.m_receivedCount;
        // Waiters wait for recorded packets; without them a wake-up per packet
        // only slows a large transfer.
        if (m_options.recordPackets) {
            m_received.push_back(packet);
            m_changed.notify_all();
        }
    }
    if (packet.ok && handler) handler(session, packet);
}

void TestHub::OnPacket(uint8_t type, PacketHandler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handlers[type] = std::move(handler);
}

void TestHub::OnOtherPacket(PacketHandler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_otherHandler = std::move(handler);
}

std::vector<std::shared_ptr<HubSession>> TestHub::Sessions() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_established;
}

std::shared_ptr<HubSession> TestHub::WaitForSession(int timeoutMs, size_t index) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_established.size() > index; }))
        return nullptr;
    return m_established[index];
}

void TestHub::DropAll(bool reset) {
    for (auto& s : Sessions()) s->Drop(reset);
}

std::vector<HubPacket> TestHub::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool TestHub::WaitForReceived(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

}  // namespace testhub
