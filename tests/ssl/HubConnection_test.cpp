// The hub connection on its own engine: the address list and the start address,
// the link state, the error and certificate texts, the callbacks' log lines and
// messages, and over real TLS against the test hub the connect request, framing
// on the comm thread before registration and through the receive event after it,
// the longest packet, packets that came just before the hub closed, and a refused
// connect that leaves the live connection's framing alone.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/TickCount.h"
#include "ssl/HubCertificateLog.h"
#include "ssl/HubConnection.h"
#include "ssl/SocketErrorTable.h"
#include "ssl/SocketTestSupport.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"

using testhub::Bytes;
using testhub::HubSession;
using testhub::TestCa;
using testhub::TestHub;

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

using testing_support::WaitUntil;

// The messages of one id among those posted so far (the log lines come too).
std::vector<platform::WindowMessage> Take(testing_support::RecordingTarget& window, uint32_t id) {
    std::vector<platform::WindowMessage> out;
    for (auto& m : window.Take())
        if (m.message == id) out.push_back(std::move(m));
    return out;
}

// 10:07 today, local time.
time_t At1007() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    t.tm_hour = 10;
    t.tm_min = 7;
    t.tm_sec = 30;
    return mktime(&t);
}

// The callbacks, reachable from the test.
class TestableConnection : public HubConnection {
public:
    using HubConnection::OnClose;
    using HubConnection::OnConnect;
};

class HubConnectionTest : public ::testing::Test {
protected:
    HubConnectionTest() : window(true) {
        EXPECT_EQ(engine.InitSystemVariables(), 0);
        engine.m_config.USERID = "A1";
        strcpy(engine.m_systemPassword, "sys-pass");
        engine.MaxIPUpSpeed = 1 << 30;
    }
    ~HubConnectionTest() override {
        worker.reset();
        if (hub) hub->Stop();
        platform::ReleaseTickCount();
    }

    void UseAddresses(int mask) {
        engine.m_config.UseIpPort = mask;
        for (int n = 1; n <= 4; ++n) {
            engine.m_config.IpAddress(n) = "10.0.0." + std::to_string(n);
            engine.m_config.Port(n) = 7000 + n;
        }
    }

    std::vector<Bytes> Drain(LockedQueue& queue) {
        std::vector<Bytes> out;
        QueueItem item;
        while (queue.Pop(item) == 0) out.push_back(item.packet);
        return out;
    }

    MainLogCapture log;
    testing_support::RecordingTarget window;
    CTransferContext engine;
    TestableConnection link;   // after the engine: it unregisters itself first
    std::unique_ptr<sockettest::Worker> worker;
    std::unique_ptr<TestHub> hub;
};

// The test hub over TLS with the hub's answers to the control messages.
class HubConnectionTlsTest : public HubConnectionTest {
protected:
    HubConnectionTlsTest() : serverCert(ca.Issue("127.0.0.1", true)), clientCtx(ca.NewClientContext()) {
        testhub::HubOptions options;
        options.server = &serverCert;
        hub = std::make_unique<TestHub>(options);
        control = std::make_unique<testhub::HubControl>(*hub, testhub::HubControl::Options{});
        port = hub->Start();
        engine.m_config.UseIpPort = 1;
        engine.m_config.IpAddress1 = "127.0.0.1";
        engine.m_config.Port1 = port;
        EXPECT_EQ(link.Init(&engine, 1), 0);
        link.SetContext(clientCtx.get());
        worker = std::make_unique<sockettest::Worker>(link);
    }
    ~HubConnectionTlsTest() override {
        // The sessions' threads use the control handlers: they end first.
        worker.reset();
        hub->Stop();
    }

    // Connects and waits until the hub has the session and the station its reply.
    std::shared_ptr<HubSession> ConnectAndTakeReply() {
        link.ConnectToHub();
        auto session = hub->WaitForSession(kWait, hub->Sessions().size());
        EXPECT_TRUE(session);
        EXPECT_TRUE(WaitUntil([&] { return engine.m_msgQueue.Size() > 0; }, kWait));
        return session;
    }

    TestCa ca;
    testhub::Credential serverCert;
    testhub::SslCtxPtr clientCtx;
    std::unique_ptr<testhub::HubControl> control;
    uint16_t port = 0;
};

}  // namespace

TEST(HubAddressTest, StartIndexSpreadsStationsOverTheAddresses) {
    struct Case {
        const char* id;
        int hour, minute, count, index;
    } const cases[] = {
        {"A1", 10, 7, 4, 3},          // (65 + 49 + 10 + 7) mod 4
        {"A1", 10, 7, 3, 2},
        {"A1", 10, 7, 1, 0},
        {"A1", 10, 7, 0, 0},          // no address
        {"\xE4\xB8\xAD", 0, 0, 4, 2}, // "中" is D6 D0 in the hub's code page: -42 - 48 = -90
        {"\xE4\xB8\xAD", 0, 1, 4, 3},
        {"", 23, 59, 5, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HubConnection::PickStartAddress(c.id, c.hour, c.minute, c.count), c.index) << c.id << " " << c.count;
}

TEST_F(HubConnectionTest, ConnectsToTheEnabledAddressesInTurnFromTheStartIndex) {
    engine.SetClock(&At1007);
    UseAddresses(0xF);
    ASSERT_EQ(link.Init(&engine, 1), 0);
    EXPECT_EQ(engine.GetHubLink(), &link);
    EXPECT_EQ(link.GetLinkState(), LINK_IDLE) << "no connect asked for yet";
    EXPECT_EQ(link.autoReconnect, 1);

    // No worker runs: each request is only noted, which is all this test needs.
    std::vector<std::string> hosts;
    for (int i = 0; i < 5; ++i) {
        link.ConnectToHub();
        hosts.push_back(link.CurrentAddress().host);
        EXPECT_EQ(link.CurrentAddress().port, 7000 + (hosts.back().back() - '0'));
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.4", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    EXPECT_EQ(link.GetLinkState(), LINK_CONNECTING);
    EXPECT_TRUE(log.Contains("连接主站IP[10.0.0.4],端口[7004]"));

    // Only the enabled bits, in the order of the bits.
    TestableConnection other;
    UseAddresses(0xA);
    ASSERT_EQ(other.Init(&engine, 0), 0);
    ASSERT_EQ(other.Addresses().size(), 2u);
    EXPECT_EQ(other.Addresses()[0].host, "10.0.0.2");
    EXPECT_EQ(other.Addresses()[1].port, 7004);
    other.Detach();
}

TEST_F(HubConnectionTest, WithoutAnAddressTheConnectIsOnlyLogged) {
    UseAddresses(0);
    ASSERT_EQ(link.Init(&engine, 1), 0);
    link.ConnectToHub();
    EXPECT_TRUE(log.Contains("没有启用的主站地址"));
    EXPECT_EQ(link.GetLinkState(), LINK_FAILED);
}

TEST(SocketErrorTableTest, HoldsEveryCodeOnceInOrderAndAnswersUnknownCodes) {
    EXPECT_EQ(SocketErrorTable[0].code, 0);
    for (int i = 2; i < kSocketErrorRows; ++i) EXPECT_LT(SocketErrorTable[i - 1].code, SocketErrorTable[i].code);
    for (int code = 10035; code <= 10071; ++code) EXPECT_STRNE(GetSocketErrorText(code), "Unknow Error") << code;
    struct {
        int code;
        const char* text;
    } const rows[] = {
        {10004, "Interrupted system call"}, {10013, "Permission denied"},
        {10038, "Socket operation on non-socket"}, {10054, "Connection reset by peer"},
        {10060, "Connection timed out"}, {10061, "Connection refused"},
        {10065, "No Route to Host"}, {10091, "Network SubSystem is unavailable"},
        {10093, "Successful WSASTARTUP not yet performed"}, {11001, "Host not found"},
        {11002, "Non-Authoritative Host not found"}, {11004, "Valid name, no data record of requested"},
        {0, "Unknow Error"}, {20000, "Unknow Error"}, {20003, "Unknow Error"}, {10034, "Unknow Error"},
    };
    for (const auto& r : rows) EXPECT_STREQ(HubConnection::GetSocketErrorText(r.code), r.text) << r.code;
}

TEST(HubCertificateLogTest, RefusalTextFollowsTheVerificationResult) {
    struct {
        long code;
        const char* text;
    } const cases[] = {
        {X509_V_OK, "与服务器建立SSL连接失败"},
        {2, "找不到服务器证书的签发者的证书，验证服务器证书失败（2, why）"},
        {19, "找不到服务器证书的签发者的证书，验证服务器证书失败（19, why）"},
        {9, "服务器证书的有效期未到，证书无效（9, why）"},
        {13, "服务器证书的有效期未到，证书无效（13, why）"},
        {10, "服务器证书超出有效期，证书无效（10, why）"},
        {14, "服务器证书超出有效期，证书无效（14, why）"},
        {20, "服务器证书验证失败：why"},
        {7, "服务器证书验证失败：why"},
    };
    for (const auto& c : cases) EXPECT_EQ(RefusedCertificateText(c.code, "why"), c.text) << c.code;
}

TEST_F(HubConnectionTest, CloseLogsItsReasonClearsTheRegistrationAndTellsTheWindow) {
    UseAddresses(1);
    ASSERT_EQ(link.Init(&engine, 1), 0);
    struct {
        int reason;
        int autoReconnect;
        const char* line;   // null: no line for that reason
    } const cases[] = {
        {0, 1, "主站服务器关闭端口......"}, {0, 0, "断开连接"},       {10050, 1, "网络连接失败......"},
        {10053, 1, "连接被中断......"},     {10054, 1, "端口被主站复位......"}, {10060, 1, nullptr},
    };
    size_t closes = 0;
    for (const auto& c : cases) {
        const size_t linesBefore = log.Lines().size();
        engine.m_registered = 1;
        link.lastFailTick = 0;
        link.autoReconnect = c.autoReconnect;
        link.OnClose(c.reason);
        EXPECT_EQ(engine.m_registered, 0) << c.reason;
        EXPECT_NE(link.lastFailTick, 0u) << c.reason;
        EXPECT_EQ(window.Count(UM_LINK_CLOSED), ++closes) << c.reason;
        const auto lines = log.Lines();
        if (c.line) {
            ASSERT_EQ(lines.size(), linesBefore + 1) << c.reason;
            EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
            EXPECT_EQ(log.LevelOf(c.line), "警告");
        } else {
            EXPECT_EQ(lines.size(), linesBefore) << "no line for " << c.reason;
        }
    }
}

TEST_F(HubConnectionTest, RefusedConnectIsLoggedWithTheSocketErrorText) {
    const uint16_t port = sockettest::UnusedPort();
    engine.m_config.UseIpPort = 1;
    engine.m_config.IpAddress1 = "127.0.0.1";
    engine.m_config.Port1 = port;
    ASSERT_EQ(link.Init(&engine, 1), 0);
    worker = std::make_unique<sockettest::Worker>(link);
    link.ConnectToHub();
    ASSERT_TRUE(window.WaitFor(UM_LINK_RESULT, kWait));
    auto results = Take(window, UM_LINK_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].wParam, 0u);
    EXPECT_NE(link.lastFailTick, 0u);
    EXPECT_TRUE(log.Contains("小站端与服务器[127.0.0.1:" + std::to_string(port) +
                             "]连接失败, 错误号[10061][Connection refused]"));
    EXPECT_TRUE(WaitUntil([&] { return link.GetLinkState() == LINK_FAILED; }, kWait));
}

// A hub certificate is logged before anything about it is trusted: line breaks
// and terminal controls in its names are shown escaped inside their own record,
// never as records of their own.
TEST_F(HubConnectionTest, ARefusedHubCertificatesNamesStayInsideTheirRecords) {
    const TestCa strangeCa("issuer\r\n2024-01-31 10:00:00 :  [警告] forged-issuer\x1b[2K");
    const testhub::Credential strange = strangeCa.Issue("127.0.0.1\n2024-01-31 10:00:00 :  [信息] forged-subject", true);
    testhub::HubOptions options;
    options.server = &strange;
    hub = std::make_unique<TestHub>(options);
    engine.m_config.UseIpPort = 1;
    engine.m_config.IpAddress1 = "127.0.0.1";
    engine.m_config.Port1 = hub->Start();
    ASSERT_EQ(link.Init(&engine, 1), 0);
    const TestCa trusted;
    const testhub::SslCtxPtr ctx = trusted.NewClientContext();
    link.SetContext(ctx.get());
    worker = std::make_unique<sockettest::Worker>(link);
    link.ConnectToHub();
    ASSERT_TRUE(window.WaitFor(UM_LINK_RESULT, kWait));
    EXPECT_EQ(Take(window, UM_LINK_RESULT).at(0).wParam, 0u);

    EXPECT_EQ(log.Matching("forged-subject"),
              std::vector<std::string>{"服务器证书[/C=CN/O=mirvo tests/CN=127.0.0.1\\n2024-01-31 10:00:00 :  [信息] "
                                       "forged-subject]"});
    EXPECT_EQ(log.Matching("forged-issuer"),
              std::vector<std::string>{"服务器证书的签发者是[/C=CN/O=mirvo tests/CN=issuer\\r\\n2024-01-31 10:00:00 :  "
                                       "[警告] forged-issuer\\x1B[2K]"});
    EXPECT_TRUE(log.Contains("服务器证书验证失败：unable to get local issuer certificate"));
}

TEST_F(HubConnectionTlsTest, SendsTheConnectRequestAndFramesOnTheCommThreadUntilRegistered) {
    auto session = ConnectAndTakeReply();
    ASSERT_TRUE(session);
    ASSERT_TRUE(window.WaitFor(UM_LINK_RESULT, kWait));
    EXPECT_EQ(Take(window, UM_LINK_RESULT).at(0).wParam, 1u);
    EXPECT_EQ(link.GetLinkState(), LINK_NORMAL);

    // The connect request first, then the keep-alive of the first pass.
    ASSERT_TRUE(hub->WaitForReceived(2, kWait));
    const auto received = hub->Received();
    EXPECT_EQ(received[0].header.type, PKT_LINK);
    EXPECT_EQ(received[1].header.type, PKT_IDLE);
    EXPECT_EQ(received[1].header.flags & 0x80, 0x80);
    ASSERT_EQ(control->Connects().size(), 1u);
    EXPECT_EQ(control->Connects()[0].userId, "A1");
    EXPECT_EQ(control->Connects()[0].password, "sys-pass");
    // The keep-alive went out after it, so the request's chunk is back in the
    // pool, cleared: no copy of the password stays with the socket.
    EXPECT_FALSE(link.SendBuffersHold("sys-pass", 8));
    EXPECT_TRUE(log.Contains("服务器证书[/C=CN/O=mirvo tests/CN=127.0.0.1]"));
    EXPECT_TRUE(log.Contains("与服务器[127.0.0.1:" + std::to_string(port) + "]的SSL网络连接成功,等待注册结果....."));

    // Not registered: the comm thread framed the reply into the message queue.
    auto replies = Drain(engine.m_msgQueue);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][0], PKT_LINK);
    EXPECT_TRUE(engine.m_hRecvMsgEvent->IsSet());

    // Registered: received bytes wait for the data thread's framing.
    engine.m_registered = 1;
    link.RecvEvent().Reset();
    testhub::HubControl::SendHubText(*session, "text");
    ASSERT_TRUE(link.RecvEvent().Wait(kWait));
    EXPECT_EQ(engine.m_msgQueue.Size(), 0);
    link.RecvEvent().Reset();
    EXPECT_GT(link.FramePackets(), 0);
    auto texts = Drain(engine.m_msgQueue);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0][0], PKT_HUB_TEXT);

    // Data packets go to the data queue whoever frames.
    session->SendPacket(PKT_FILE_DATA, 0x84, Bytes(100, 'd'));
    ASSERT_TRUE(link.RecvEvent().Wait(kWait));
    link.FramePackets();
    EXPECT_EQ(Drain(engine.m_dataQueue).size(), 1u);
    EXPECT_TRUE(engine.m_hRecvDataEvent->IsSet());
}

// A packet of the longest length the header can give is more than the engine's
// consumers decode, but its header still says where it ends: it is framed and
// refused by the packet check, and the link and the packets around it are kept.
TEST_F(HubConnectionTlsTest, ThePacketsLongestLengthIsFramedAndTheLinkStays) {
    auto session = ConnectAndTakeReply();
    ASSERT_TRUE(session);
    Drain(engine.m_msgQueue);
    const Bytes longest = testhub::BuildPacket(PKT_HUB_TEXT, 0x84, Bytes(kMaxPayloadLength, 'L'));
    ASSERT_EQ(longest.size(), 65547u);
    testhub::HubControl::SendHubText(*session, "before");
    session->SendRaw(longest);
    testhub::HubControl::SendHubText(*session, "after");

    ASSERT_TRUE(WaitUntil([&] { return engine.m_msgQueue.Size() == 3; }, kWait));
    const auto packets = Drain(engine.m_msgQueue);
    EXPECT_TRUE(packets[1] == longest);
    uint8_t out[kPacketBufferSize];
    for (size_t i : {0, 2}) {
        ASSERT_EQ(CTransferContext::CheckPacket(packets[i].data(), static_cast<int>(packets[i].size()), out, sizeof out), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(out + kPacketHeaderSize), i == 0 ? "before" : "after");
    }
    EXPECT_EQ(CTransferContext::CheckPacket(longest.data(), static_cast<int>(longest.size()), out, sizeof out), -1);
    EXPECT_TRUE(log.Contains("数据包原始长度[65535]超出缓冲区[8180],已丢弃!"));
    EXPECT_EQ(link.GetLinkState(), LINK_NORMAL);
    EXPECT_FALSE(session->Closed());
    EXPECT_EQ(window.Count(UM_LINK_CLOSED), 0u);
}

// Once registered, received bytes wait for the data thread. When the hub closes
// right after sending, they are framed before the close lets go of them, in order.
TEST_F(HubConnectionTlsTest, PacketsThatCameJustBeforeTheHubClosedAreQueuedOnceRegistered) {
    auto session = ConnectAndTakeReply();
    ASSERT_TRUE(session);
    Drain(engine.m_msgQueue);
    engine.m_registered = 1;   // nobody frames on the data thread in this test
    std::vector<Bytes> texts, blocks;
    for (int i = 0; i < 100; ++i) {
        const std::string text = "notice " + std::to_string(i);
        if (i % 4 == 3) {
            blocks.push_back(testhub::BuildPacket(PKT_FILE_DATA, 0x05, Bytes(3000, static_cast<uint8_t>(i))));
            session->SendRaw(blocks.back());
        } else {
            Bytes payload(text.begin(), text.end());
            payload.push_back(0);
            texts.push_back(testhub::BuildPacket(PKT_HUB_TEXT, 0x84, payload));
            session->SendRaw(texts.back());
        }
    }
    // Every byte handed to the hub's socket, then its orderly close.
    ASSERT_TRUE(WaitUntil([&] { return session->QueuedBytes() == 0; }, kWait));
    session->Drop();

    ASSERT_TRUE(window.WaitFor(UM_LINK_CLOSED, kWait));
    EXPECT_TRUE(link.RecvEvent().IsSet()) << "the data thread was told, and is too late";
    const auto gotTexts = Drain(engine.m_msgQueue);
    const auto gotBlocks = Drain(engine.m_dataQueue);
    EXPECT_EQ(gotTexts.size(), texts.size());
    EXPECT_EQ(gotBlocks.size(), blocks.size());
    EXPECT_TRUE(gotTexts == texts && gotBlocks == blocks) << "each packet whole, in order";
    EXPECT_EQ(engine.m_registered, 0);
    EXPECT_EQ(link.HeldBytes(), 0u);
    EXPECT_EQ(link.FramePackets(), 0) << "nothing of the old connection is left";
}

TEST_F(HubConnectionTlsTest, AConnectRefusedDuringASessionLeavesItsFramingAlone) {
    auto session = ConnectAndTakeReply();
    ASSERT_TRUE(session);
    Drain(engine.m_msgQueue);
    const Bytes text = testhub::BuildPacket(PKT_HUB_TEXT, 0x84, Bytes(2000, 't'));

    session->SendRaw(Bytes(text.begin(), text.begin() + 700));
    ASSERT_TRUE(WaitUntil([&] { return link.HeldBytes() == 700; }, kWait));
    window.Take();
    link.ConnectToHub();   // refused: a connection is up
    ASSERT_TRUE(window.WaitFor(UM_LINK_RESULT, kWait));
    EXPECT_EQ(Take(window, UM_LINK_RESULT).at(0).wParam, 0u);
    EXPECT_TRUE(log.Contains("错误号[10037][Operation already in progress]"));

    session->SendRaw(Bytes(text.begin() + 700, text.end()));
    ASSERT_TRUE(WaitUntil([&] { return engine.m_msgQueue.Size() == 1; }, kWait));
    EXPECT_EQ(Drain(engine.m_msgQueue)[0], text);
    EXPECT_EQ(link.GetLinkState(), LINK_NORMAL);
}
