/*
 * Supports socket tests with an SSLSocket subclass that records its callbacks, a thread that runs
 * a socket's loop, port and byte helpers, and a spawned openssl s_server as the peer.
 * RecordingSocket appends each callback to a list under m_lock and wakes m_cv, so a test thread
 * can block in WaitFor or poll in ReadBytes until what it expects has arrived. OpenSslServer is
 * used in order: Start picks a port and spawns the server with a pipe as its input and a file as
 * its output, Feed writes to that pipe from a thread, and Kill ends the process before joining the
 * feeder and closing the pipe.
 */
#include "ssl/SocketTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

// Declared here so the spawned server gets this process's environment.
extern char** environ;

namespace sockettest {

using Clock = std::chrono::steady_clock;

// Returns a copy taken under the lock, so the caller can walk it while callbacks keep being
// appended.
std::vector<Callback> RecordingSocket::Callbacks() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callbacks;
}

// Matches are counted in arrival order, so kind 'R' with n = 2 finds the second receive even when
// sends come in between. With n = 0 no entry can match, so the call waits the full timeout and
// returns false.
bool RecordingSocket::WaitFor(char kind, int timeoutMs, size_t n, int64_t* value) {
    std::unique_lock<std::mutex> lock(m_lock);
    const Callback* found = nullptr;
    bool ok = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Callback& c : m_callbacks) {
            if (c.kind == kind && ++seen == n) {
                // found points into m_callbacks and is read while the lock is still held, before
                // any push_back could move the elements.
                found = &c;
                return true;
            }
        }
        return false;
    });
    // On timeout *value is left unchanged.
    if (ok && value) *value = found->value;
    return ok;
}

size_t RecordingSocket::Count(char kind) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const Callback& c : m_callbacks) n += c.kind == kind;
    return n;
}

// The result can hold more than count bytes, because each Receive may return up to kReadSize bytes
// whatever is still missing.
Bytes RecordingSocket::ReadBytes(size_t count, int timeoutMs) {
    Bytes out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[kReadSize];
    // A timeoutMs of 0 or less returns an empty result without reading.
    while (out.size() < count && Clock::now() < deadline) {
        int n = Receive(buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        // The lock is taken only for the short wait, which ends early when Record notifies, for
        // example on OnReceive.
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return out;
}

// Notifies after the lock is released, so woken waiters do not block again at once on the mutex.
void RecordingSocket::Record(char kind, int64_t value) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_callbacks.push_back({kind, value});
    }
    m_cv.notify_all();
}

// The hook runs before 'C' is recorded, so a test that waits for 'C' sees it only after the hook
// has returned.
void RecordingSocket::OnConnect(int error) {
    if (onConnect) onConnect(*this, error);
    Record('C', error);
}
void RecordingSocket::OnSend(int error) { Record('S', error); }
void RecordingSocket::OnReceive(int error) { Record('R', error); }
void RecordingSocket::OnIdle(uint32_t ms) { Record('I', ms); }
void RecordingSocket::OnTimeout(uint32_t ms) {
    Record('T', ms);
    SSLSocket::OnTimeout(ms);
}
void RecordingSocket::OnClose(int reason) { Record('X', reason); }

// m_socket is declared before m_thread, so the reference is bound before the thread starts calling
// Run.
Worker::Worker(SSLSocket& socket) : m_socket(socket), m_thread([this] { m_socket.Run(); }) {}

// Stop comes before join so that Run returns; otherwise join would block.
Worker::~Worker() {
    m_socket.Stop();
    m_thread.join();
}

// Binding port 0 lets the kernel choose a free port, which getsockname reads back. After close the
// port is free again, so another process could take it before the server binds.
uint16_t UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The same n and seed always give the same bytes, so a test can rebuild what it expects; each byte
// is the low 8 bits of one generator output.
Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

OpenSslServer::OpenSslServer(const std::string& certPath, const std::string& keyPath, const std::string& outputPath)
    : m_cert(certPath), m_key(keyPath), m_output(outputPath) {}

OpenSslServer::~OpenSslServer() { Kill(); }

bool OpenSslServer::Available() { return access(MIRVO_OPENSSL_PROGRAM, X_OK) == 0; }

bool OpenSslServer::Start() {
    m_port = UnusedPort();
    int in[2];
    if (pipe(in) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's read end becomes the child's stdin, and the child closes its copy of the write
    // end, so it sees end of input only when the parent closes m_stdin.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // Truncated on each start, so ReceivedSize counts only what this server received.
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string accept = "127.0.0.1:" + std::to_string(m_port);
    // -quiet: no status text among the received bytes, no commands read from stdin.
    std::vector<std::string> args = {MIRVO_OPENSSL_PROGRAM, "s_server", "-accept", accept, "-cert", m_cert,
                                     "-key", m_key, "-quiet"};
    std::vector<char*> argv;
    // data() on the non-const strings gives the char* posix_spawn needs; args must outlive the
    // call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, MIRVO_OPENSSL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent needs only the write end, on success or failure.
    close(in[0]);
    if (rc != 0) {
        close(in[1]);
        m_pid = -1;
        return false;
    }
    m_stdin = in[1];
    return true;
}

// Joining the earlier feeder keeps successive writes in order with one writer at a time. Partial
// writes are resumed; a failed or zero write ends the thread without a report.
void OpenSslServer::Feed(Bytes bytes) {
    if (m_feeder.joinable()) m_feeder.join();
    m_feeder = std::thread([this, bytes = std::move(bytes)] {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(m_stdin, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    });
}

// Reports 0 while the file does not exist, as before Start.
size_t OpenSslServer::ReceivedSize() const {
    struct stat st {};
    return stat(m_output.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The size is checked before the deadline, so a size that is already reached returns true even
// after the deadline.
bool OpenSslServer::WaitReceived(size_t size, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReceivedSize() < size) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Repeat calls do nothing more, because m_pid and m_stdin are reset; the destructor calls this
// again after an explicit Kill. The write end is closed only after the feeder has been joined, so
// the feeder never writes to a closed descriptor.
void OpenSslServer::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_feeder.joinable()) m_feeder.join();   // its writes fail once the reader is gone
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
}

}  // namespace sockettest
