#pragma once
// A hub link for tests: an SSLSocket that registers itself with an engine, sends
// the connect request once the handshake is done, and frames what it receives
// into the engine's queues (on the socket's thread until the station is
// registered, then on the data thread through its receive event) with the
// program's own framing. It runs the socket's worker on a thread of its own.
#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/TransferContext.h"
#include "engine/wire/HubLink.h"
#include "engine/wire/HubStreamFramer.h"
#include "ssl/SSLSocket.h"

class StationLink : public SSLSocket, public HubLink {
public:
    // Registers with the engine as its hub link; unregisters when destroyed.
    explicit StationLink(CTransferContext& engine);
    ~StationLink() override;

    // Starts the socket's worker. False when it cannot.
    bool Start();
    // Connects to the test hub on 127.0.0.1.
    void ConnectToHub(uint16_t port);
    // Ends the worker (a live connection is dropped) and waits for it.
    void Shutdown();
    // Connect results and closes seen, for tests.
    int Connects() const { return m_connects; }
    int Closes() const { return m_closes; }

    // HubLink
    bool SendPacketBytes(const void* packet, int length) override { return Send(packet, length); }
    int GetLinkState() override;
    int GetPendingSendBytes() override { return SSLSocket::GetPendingSendBytes(); }
    platform::Event& RecvEvent() override { return m_recvEvent; }
    int FramePackets() override;

protected:
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnClose(int reason) override;

private:
    HubStreamFramer::ReceiveFn ReceiveFn();

    CTransferContext& m_engine;
    platform::Event m_recvEvent{true, false};
    HubStreamFramer m_framer;   // the socket's thread or the data thread
    std::thread m_worker;
    std::atomic<bool> m_wanted{false};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_closes{0};
};
