#pragma once
// Helpers of the socket tests: a socket that records its callbacks, its worker
// thread, byte collection, free ports, and `openssl s_server` as a peer.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ssl/SSLSocket.h"

namespace sockettest {

using Bytes = std::vector<uint8_t>;

struct Callback {
    char kind;   // 'C' connect, 'S' send, 'R' receive, 'I' idle, 'T' time-out, 'X' close
    int64_t value;
};

class RecordingSocket : public SSLSocket {
public:
    // Runs inside OnConnect on the worker, before it is recorded (e.g. to look at
    // the TLS session while it exists).
    std::function<void(RecordingSocket&, int)> onConnect;

    std::vector<Callback> Callbacks();
    // Waits until n callbacks of that kind have come; the value of the n-th.
    bool WaitFor(char kind, int timeoutMs, size_t n = 1, int64_t* value = nullptr);
    size_t Count(char kind);

    // Collects exactly count received bytes, or what came within timeoutMs.
    Bytes ReadBytes(size_t count, int timeoutMs);

protected:
    void OnConnect(int error) override;
    void OnSend(int error) override;
    void OnReceive(int error) override;
    void OnIdle(uint32_t ms) override;
    void OnTimeout(uint32_t ms) override;
    void OnClose(int reason) override;

private:
    void Record(char kind, int64_t value);
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Callback> m_callbacks;
};

// Runs the socket's worker loop for the lifetime of the object.
class Worker {
public:
    explicit Worker(SSLSocket& socket);
    ~Worker();

private:
    SSLSocket& m_socket;
    std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t UnusedPort();
Bytes RandomBytes(size_t n, unsigned seed);

// `openssl s_server` on 127.0.0.1: what it receives goes to a file, what is
// written to its standard input goes to the client.
class OpenSslServer {
public:
    OpenSslServer(const std::string& certPath, const std::string& keyPath, const std::string& outputPath);
    ~OpenSslServer();
    static bool Available();
    bool Start();
    uint16_t Port() const { return m_port; }
    // Writes to the server's standard input from a thread of its own.
    void Feed(Bytes bytes);
    size_t ReceivedSize() const;
    bool WaitReceived(size_t size, int timeoutMs) const;
    void Kill();

private:
    std::string m_cert, m_key, m_output;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::thread m_feeder;
};

}  // namespace sockettest
