#pragma once
// TCP client sockets on POSIX in place of Windows Sockets: non-blocking sockets
// waited on with poll() beside a wake-up descriptor (instead of WSAEventSelect and
// its event object), and the Windows Sockets error numbers that the rest of the
// system reports, logs and looks up in its error-text table.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace platform {

// Windows Sockets error numbers that callers test by name.
constexpr int kWsaEFault = 10014;
constexpr int kWsaEWouldBlock = 10035;
constexpr int kWsaEAlready = 10037;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaENetDown = 10050;
constexpr int kWsaEConnAborted = 10053;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaENotConn = 10057;
constexpr int kWsaETimedOut = 10060;
constexpr int kWsaEConnRefused = 10061;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;

// The Windows Sockets number of a POSIX errno (10000 + the Berkeley number the
// Windows codes are named after); an errno without one is returned unchanged.
int WsaErrorFromErrno(int err);
// True for the numbers that mean the connection itself is gone (reset, aborted,
// network down, timed out): Windows reports these with the close event.
bool IsConnectionLost(int wsaError);

// Resolves a dotted IPv4 address or a host name (first IPv4 address) into out with
// the port in network order. 0, or a Windows Sockets host look-up error (11001 to
// 11004) or another error number.
int ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& out);

// A non-blocking, close-on-exec TCP socket in fd; 0 or a Windows Sockets error.
int CreateTcpSocket(int& fd);
void CloseSocket(int fd);

constexpr int kConnectPending = -1;
// Starts a non-blocking connect: 0 when connected at once, kConnectPending while
// the connection is being made (EINPROGRESS on Linux), else a Windows Sockets error.
int StartConnect(int fd, const sockaddr_in& target);

// setsockopt with the platform's own option names; 0 or a Windows Sockets error.
int SetSocketOption(int fd, int level, int option, const void* value, socklen_t length);

// The socket's pending error (SO_ERROR, which reading clears) as a Windows Sockets
// number; 0 when there is none.
int TakeSocketError(int fd);

// Looks at the socket without taking data: whether the peer has ended the
// connection in order (end of stream), and a connection error when it is broken.
struct PeerState {
    bool endOfStream = false;
    int error = 0;   // Windows Sockets number, 0 = none
};
PeerState ProbePeer(int fd);

// A write to a connection the peer has closed raises SIGPIPE on POSIX, whose
// default action ends the process; Windows reports an error instead. Called once
// by every socket owner; the write then fails with EPIPE and is reported.
void IgnoreBrokenPipe();

// A descriptor that another thread makes readable to end a poll() early.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    bool Ok() const { return m_fd >= 0; }
    int Error() const { return m_error; }   // errno when creation failed
    int Fd() const { return m_fd; }
    void Wake();
    void Drain();

private:
    int m_fd = -1;
    int m_error = 0;
};

// What a socket is ready for after a wait.
enum SocketReady : unsigned {
    kSocketReadable = 1,   // data, end of stream or a hang-up: a read will not block
    kSocketWritable = 2,
    kSocketError = 4,      // the connection failed; TakeSocketError says why
};

struct WaitResult {
    bool failed = false;    // poll itself failed (not interrupted)
    bool timedOut = false;
    bool woken = false;     // the wake descriptor fired (it has been drained)
    unsigned ready = 0;     // SocketReady bits of the socket
};

// Waits until the socket (fd, or none when fd < 0) is ready for one of interest
// (kSocketReadable, kSocketWritable; errors always count), the wake descriptor
// fires, or timeoutMs passes (kInfinite from Event.h waits without limit). An
// interrupted wait returns with nothing set.
WaitResult WaitSocket(int fd, unsigned interest, WakeFd& wake, uint32_t timeoutMs);

}  // namespace platform
