// The SSL client socket over real TLS on 127.0.0.1, against the test hub and
// against `openssl s_server`: connecting, streams both ways, the peer going away,
// refused connections and certificates, and the socket's own rules (queued data
// on connect, receive bounds, send chunks that keep no copy of what they carried,
// timers on a driven tick count).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "engine/TransferContext.h"
#include "engine/wire/PacketFramer.h"
#include "engine/wire/PacketHeader.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/Socket.h"
#include "platform/TickCount.h"
#include "ssl/SocketTestSupport.h"
#include "ssl/ekey/ClientSslCtx.h"
#include "support/TestSupport.h"

using namespace sockettest;
using testhub::HubOptions;
using testhub::HubPacket;
using testhub::HubSession;
using testhub::TestCa;
using testhub::TestHub;

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang
constexpr uint8_t kEchoType = 200;      // a packet type the test hub echoes back

class SocketTest : public ::testing::Test {
protected:
    SocketTest() : ca("mirvo test CA"), serverCert(ca.Issue("127.0.0.1", true)), clientCtx(ca.NewClientContext()) {}

    // A TLS hub with this CA's certificate that echoes kEchoType packets.
    uint16_t StartHub(HubOptions options = {}) {
        if (!options.server) options.server = &serverCert;
        hub = std::make_unique<TestHub>(options);
        hub->OnPacket(kEchoType, [](HubSession& s, const HubPacket& p) { s.SendRaw(p.raw); });
        uint16_t port = hub->Start();
        EXPECT_NE(port, 0);
        return port;
    }

    // A hub that keeps no copy of what it receives and takes a whole stream of
    // megabytes to send at once, with this socket connected to it over TLS.
    bool ConnectToStreamingHub() {
        HubOptions options;
        options.recordPackets = false;
        options.outgoingBytes = 64u << 20;
        const uint16_t port = StartHub(options);
        socket.SetContext(clientCtx.get());
        StartWorker();
        return ConnectTo(port);
    }

    bool ConnectTo(uint16_t port, size_t nth = 1) {
        socket.Connect("127.0.0.1", port);
        int64_t error = -1;
        if (!socket.WaitFor('C', kWait, nth, &error)) return false;
        return error == 0;
    }

    TestCa ca;
    testhub::Credential serverCert;
    testhub::SslCtxPtr clientCtx;
    std::unique_ptr<TestHub> hub;
    RecordingSocket socket;   // declared before the worker, which stops it first
    std::unique_ptr<Worker> worker;

    void StartWorker() { worker = std::make_unique<Worker>(socket); }
    void TearDown() override {
        worker.reset();
        if (hub) hub->Stop();
        platform::ReleaseTickCount();
    }
};

Bytes EchoPacket(const Bytes& payload) { return testhub::BuildPacket(kEchoType, 0x84, payload); }

}  // namespace

TEST_F(SocketTest, ExchangesPacketsWithTheHubOverTls) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    EXPECT_TRUE(socket.IsEstablished());
    auto session = hub->WaitForSession(kWait);
    ASSERT_TRUE(session);

    // Station to hub: the hub's own decoder opens what was sent.
    Bytes packet = testhub::BuildPacket(20, 0x85, Bytes(3000, 'x'));
    socket.Send(packet.data(), static_cast<int>(packet.size()));
    ASSERT_TRUE(hub->WaitForReceived(1, kWait));
    HubPacket got = hub->Received()[0];
    EXPECT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.payload, Bytes(3000, 'x'));

    // Hub to station.
    Bytes reply = testhub::BuildPacket(11, 0x84, RandomBytes(500, 1));
    session->SendRaw(reply);
    EXPECT_EQ(socket.ReadBytes(reply.size(), kWait), reply);
    EXPECT_GE(socket.Count('R'), 1u);
}

TEST_F(SocketTest, HubSendsKeepAlivesAndCorruptsAPacketOnCommand) {
    HubOptions options;
    options.keepAliveMs = 50;
    uint16_t port = StartHub(options);
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    auto session = hub->WaitForSession(kWait);
    ASSERT_TRUE(session);

    // The received stream cut into packets by the station's own framing.
    PacketFramer framer;
    std::vector<Bytes> packets;
    auto readUntil = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
        char buffer[SSLSocket::kReadSize];
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            int n = socket.Receive(buffer, sizeof buffer);
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            framer.Feed(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(n),
                        [&](const uint8_t* p, size_t len) { packets.emplace_back(p, p + len); });
        }
        return done();
    };
    // The station is silent: the hub sends keep-alives (type 1, flags 0x80).
    ASSERT_TRUE(readUntil([&] { return !packets.empty(); }));
    PacketHeader idle = ReadPacketHeader(packets[0].data());
    EXPECT_EQ(idle.type, 1);
    EXPECT_EQ(idle.flags, 0x80);
    EXPECT_EQ(idle.sentLength, 0);

    // A packet corrupted on command fails the station's receive check; the next passes.
    const Bytes payload = RandomBytes(300, 4);
    session->CorruptNextPacket();
    session->SendPacket(20, 0x84, payload);
    session->SendPacket(20, 0x84, payload);
    std::vector<Bytes> control;
    ASSERT_TRUE(readUntil([&] {
        control.clear();
        for (const Bytes& p : packets)
            if (p[0] == 20) control.push_back(p);
        return control.size() == 2;
    }));
    Bytes out(kPacketBufferSize);
    EXPECT_EQ(CTransferContext::CheckPacket(control[0].data(), static_cast<int>(control[0].size()), out.data(),
                                            kPacketBufferSize),
              -1);
    ASSERT_EQ(CTransferContext::CheckPacket(control[1].data(), static_cast<int>(control[1].size()), out.data(),
                                            kPacketBufferSize),
              0);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + kPacketHeaderSize));
}

TEST_F(SocketTest, LargeStreamBothWaysArrivesIntact) {
    ASSERT_TRUE(ConnectToStreamingHub());

    // About 4 MB in packets of every size up to the largest, echoed back.
    std::mt19937 rng(42);
    Bytes sent;
    size_t packets = 0;
    while (sent.size() < (4u << 20)) {
        Bytes p = EchoPacket(RandomBytes(1 + rng() % 4084, static_cast<unsigned>(packets)));
        socket.Send(p.data(), static_cast<int>(p.size()));
        sent.insert(sent.end(), p.begin(), p.end());
        ++packets;
    }
    Bytes back = socket.ReadBytes(sent.size(), 60000);
    ASSERT_EQ(back.size(), sent.size());
    EXPECT_TRUE(back == sent);
    auto session = hub->WaitForSession(kWait);
    EXPECT_EQ(session->ReceivedCount(), packets);
    EXPECT_EQ(socket.GetPendingSendBytes(), 0);
}

// A hub sending faster than the owner takes: the socket stops reading at its
// limit, TCP holds the hub back, and once the owner takes the bytes every one
// arrives in order.
TEST_F(SocketTest, ReceivedBytesAreBoundedUntilTheOwnerTakesThem) {
    // A limit and kernel buffers far below the product's, so that a few megabytes
    // reach them as the product's reach theirs with a fast hub.
    constexpr int kLimit = 512 << 10;
    socket.SetRecvListLimit(kLimit);
    socket.SetSocketBufferSize(128 << 10);
    ASSERT_TRUE(ConnectToStreamingHub());
    auto session = hub->WaitForSession(kWait);
    // More than the limit and every kernel buffer on the way can hold together
    // (the hub's send buffer grows to a few megabytes at most).
    const Bytes stream = RandomBytes(12u << 20, 7);
    for (size_t at = 0; at < stream.size(); at += 1u << 20)
        session->SendRaw(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + (1u << 20))));

    // Nobody takes anything: the socket fills up to its limit and then stops
    // reading, however long the owner stays away.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return socket.GetReceivedBytes() >= kLimit; }, kWait));
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(socket.GetReceivedBytes(), kLimit + SSLSocket::kReadSize);
    }

    Bytes got = socket.ReadBytes(stream.size(), 60000);
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream);
    EXPECT_EQ(socket.GetReceivedBytes(), 0);
}

TEST_F(SocketTest, HubClosingInOrderIsReportedWithReasonZero) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    auto session = hub->WaitForSession(kWait);
    Bytes p = EchoPacket(Bytes(100, 'a'));
    socket.Send(p.data(), static_cast<int>(p.size()));
    Bytes echoed = socket.ReadBytes(p.size(), kWait);
    EXPECT_EQ(echoed, p);

    session->Drop();
    int64_t reason = -1;
    ASSERT_TRUE(socket.WaitFor('X', kWait, 1, &reason));
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(socket.GetState(), SOCKET_IDLE);

    // The next connect works.
    ASSERT_TRUE(ConnectTo(port, 2));
    socket.Send(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(socket.ReadBytes(p.size(), kWait), p);
}

TEST_F(SocketTest, HubResettingMidStreamClosesTheSession) {
    HubOptions options;
    options.recordPackets = false;
    uint16_t port = StartHub(options);
    // A slow hub, so that much is still queued when it resets the link.
    std::atomic<bool> allQueued {false};
    hub->OnPacket(kEchoType, [&](HubSession& s, const HubPacket&) {
        if (allQueued) s.Drop(true);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    Bytes p = EchoPacket(RandomBytes(4084, 9));
    for (int i = 0; i < 3000; ++i) socket.Send(p.data(), static_cast<int>(p.size()));
    allQueued = true;
    // The writes run into the reset: reported, not a SIGPIPE.
    int64_t reason = -1;
    ASSERT_TRUE(socket.WaitFor('X', kWait, 1, &reason));
    EXPECT_EQ(reason, platform::kWsaEConnReset);
    EXPECT_EQ(socket.GetPendingSendBytes(), 0) << "the close drops what was queued";
    EXPECT_EQ(socket.GetState(), SOCKET_IDLE);
}

TEST_F(SocketTest, RefusedPortIsReportedThenClosed) {
    socket.SetContext(clientCtx.get());
    StartWorker();
    socket.Connect("127.0.0.1", UnusedPort());
    int64_t error = 0;
    ASSERT_TRUE(socket.WaitFor('C', kWait, 1, &error));
    EXPECT_EQ(error, platform::kWsaEConnRefused);
    EXPECT_TRUE(socket.WaitFor('X', kWait));
    EXPECT_EQ(socket.Count('C'), 1u);
}

TEST_F(SocketTest, UnresolvableHostIsReportedWithoutAnAttempt) {
    socket.SetContext(clientCtx.get());
    StartWorker();
    int rc = socket.Connect("no-such-hub.invalid", 443);   // a reserved name: never resolves
    EXPECT_GE(rc, platform::kWsaHostNotFound);
    EXPECT_LE(rc, platform::kWsaNoData);
    int64_t error = 0;
    ASSERT_TRUE(socket.WaitFor('C', kWait, 1, &error));
    EXPECT_EQ(error, rc) << "reported on the worker";
    EXPECT_FALSE(socket.WaitFor('X', 200)) << "no attempt, so no close";
    EXPECT_EQ(socket.GetState(), SOCKET_IDLE);
}

TEST_F(SocketTest, ReconnectsAndWhatOnConnectQueuesAlwaysGoesOut) {
    uint16_t port = StartHub();
    // The hub connection sends its connect request from OnConnect(0): it must go
    // out on every connection, however often the link is dropped and made again.
    Bytes hello = testhub::BuildPacket(20, 0x84, Bytes(64, 'h'));
    socket.onConnect = [&](RecordingSocket& s, int error) {
        if (error == 0) s.Send(hello.data(), static_cast<int>(hello.size()));
    };
    socket.SetContext(clientCtx.get());
    StartWorker();
    for (size_t round = 1; round <= 20; ++round) {
        ASSERT_TRUE(ConnectTo(port, round));
        ASSERT_TRUE(hub->WaitForReceived(round, kWait)) << "round " << round;
        hub->WaitForSession(kWait, round - 1)->Drop();
        ASSERT_TRUE(socket.WaitFor('X', kWait, round));
    }
}

// The hub's certificate must chain to the context's CA and be fit for a server:
// a station's client certificate from the same CA cannot stand in for the hub.
TEST_F(SocketTest, ServerCertificateFromAnotherCaOrForAClientIsRefused) {
    TestCa otherCa("another CA");
    const testhub::Credential foreign = otherCa.Issue("127.0.0.1", true);
    const testhub::Credential station = ca.Issue("127.0.0.1", false);
    struct {
        const testhub::Credential* cert;
        long verifyResult;
    } const cases[] = {
        {&foreign, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {&station, X509_V_ERR_INVALID_PURPOSE},
    };
    long verifyResult = X509_V_OK;
    socket.onConnect = [&](RecordingSocket& s, int) {
        // The session is still there for the hub connection to explain the failure.
        SSL* ssl = nullptr;
        if (BIO* bio = s.GetBio()) BIO_get_ssl(bio, &ssl);
        if (ssl) verifyResult = SSL_get_verify_result(ssl);
    };
    socket.SetContext(clientCtx.get());
    StartWorker();
    size_t attempt = 0;
    for (const auto& c : cases) {
        if (hub) hub->Stop();
        HubOptions options;
        options.server = c.cert;
        const uint16_t port = StartHub(options);
        socket.Connect("127.0.0.1", port);
        int64_t error = 0;
        ++attempt;
        ASSERT_TRUE(socket.WaitFor('C', kWait, attempt, &error));
        EXPECT_EQ(error, SSLSocket::kErrHandshake);
        EXPECT_EQ(verifyResult, c.verifyResult);
        EXPECT_TRUE(socket.WaitFor('X', kWait, attempt));
        EXPECT_FALSE(socket.IsEstablished());
    }
}

TEST_F(SocketTest, TlsBelow12OnlyWhenTheSettingLowersTheMinimum) {
    HubOptions oldHub;
    oldHub.maxTlsVersion = TLS1_1_VERSION;
    uint16_t port = StartHub(oldHub);
    // The login's own context (TLS 1.2 or newer): the socket's setting governs.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca.Cert());
    ClientCtxStatus status;
    SslCtxPtr loginCtx = NewSslCtx(nullptr, nullptr, store, &status);
    ASSERT_TRUE(loginCtx);
    socket.SetContext(loginCtx.get());
    StartWorker();
    socket.Connect("127.0.0.1", port);
    int64_t error = 0;
    ASSERT_TRUE(socket.WaitFor('C', kWait, 1, &error));
    EXPECT_EQ(error, SSLSocket::kErrHandshake) << "TLS 1.2 or newer by default";
    ASSERT_TRUE(socket.WaitFor('X', kWait));

    socket.SetMinProtocolVersion(TLS1_VERSION);
    ASSERT_TRUE(ConnectTo(port, 2));
    Bytes p = EchoPacket(Bytes(50, 'z'));
    socket.Send(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(socket.ReadBytes(p.size(), kWait), p);
}

TEST_F(SocketTest, HubCanCheckTheStationsClientCertificate) {
    HubOptions options;
    options.clientCa = &ca;
    options.requireClientCert = true;
    uint16_t port = StartHub(options);
    testhub::Credential station = ca.Issue("A1", false);
    SSL_CTX_use_certificate(clientCtx.get(), station.cert.get());
    SSL_CTX_use_PrivateKey(clientCtx.get(), station.key.get());
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    auto session = hub->WaitForSession(kWait);
    ASSERT_TRUE(session);
    EXPECT_NE(session->PeerSubject().find("CN=A1"), std::string::npos) << session->PeerSubject();
}

TEST_F(SocketTest, PlainTcpWithoutContext) {
    HubOptions options;
    testhub::Credential none;
    hub = std::make_unique<TestHub>(options);   // no certificate: plain TCP
    hub->OnPacket(kEchoType, [](HubSession& s, const HubPacket& p) { s.SendRaw(p.raw); });
    uint16_t port = hub->Start();
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    EXPECT_EQ(socket.GetBio() != nullptr, true);
    Bytes p = EchoPacket(RandomBytes(4000, 5));
    socket.Send(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(socket.ReadBytes(p.size(), kWait), p);
}

TEST_F(SocketTest, BytesQueuedBeforeConnectAreDropped) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    Bytes stale = testhub::BuildPacket(20, 0x84, Bytes(10, 's'));
    for (int i = 0; i < 3; ++i) socket.Send(stale.data(), static_cast<int>(stale.size()));
    EXPECT_EQ(socket.GetPendingSendBytes(), 3 * static_cast<int>(stale.size()));
    ASSERT_TRUE(ConnectTo(port));
    EXPECT_EQ(socket.GetPendingSendBytes(), 0);
    Bytes p = EchoPacket(Bytes(10, 'f'));
    socket.Send(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(socket.ReadBytes(p.size(), kWait), p);
    auto received = hub->Received();
    ASSERT_EQ(received.size(), 1u) << "only the packet sent after the connect";
    EXPECT_EQ(received[0].header.type, kEchoType);
}

TEST_F(SocketTest, ConnectWhileEstablishedIsRefusedAndTheSessionGoesOn) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    EXPECT_EQ(socket.Connect("127.0.0.1", port), platform::kWsaEAlready);
    int64_t error = 0;
    ASSERT_TRUE(socket.WaitFor('C', kWait, 2, &error));
    EXPECT_EQ(error, platform::kWsaEAlready);
    Bytes p = EchoPacket(Bytes(10, 'k'));
    socket.Send(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(socket.ReadBytes(p.size(), kWait), p);
    EXPECT_EQ(socket.Count('X'), 0u);
}

TEST_F(SocketTest, ConnectRefusedWhileAnotherIsPendingLeavesThatOneStanding) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    // Both requests are made before the worker runs: the second is refused, and
    // the refusal must not cancel the first.
    EXPECT_EQ(socket.Connect("127.0.0.1", port), 0);
    EXPECT_EQ(socket.Connect("127.0.0.1", port), platform::kWsaEAlready);
    StartWorker();
    int64_t first = -1, second = -1;
    ASSERT_TRUE(socket.WaitFor('C', kWait, 1, &first));
    ASSERT_TRUE(socket.WaitFor('C', kWait, 2, &second));
    EXPECT_EQ(first, platform::kWsaEAlready);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(socket.IsEstablished());
}

// Send chunks go back to a pool that lives as long as the socket: one that carried
// a secret must not keep it, whether it was written, dropped by a close, or grew
// into new storage for a long packet.
TEST_F(SocketTest, SendChunksKeepNoCopyOfWhatTheyCarried) {
    const std::string secret = "pw:7Qx!k2";
    auto packetWith = [&](size_t length) {
        Bytes payload(length, 'p');
        std::copy(secret.begin(), secret.end(), payload.begin() + 100);
        return EchoPacket(payload);
    };
    auto held = [&] { return socket.SendBuffersHold(secret.data(), secret.size()); };

    // Queued while no connection exists, then dropped by a close.
    const Bytes queued = packetWith(200);
    socket.Send(queued.data(), static_cast<int>(queued.size()));
    EXPECT_TRUE(held()) << "the check finds what waits";
    socket.Close(false, 0);
    EXPECT_FALSE(held()) << "dropped by the close";

    // Written to the hub: a short packet, and one that makes its chunk grow.
    const uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    for (size_t length : {200u, 20000u}) {
        const Bytes packet = packetWith(length);
        const Bytes after = EchoPacket(Bytes(10, 'a'));
        const size_t before = hub->Received().size();
        socket.Send(packet.data(), static_cast<int>(packet.size()));
        socket.Send(after.data(), static_cast<int>(after.size()));
        // The worker returns a chunk to the pool before it writes the next one.
        ASSERT_TRUE(hub->WaitForReceived(before + 2, kWait));
        EXPECT_TRUE(hub->Received()[before].payload == Bytes(packet.begin() + kPacketHeaderSize, packet.end()));
        EXPECT_FALSE(held()) << length << "-byte packet";
    }
}

TEST_F(SocketTest, ReceiveNeverCopiesMoreThanTheCallersBuffer) {
    uint16_t port = StartHub();
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    auto session = hub->WaitForSession(kWait);
    Bytes reply = testhub::BuildPacket(11, 0x84, RandomBytes(2988, 2));   // 3000 bytes
    session->SendRaw(reply);
    ASSERT_TRUE(socket.WaitFor('R', kWait));
    Bytes got;
    std::vector<char> buffer(1001, '#');
    for (int i = 0; i < 1000 && got.size() < reply.size(); ++i) {
        int n = socket.Receive(buffer.data(), 1000);
        ASSERT_LE(n, 1000);
        ASSERT_EQ(buffer[1000], '#');
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        if (n == 0) socket.WaitFor('R', 50, socket.Count('R') + 1);
    }
    EXPECT_EQ(got, reply);
}

TEST_F(SocketTest, SettingTheSameContextTwiceHoldsOneReference) {
    uint16_t port = StartHub();
    // Under the leak checker a second reference would show as a leaked context.
    socket.SetContext(clientCtx.get());
    socket.SetContext(clientCtx.get());
    testhub::SslCtxPtr other = ca.NewClientContext();
    socket.SetContext(other.get());
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
}

TEST_F(SocketTest, IdleAndReceiveTimersRunOnTheTickCount) {
    HubOptions options;   // no keep-alives from the hub
    uint16_t port = StartHub(options);
    socket.SetContext(clientCtx.get());
    socket.SetIdleInterval(15000);
    socket.SetRecvTimeout(60000);
    platform::DriveTickCount(1000000);
    StartWorker();
    ASSERT_TRUE(ConnectTo(port));
    int64_t ms = 0;
    ASSERT_TRUE(socket.WaitFor('I', kWait, 1, &ms));
    EXPECT_EQ(ms, 15000) << "the first pass always calls OnIdle";
    // A round trip first, so that nothing the hub sent after the handshake (TLS
    // session tickets) arrives once the clock moves.
    Bytes p = EchoPacket(Bytes(10, 'e'));
    socket.Send(p.data(), static_cast<int>(p.size()));
    ASSERT_EQ(socket.ReadBytes(p.size(), kWait), p);
    platform::AdvanceTickCount(15000);
    ASSERT_TRUE(socket.WaitFor('I', kWait, 2, &ms));
    EXPECT_EQ(ms, 15000);
    EXPECT_EQ(socket.Count('T'), 0u);
    platform::AdvanceTickCount(45000);   // 60 s without data
    ASSERT_TRUE(socket.WaitFor('T', kWait, 1, &ms));
    EXPECT_GE(ms, 60000);
    int64_t reason = 0;
    ASSERT_TRUE(socket.WaitFor('X', kWait, 1, &reason));
    EXPECT_EQ(reason, platform::kWsaETimedOut);
}

// --- against openssl s_server -----------------------------------------------------

class OpenSslServerTest : public SocketTest {
protected:
    void SetUp() override {
        if (!OpenSslServer::Available()) GTEST_SKIP() << "no openssl program";
        serverCert.WriteFiles(dir / "cert.pem", dir / "key.pem");
    }
    // Connects once s_server listens (it takes a moment to start).
    bool ConnectWhenListening(OpenSslServer& server) {
        for (int attempt = 1; attempt <= 200; ++attempt) {
            socket.Connect("127.0.0.1", server.Port());
            int64_t error = -1;
            if (!socket.WaitFor('C', kWait, static_cast<size_t>(attempt), &error)) return false;
            if (error == 0) return true;
            if (error != platform::kWsaEConnRefused) return false;
            socket.WaitFor('X', kWait, static_cast<size_t>(attempt));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    testing_support::TempDir dir;
};

TEST_F(OpenSslServerTest, LargeStreamBothWaysArrivesIntact) {
    OpenSslServer server(dir / "cert.pem", dir / "key.pem", dir / "received.bin");
    ASSERT_TRUE(server.Start());
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectWhenListening(server));

    const Bytes up = RandomBytes(2u << 20, 11), down = RandomBytes(2u << 20, 12);
    server.Feed(down);
    for (size_t pos = 0; pos < up.size(); pos += 4096)
        socket.Send(up.data() + pos, static_cast<int>(std::min<size_t>(4096, up.size() - pos)));
    EXPECT_EQ(socket.ReadBytes(down.size(), 60000), down);
    ASSERT_TRUE(server.WaitReceived(up.size(), 60000));
    std::string received = testing_support::ReadFile(dir / "received.bin");
    EXPECT_TRUE(received == std::string(up.begin(), up.end()));
}

TEST_F(OpenSslServerTest, ServerGoingAwayMidStreamClosesTheSession) {
    OpenSslServer server(dir / "cert.pem", dir / "key.pem", dir / "received.bin");
    ASSERT_TRUE(server.Start());
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_TRUE(ConnectWhenListening(server));
    const Bytes block = RandomBytes(4096, 13);
    for (int i = 0; i < 4000; ++i) socket.Send(block.data(), static_cast<int>(block.size()));
    ASSERT_TRUE(server.WaitReceived(1u << 20, 60000));
    const size_t closesBefore = socket.Count('X');   // of the attempts before s_server listened
    server.Kill();
    int64_t reason = -1;
    ASSERT_TRUE(socket.WaitFor('X', kWait, closesBefore + 1, &reason));
    // The kernel closes the dead server's socket in order, or resets it when
    // unread data was left in it.
    EXPECT_TRUE(reason == 0 || reason == platform::kWsaEConnReset) << reason;
    EXPECT_EQ(socket.GetState(), SOCKET_IDLE);
    EXPECT_EQ(socket.GetPendingSendBytes(), 0);
}

TEST_F(OpenSslServerTest, CertificateFromAnotherCaIsRefused) {
    TestCa otherCa("another CA");
    otherCa.Issue("127.0.0.1", true).WriteFiles(dir / "foreign.pem", dir / "foreign.key");
    OpenSslServer server(dir / "foreign.pem", dir / "foreign.key", dir / "received.bin");
    ASSERT_TRUE(server.Start());
    socket.SetContext(clientCtx.get());
    StartWorker();
    ASSERT_FALSE(ConnectWhenListening(server));
    int64_t error = 0;
    ASSERT_TRUE(socket.WaitFor('C', kWait, socket.Count('C'), &error));
    EXPECT_EQ(error, SSLSocket::kErrHandshake);
    EXPECT_EQ(server.ReceivedSize(), 0u);
}
