/*
 * Turns POSIX socket results into Windows Sockets error numbers and offers the pieces of a
 * non-blocking TCP client: resolving, creating, connecting, reading the pending error and peeking
 * at the peer. WaitSocket polls the socket beside a WakeFd, an eventfd counter that another thread
 * bumps with Wake to end the wait early and that WaitSocket drains when it fires. IgnoreBrokenPipe
 * changes a process-wide signal setting once, so writes to a closed peer return EPIPE rather than
 * ending the process.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/Event.h"

namespace platform {

int WsaErrorFromErrno(int err) {
    struct Row {
        int posix;
        int wsa;
    };
    // The Windows codes are 10000 plus the Berkeley errno they are named after.
    static const Row rows[] = {
        {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
        {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
        {EAGAIN, 10035},          {EINPROGRESS, 10036},     {EALREADY, 10037},
        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},      {EPFNOSUPPORT, 10046},
        {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},        {ENETUNREACH, 10051},     {ENETRESET, 10052},
        {ECONNABORTED, 10053},    {ECONNRESET, 10054},      {ENOBUFS, 10055},
        {EISCONN, 10056},         {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
        {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
        {ELOOP, 10062},           {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},       {EUSERS, 10068},
        {EDQUOT, 10069},          {ESTALE, 10070},          {EREMOTE, 10071},
        // A write after the peer reset the connection: Windows says "reset".
        {EPIPE, 10054},           {ENOMEM, 10055},
    };
    // A linear search; the first matching row wins.
    for (const Row& r : rows)
        if (r.posix == err) return r.wsa;
    // An errno missing from the table, such as ENOENT, comes back as the small POSIX number
    // itself.
    return err;
}

// Refused (10061) and would-block (10035) are not listed, so they give false.
bool IsConnectionLost(int wsaError) {
    switch (wsaError) {
    case 10050:   // network down
    case 10051:   // network unreachable
    case 10052:   // network reset
    case 10053:   // connection aborted
    case 10054:   // connection reset
    case 10058:   // shut down
    case 10060:   // timed out
    case 10064:   // host down
    case 10065:   // no route to host
        return true;
    default:
        return false;
    }
}

int ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& out) {
    // Family and port are filled before either look-up, so on failure out still holds them with a
    // zero address.
    memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // inet_aton takes the same forms as the Windows inet_addr ("127.1" included).
    if (inet_aton(host.c_str(), &out.sin_addr)) return 0;

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service is passed; the port was already set above.
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        switch (rc) {
        case EAI_NONAME: return kWsaHostNotFound;
        case EAI_AGAIN: return kWsaTryAgain;
        case EAI_NODATA:
        case EAI_ADDRFAMILY: return kWsaNoData;
        // The same number the table gives ENOMEM.
        case EAI_MEMORY: return 10055;
        case EAI_SYSTEM: return WsaErrorFromErrno(errno);
        default: return kWsaNoRecovery;
        }
    }
    // The AF_INET hint makes the first result a sockaddr_in; only that first address is used.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

int CreateTcpSocket(int& fd) {
    // Non-blocking from the start, so StartConnect returns kConnectPending rather than waiting.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? WsaErrorFromErrno(errno) : 0;
}

void CloseSocket(int fd) {
    if (fd >= 0) close(fd);
}

int StartConnect(int fd, const sockaddr_in& target) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return 0;
    // Linux answers a non-blocking connect with EINPROGRESS (Windows: would-block).
    if (errno == EINPROGRESS || errno == EAGAIN) return kConnectPending;
    return WsaErrorFromErrno(errno);
}

int SetSocketOption(int fd, int level, int option, const void* value, socklen_t length) {
    return setsockopt(fd, level, option, value, length) == 0 ? 0 : WsaErrorFromErrno(errno);
}

int TakeSocketError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // A failed getsockopt, for example on a closed descriptor (EBADF), maps through the table to
    // 10009.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return WsaErrorFromErrno(errno);
    return err ? WsaErrorFromErrno(err) : 0;
}

PeerState ProbePeer(int fd) {
    PeerState state;
    char byte;
    // MSG_PEEK leaves the byte queued, and MSG_DONTWAIT keeps even a blocking socket from waiting.
    ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
        state.endOfStream = true;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        state.error = WsaErrorFromErrno(errno);
    }
    // Checked whether or not data was waiting; reading SO_ERROR clears it, so a later
    // TakeSocketError sees 0.
    if (!state.error) state.error = TakeSocketError(fd);
    return state;
}

void IgnoreBrokenPipe() {
    // call_once lets concurrent owners call this with the handler set only once for the whole
    // process.
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

WakeFd::WakeFd() {
    // The counter starts at zero and is non-blocking, so Drain on an empty counter returns at once
    // instead of waiting.
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0) m_error = errno;
}

WakeFd::~WakeFd() {
    if (m_fd >= 0) close(m_fd);
}

void WakeFd::Wake() {
    if (m_fd < 0) return;
    uint64_t one = 1;
    // A full counter already wakes the poller, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
}

void WakeFd::Drain() {
    if (m_fd < 0) return;
    uint64_t count;
    // One read resets the counter to zero, so three Wake calls before a poll produce a single
    // wake-up.
    [[maybe_unused]] ssize_t n = read(m_fd, &count, sizeof count);
}

WaitResult WaitSocket(int fd, unsigned interest, WakeFd& wake, uint32_t timeoutMs) {
    WaitResult result;
    pollfd fds[2];
    nfds_t count = 0;
    // The wake entry is always index 0 and the socket, when given, index 1; poll ignores an entry
    // whose descriptor is negative.
    fds[count++] = {wake.Fd(), POLLIN, 0};
    if (fd >= 0) {
        // Errors and full hang-ups are always reported; the peer's half close only
        // to a reader.
        short events = 0;
        if (interest & kSocketReadable) events |= POLLIN | POLLRDHUP;
        if (interest & kSocketWritable) events |= POLLOUT;
        fds[count++] = {fd, events, 0};
    }
    // Large values are clamped: 3000000000 ms becomes INT_MAX, since poll takes an int.
    int timeout = timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs > INT_MAX ? INT_MAX : timeoutMs);
    int rc = poll(fds, count, timeout);
    if (rc < 0) {
        // An interrupted poll returns with every field false, so the caller simply waits again.
        if (errno != EINTR) result.failed = true;
        return result;
    }
    if (rc == 0) {
        result.timedOut = true;
        return result;
    }
    if (fds[0].revents) {
        wake.Drain();
        result.woken = true;
    }
    if (fd >= 0) {
        short r = fds[1].revents;
        // POLLHUP and POLLERR arrive even when not asked for, so a wait only for writing can still
        // report kSocketReadable or kSocketError.
        if (r & (POLLIN | POLLHUP | POLLRDHUP)) result.ready |= kSocketReadable;
        if (r & POLLOUT) result.ready |= kSocketWritable;
        if (r & (POLLERR | POLLNVAL)) result.ready |= kSocketError;
    }
    return result;
}

}  // namespace platform
