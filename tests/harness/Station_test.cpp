// A whole station without the user interface against the test hub over TLS: it
// logs on with soft encryption and the system password, receives the station
// lists, keeps the link alive and gives it up when the hub falls silent, moves to
// the next hub address after a drop, refuses a hub whose certificate comes from
// another CA, and keeps its socket loop running at the lowest upload rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "harness/HarnessStation.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "platform/TickCount.h"
#include "ssl/HubConnection.h"
#include "support/TestSupport.h"

using harness::Station;
using harness::StationOptions;
using testhub::HubControl;
using testhub::HubStation;
using testhub::TestCa;
using testhub::TestHub;

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

using testing_support::WaitUntil;

// A TLS hub with the hub's answers to the control messages.
struct Hub {
    Hub(const testhub::Credential& cert, std::vector<HubStation> stations) : server(Options(cert)) {
        HubControl::Options o;
        o.stations = std::move(stations);
        o.password = "sys-pass";
        control = std::make_unique<HubControl>(server, o);
        port = server.Start();
    }
    // The sessions' threads use the handlers: they end before the handlers go.
    ~Hub() { server.Stop(); }
    static testhub::HubOptions Options(const testhub::Credential& cert) {
        testhub::HubOptions o;
        o.server = &cert;
        return o;
    }
    size_t Count(uint8_t type) {
        size_t n = 0;
        for (const auto& p : server.Received()) n += p.header.type == type;
        return n;
    }

    TestHub server;
    std::unique_ptr<HubControl> control;
    uint16_t port = 0;
};

class StationTest : public ::testing::Test {
protected:
    StationTest() : hubCert(ca.Issue("127.0.0.1", true)) {
        platform::CreateDirectories(ProgramDir());
        EXPECT_TRUE(ca.WriteCert(ProgramDir() + "/ca.cer"));
    }
    ~StationTest() override {
        if (station) station->Stop();
        platform::ReleaseTickCount();
    }

    std::string ProgramDir() const { return root / "prog"; }

    StationOptions Options(std::vector<uint16_t> ports) {
        StationOptions o;
        o.programDir = ProgramDir();
        o.userId = "A1";
        o.systemPassword = "sys-pass";
        for (uint16_t p : ports) o.hubs.push_back({"127.0.0.1", p});
        return o;
    }

    Station& StartStation(StationOptions options) {
        station = std::make_unique<Station>(std::move(options));
        EXPECT_TRUE(station->Start()) << station->Error();
        return *station;
    }

    static std::string Gbk(const std::string& utf8) {
        std::string out;
        EXPECT_TRUE(platform::Utf8ToHub(utf8, out));
        return out;
    }

    testing_support::TempDir root;
    TestCa ca;
    testhub::Credential hubCert;
    std::unique_ptr<Station> station;
};

}  // namespace

TEST_F(StationTest, LogsOnAndReceivesTheStationLists) {
    Hub hub(hubCert, {{"B2", Gbk("二号站"), true}, {"C3", Gbk("三号站"), false}, {"D4", "d4", true}});
    Station& s = StartStation(Options({hub.port}));
    EXPECT_EQ(s.LinkState(), LINK_IDLE);
    s.Connect();
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    EXPECT_EQ(s.LinkState(), LINK_NORMAL);
    EXPECT_EQ(s.Engine().m_registered, 1);

    ASSERT_EQ(hub.control->Connects().size(), 1u);
    EXPECT_EQ(hub.control->Connects()[0].userId, "A1");
    EXPECT_EQ(hub.control->Connects()[0].password, "sys-pass");
    ASSERT_TRUE(s.Window().WaitForCount(UM_LINK_RESULT, 1, kWait));
    EXPECT_EQ(s.Window().Messages(UM_LINK_RESULT)[0].wParam, 1u);
    EXPECT_TRUE(s.WaitForLog("与服务器[127.0.0.1:" + std::to_string(hub.port) + "]的SSL网络连接成功,等待注册结果.....", kWait));
    EXPECT_TRUE(s.WaitForLog("服务器证书[/C=CN/O=mirvo tests/CN=127.0.0.1]", kWait));

    // The window asked for the online states once connected; the hub's list comes
    // in parts of two and reaches the window whole.
    ASSERT_TRUE(s.Window().WaitForCount(UM_PEER_STATES, 1, kWait));
    auto states = s.Window().Messages(UM_PEER_STATES)[0];
    auto* entries = states.Payload<std::vector<StationEntry>>();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_STREQ((*entries)[0].UserID, "B2");
    EXPECT_EQ((*entries)[0].State, 1);
    EXPECT_EQ(std::string((*entries)[1].UserName), Gbk("三号站"));
    EXPECT_EQ((*entries)[2].State, 1);

    // A station list the hub sends of its own accord lands in user.dat; it is
    // framed by the data thread now that the station is registered.
    auto session = hub.server.WaitForSession(kWait);
    ASSERT_TRUE(session);
    hub.control->SendStationList(*session, 1);
    ASSERT_TRUE(WaitUntil([&] { return s.Engine().LoadUserInfo().size() == 3; }, kWait));
    HubControl::SendHubText(*session, Gbk("主站通知：今日维护"));
    EXPECT_TRUE(s.WaitForLog("主站通知：今日维护", kWait));
}

TEST_F(StationTest, KeepsTheLinkAliveAfter15IdleSecondsAndGivesItUpAfter60Silent) {
    platform::DriveTickCount(5000000);
    Hub hub(hubCert, {{"B2", "b2", true}});
    Station& s = StartStation(Options({hub.port}));
    s.Connect();
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    ASSERT_TRUE(s.Window().WaitForCount(UM_PEER_STATES, 1, kWait));   // the last exchange
    ASSERT_TRUE(WaitUntil([&] { return hub.Count(PKT_IDLE) >= 1; }, kWait)) << "a keep-alive right after connecting";
    const size_t idles = hub.Count(PKT_IDLE);

    platform::AdvanceTickCount(14999);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hub.Count(PKT_IDLE), idles) << "nothing before 15 s without sending";
    platform::AdvanceTickCount(1);
    ASSERT_TRUE(WaitUntil([&] { return hub.Count(PKT_IDLE) == idles + 1; }, kWait));
    const auto idle = hub.server.Received().back();
    EXPECT_EQ(idle.header.type, PKT_IDLE);
    EXPECT_EQ(idle.header.flags & PKT_FLAG_LAST, PKT_FLAG_LAST);
    EXPECT_EQ(idle.header.sentLength, 0);
    EXPECT_EQ(s.LinkState(), LINK_NORMAL);

    // The hub has said nothing since the station list: at 60 s the link goes.
    platform::AdvanceTickCount(44000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(s.LinkState(), LINK_NORMAL) << "59 s of silence are borne";
    EXPECT_EQ(s.Window().Count(UM_LINK_CLOSED), 0u);
    platform::AdvanceTickCount(1000);
    ASSERT_TRUE(s.Window().WaitForCount(UM_LINK_CLOSED, 1, kWait));
    EXPECT_TRUE(WaitUntil([&] { return s.LinkState() == LINK_FAILED; }, kWait));
    EXPECT_EQ(s.Engine().m_registered, 0);
    EXPECT_FALSE(s.LoggedOn());
    EXPECT_EQ(s.CountLog("主站服务器关闭端口"), 0u) << "a time-out has no close line";
    EXPECT_TRUE(hub.server.WaitForSession(kWait)->WaitClosed(kWait));
}

TEST_F(StationTest, AfterTheHubDropsTheLinkTheNextAddressIsTried) {
    Hub first(hubCert, {{"B2", "b2", true}});
    Hub second(hubCert, {{"B2", "b2", true}});
    Station& s = StartStation(Options({first.port, second.port}));
    s.Connect();
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    // The start address depends on the station id and the time of day.
    Hub* now = first.server.Sessions().empty() ? &second : &first;
    Hub* next = now == &first ? &second : &first;
    ASSERT_EQ(now->server.Sessions().size(), 1u);
    // Both sides quiet first: a hub that closes with the station's bytes unread
    // resets the connection instead.
    ASSERT_TRUE(s.Window().WaitForCount(UM_PEER_STATES, 1, kWait));
    ASSERT_TRUE(WaitUntil([&] { return now->control->UserQueries().size() == 1; }, kWait));

    now->server.Sessions()[0]->Drop(false);   // an orderly close by the hub
    ASSERT_TRUE(s.Window().WaitForCount(UM_LINK_CLOSED, 1, kWait));
    EXPECT_TRUE(s.WaitForLog("主站服务器关闭端口......", kWait));
    EXPECT_TRUE(WaitUntil([&] { return s.LinkState() == LINK_FAILED && !s.LoggedOn(); }, kWait));
    EXPECT_EQ(s.Engine().m_registered, 0);
    EXPECT_NE(s.Link().lastFailTick, 0u);

    s.Connect();   // as the main window's timer reconnects
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    ASSERT_EQ(next->server.Sessions().size(), 1u);
    EXPECT_TRUE(s.WaitForLog("连接主站IP[127.0.0.1],端口[" + std::to_string(next->port) + "]", kWait));

    next->server.Sessions()[0]->Drop(true);   // a reset
    ASSERT_TRUE(s.Window().WaitForCount(UM_LINK_CLOSED, 2, kWait));
    EXPECT_TRUE(s.WaitForLog("端口被主站复位......", kWait));
    s.Connect();
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    EXPECT_EQ(now->server.Sessions().size(), 2u) << "round and round";
    EXPECT_EQ(now->control->Connects().size(), 2u);
}

TEST_F(StationTest, AHubWithACertificateFromAnotherCaIsRefused) {
    TestCa otherCa("other CA");
    const testhub::Credential foreign = otherCa.Issue("127.0.0.1", true);
    Hub hub(foreign, {});
    Station& s = StartStation(Options({hub.port}));
    s.Connect();
    ASSERT_TRUE(s.Window().WaitForCount(UM_LINK_RESULT, 1, kWait));
    EXPECT_EQ(s.Window().Messages(UM_LINK_RESULT)[0].wParam, 0u);
    EXPECT_TRUE(s.WaitForLog("服务器证书验证失败：unable to get local issuer certificate", kWait));
    EXPECT_TRUE(s.WaitForLog("服务器证书的签发者是[/C=CN/O=mirvo tests/CN=other CA]", kWait));
    EXPECT_TRUE(s.WaitForLog("服务器证书的有效期是[", kWait));
    EXPECT_TRUE(WaitUntil([&] { return s.LinkState() == LINK_FAILED; }, kWait));
    EXPECT_FALSE(s.LoggedOn());
    EXPECT_TRUE(hub.control->Connects().empty()) << "nothing is sent to a hub that is not trusted";
    EXPECT_NE(s.Link().lastFailTick, 0u);
}

TEST_F(StationTest, TheSocketLoopKeepsRunningAtTheLowestUploadRate) {
    // At 10 bit/s the connect request alone takes 79 s to drain. The keep-alive
    // the socket loop sends right after it must not wait for that, nor must the
    // loop stop reading: the station logs on at once.
    Hub hub(hubCert, {});
    StationOptions options = Options({hub.port});
    options.maxUpSpeed = 10;
    options.answerLinkMessages = false;   // no user query from the window: it would wait
    Station& s = StartStation(options);
    s.Connect();
    ASSERT_TRUE(s.WaitLoggedOn(kWait));
    ASSERT_TRUE(WaitUntil([&] { return hub.Count(PKT_IDLE) >= 1; }, kWait));
    auto session = hub.server.WaitForSession(kWait);
    ASSERT_TRUE(session);
    HubControl::SendHubText(*session, "still reading");
    EXPECT_TRUE(s.WaitForLog("still reading", kWait));
}
