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
#include <cstdio>

namespace testhub {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHandshakeTimeoutMs = 120000;   // only against a client that never finishes: a slow one is waited for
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
    if (m_wakeFd >= 0) close(m_wakeFd);   // a session never started
}

std::string HubSession::PeerSubject() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_peerSubject;
}

// Under the lock: the descriptor is closed when the session ends, while other
// threads may still queue to it.
void HubSession::Wake() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_wakeFd >= 0) WakeFd(m_wakeFd);
}

void HubSession::SendRaw(Bytes bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ending || m_unread) return;
    if (m_corruptNext && bytes.size() >= kHeaderBytes) {
        m_corruptNext = false;
        if (bytes.size() > kHeaderBytes) bytes[kHeaderBytes] ^= 0x01;
        else bytes[8] ^= 0x01;
    }
    const bool first = m_outgoing.empty();
    m_outgoing.insert(m_outgoing.end(), bytes.begin(), bytes.end());
    const size_t unsent = m_outgoing.size() + m_writingLeft;
    if (unsent > m_hub.m_options.outgoingBytes) {
        // A peer that does not read: what it left goes now, and the session with it.
        m_unsentAtClose = unsent;
        m_unread = true;
        m_outgoing = {};
    } else if (!first) {
        // The session thread takes all that is queued at once: bytes queued behind
        // others are on their way with them, and only the first needs a wake-up.
        return;
    }
    if (m_wakeFd >= 0) WakeFd(m_wakeFd);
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

bool HubSession::Ending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ending;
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
                const int e = SSL_get_error(m_ssl, n);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
                // Its close_notify, or its FIN without one.
                const bool inOrder = e == SSL_ERROR_ZERO_RETURN ||
                                     (e == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) ==
                                                                SSL_R_UNEXPECTED_EOF_WHILE_READING);
                m_peerEnd = inOrder ? End::PeerClosed : End::PeerGone;
                return false;
            }
        } else {
            ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            if (got <= 0) {
                m_peerEnd = got == 0 ? End::PeerClosed : End::PeerGone;
                return false;
            }
            n = static_cast<int>(got);
        }
        m_bytesReceived += static_cast<uint64_t>(n);
        for (Bytes& raw : m_cutter.Feed(buffer, static_cast<size_t>(n))) m_inbox.Push(std::move(raw));
        if (m_dropRequested) return true;
    }
}

// On the inbox's thread. Nothing that came after a drop is handled, nor after
// the peer left too much unread: the replies would go nowhere.
void HubSession::Handle(Bytes raw) {
    if (!m_dropRequested && !m_unread) m_hub.Dispatch(*this, OpenPacket(std::move(raw)));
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
        Finish(End::PeerGone);
        return;
    }
    m_hub.Established(*this);
    m_inbox.Start();
    const uint32_t keepAlive = m_hub.m_options.keepAliveMs;
    auto lastSent = Clock::now();
    bool peerEnded = false;
    while (!m_hub.m_stopping && !m_dropRequested && !m_unread) {
        const bool hadQueued = m_writeOffset < m_writing.size() || [this] {
            std::lock_guard<std::mutex> guard(m_lock);
            return !m_outgoing.empty();
        }();
        if (!WriteQueued()) {
            m_peerEnd = End::PeerGone;
            peerEnded = true;
            break;
        }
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
        // A full inbox wakes this thread when it has room again; meanwhile the
        // poll still sees a reset or a hang-up, which no reading would.
        const bool reading = !m_inbox.Full();
        short events = reading ? POLLIN : 0;
        if (m_writeOffset < m_writing.size()) events |= POLLOUT;
        short revents = PollWith(m_fd, events, m_wakeFd, timeout);
        if (!reading && (revents & (POLLHUP | POLLERR))) {
            m_peerEnd = End::PeerGone;
            peerEnded = true;
            break;
        }
        if (reading && (m_readDue || (revents & (POLLIN | POLLHUP | POLLERR)))) {
            if (!ReadAvailable()) {
                peerEnded = true;
                break;
            }
        }
    }
    Finish(peerEnded ? m_peerEnd : EndOfLoop());
}

// Why the loop ended, when the peer did not end it.
HubSession::End HubSession::EndOfLoop() const {
    if (m_unread) return End::Unread;
    if (m_dropRequested) return End::Dropped;
    return End::Stopped;
}

// Everything the session holds goes here, on its own thread; the hub joins the
// thread and forgets the session after.
void HubSession::Finish(End end) {
    size_t unsent;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;   // replies to a link that ends are dropped
        m_outgoing = {};
        unsent = m_unsentAtClose;
    }
    // The peer's last words before its orderly close are handled, and so is what
    // the hub read before it stopped. After a reset or an error the peer is gone,
    // after a drop or an overflow the hub is done with it: its queue is dropped.
    m_inbox.Close(end == End::PeerClosed || end == End::Stopped);
    if (end == End::Unread)
        m_hub.Log("session " + std::to_string(m_id) + " closed: " + std::to_string(unsent) +
                  " bytes of replies unsent, more than " + std::to_string(m_hub.m_options.outgoingBytes) +
                  " (its peer does not read)");
    CloseSocket(end);
    m_writing = {};
    m_writeOffset = 0;
    m_writingLeft = 0;
    m_cutter = {};
    m_state.reset();
    m_hub.Closed(*this);   // its handlers' parts forget it
    {
        std::lock_guard<std::mutex> guard(m_lock);
        close(m_wakeFd);
        m_wakeFd = -1;
        m_closed = true;
    }
    m_closedCv.notify_all();
    m_hub.Ended();
}

void HubSession::CloseSocket(End end) {
    // A peer that reads nothing would hold the close_notify and the unsent bytes
    // in the kernel's buffers: a reset drops them.
    if ((end == End::Dropped && m_resetOnDrop) || end == End::Unread) {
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

// Accepts connections, and joins the threads of sessions that have closed.
void TestHub::AcceptLoop() {
    pthread_setname_np(pthread_self(), "hub-accept");
    while (!m_stopping) {
        short revents = PollWith(m_listenFd, POLLIN, m_wakeFd, -1);
        if (revents & POLLIN) Accept();
        ReapClosed();
    }
    OPENSSL_thread_stop();
}

// A closed session has given up its descriptors and buffers itself; what is left
// is its thread, ending, and the hub's references.
void TestHub::ReapClosed() {
    // A session may close between two looks at it: only the sessions taken here
    // leave the lists, so each one that leaves is joined below, and one that closes
    // later stays for the next round or for Stop, which joins what is left.
    std::vector<std::shared_ptr<HubSession>> closed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_all, [&closed](const auto& s) {
            if (!s->Closed()) return false;
            closed.push_back(s);
            return true;
        });
        const auto taken = [&closed](const auto& s) { return std::find(closed.begin(), closed.end(), s) != closed.end(); };
        if (!m_options.keepClosedSessions) std::erase_if(m_established, taken);
    }
    for (auto& s : closed)
        if (s->m_thread.joinable()) s->m_thread.join();
}

void TestHub::Closed(HubSession& session) {
    std::function<void(HubSession&)> observer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        observer = m_closedObserver;
    }
    if (observer) observer(session);
}

// On the closed session's thread: waiters hear of it, and the accept thread
// joins the thread.
void TestHub::Ended() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_changed.notify_all();
    }
    WakeFd(m_wakeFd);
}

void TestHub::Log(const std::string& line) {
    if (m_options.log) m_options.log(line);
    else fprintf(stderr, "%s\n", line.c_str());
}

size_t TestHub::LiveSessions() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_all.size();
}

void TestHub::OnSessionClosed(std::function<void(HubSession&)> observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closedObserver = std::move(observer);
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
