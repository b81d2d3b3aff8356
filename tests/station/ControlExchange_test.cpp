// A station (the engine's three threads over a real TLS socket) and the test hub
// carry out the control exchanges on 127.0.0.1: logging on, hub texts and
// parameters, station lists in parts, user queries, the hub's requests for the
// configuration files and a day's log, and the station's keep-files, notice and
// re-download requests. Results are read where the station leaves them: its
// engine, its files, its log and the messages it posts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "station/StationUnderTest.h"
#include "support/TestSupport.h"

using testhub::HubControl;
using testhub::HubStation;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;

namespace {

// Turns UTF-8 text into the hub's encoding for the names and texts the hub sends; a failed
// conversion fails the test and still returns what was produced.
std::string Gbk(const std::string& utf8) {
    std::string hub;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, hub));
    return hub;
}

using testing_support::WaitUntil;
constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

class ControlExchange : public ::testing::Test {
protected:
    // HubControl is created before hub.Start, and the station comes last, with a client context
    // from the same CA that issued the hub's certificate. The flag of each station shows up as its
    // state in peer-state replies: A1 with true gives 1, B2 with false gives 0.
    void SetUp() override {
        g_mainLog.SetFile("mirvo.log");
        ASSERT_TRUE(platform::CreateDirectories(home.Root() + "/cfg"));
        HubControl::Options options;
        options.password = "sys-pass";
        options.stations = {{"A1", Gbk("甲银行"), true}, {"B2", Gbk("乙证券"), false}, {"C3", Gbk("丙基金"), true},
                            {"D4", Gbk("丁信托"), false}, {"E5", Gbk("戊保险"), true}};
        control = std::make_unique<HubControl>(hub, options);
        // A port of 0 means the hub did not start.
        ASSERT_NE(hub.Start(), 0);
        auto tls = ca.NewClientContext();
        station = std::make_unique<StationUnderTest>(StationUnderTest::Options{.programDir = home.ProgramDir()}, tls.get());
    }
    // The station is torn down first, so its threads end while the hub is still running.
    void TearDown() override {
        station.reset();
        hub.Stop();
    }

    // Connects and waits until the hub's reply has registered the station.
    std::shared_ptr<testhub::HubSession> LogOn() {
        // Problems are reported through EXPECT, so a failed wait returns a null session for the
        // caller to assert on.
        station->link.ConnectToHub(hub.Port());
        auto session = hub.WaitForSession(kWait);
        EXPECT_NE(session, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return station->engine.m_loggedOn.Get() == 1; }));
        return session;
    }
    // Rereads the whole log on every call; WaitForLog repeats this until a line matches or
    // WaitUntil gives up.
    bool LogHas(const std::string& text) {
        for (const auto& line : ReadLines(g_mainLog.Path()))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool WaitForLog(const std::string& text) { return WaitUntil([&] { return LogHas(text); }); }

    testing_support::ProgramHome home;
    testing_support::RecordingTarget frame{true};
    testhub::TestCa ca;
    // Members are built in declaration order: ca issues server before hub is given a pointer to
    // it.
    testhub::Credential server = ca.Issue("127.0.0.1", true);
    testhub::TestHub hub{testhub::HubOptions{.server = &server}};
    std::unique_ptr<HubControl> control;
    std::unique_ptr<StationUnderTest> station;
};

// The hub decodes the connect packet: 99 bytes, version 20111103, id A1 and the password from the
// options. The link moves from LINK_IDLE to LINK_NORMAL.
TEST_F(ControlExchange, ConnectRequestIsAnsweredAndRegistersTheStation) {
    EXPECT_EQ(station->link.GetLinkState(), LINK_IDLE);
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    const auto connects = control->Connects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].size, 99u);
    EXPECT_EQ(connects[0].version, 20111103u);
    EXPECT_EQ(connects[0].userId, "A1");
    EXPECT_EQ(connects[0].password, "sys-pass");
    EXPECT_TRUE(connects[0].zeroTail);
    EXPECT_EQ(station->engine.m_registered.load(), 1);
    EXPECT_EQ(station->link.GetLinkState(), LINK_NORMAL);
    EXPECT_TRUE(frame.WaitFor(UM_LINK_RESULT, kWait));
    EXPECT_TRUE(LogHas("版本日期20111103"));
    EXPECT_TRUE(LogHas("收到连接应答报报文!"));
}

// The hub records the connect but does not reply. The 100 ms pause lets any reply arrive before
// the test checks that nothing was registered.
TEST_F(ControlExchange, WrongPasswordGetsNoReply) {
    strcpy(station->engine.m_systemPassword, "wrong");
    station->link.ConnectToHub(hub.Port());
    ASSERT_TRUE(control->WaitFor([&] { return control->Connects().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(station->engine.m_registered.load(), 0);
    EXPECT_EQ(station->engine.m_loggedOn.Get(), 0);
}

// The texts carry printf-style markers that must reach the log unchanged. MaxIPUpSpeed is sent as
// 5, yet the engine and the log show 10. KeepFileDateX 1 sets m_keepFiles.
TEST_F(ControlExchange, HubTextsAndParametersReachTheEngine) {
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    HubControl::SendHubText(*session, Gbk("主站今晚22:00维护 %s%n"));
    HubControl::SendHubTextWithStatus(*session, Gbk("文件被拒收"));
    HubControl::SendHubParam(*session, "MaxIPUpSpeed", "5");
    HubControl::SendHubParam(*session, "MaxRelation", "300");
    HubControl::SendHubParam(*session, "KeepFileDate", "20240105");
    HubControl::SendHubParam(*session, "KeepFileDateX", "1");
    ASSERT_TRUE(WaitForLog("CfgKeepFileDate [20240105]"));
    EXPECT_TRUE(LogHas("[主站提示] 主站今晚22:00维护 %s%n"));
    EXPECT_TRUE(LogHas("[主站提示] 文件被拒收"));
    EXPECT_TRUE(LogHas("MAXIPUpSpeed [10]"));
    EXPECT_EQ(station->engine.MaxIPUpSpeed.load(), 10);
    EXPECT_EQ(station->engine.MaxRelation.load(), 300);
    EXPECT_EQ(station->engine.KeepFileDate.load(), 20240105);
    EXPECT_EQ(station->engine.m_keepFiles.load(), 1);
    // Hub texts reach the log pane as well.
    bool shown = false;
    // Take drains the recorded messages, so only this test's messages are searched.
    for (auto& m : frame.Take())
        if (m.message == UM_LOG_LINE && m.Payload<LogLine>()->text == "文件被拒收") shown = true;
    EXPECT_TRUE(shown);
}

// The list is read only once UserDat exists; list[4] is the fifth station and list[1] has its name
// converted back to UTF-8.
TEST_F(ControlExchange, UserQueriesAreAnsweredWithListsInParts) {
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(station->engine.SendUserQuery(kStationKindList), 0);
    ASSERT_TRUE(WaitUntil([&] { return platform::PathExists(station->engine.Layout().UserDat()); }));
    const auto list = station->engine.LoadUserInfo();
    ASSERT_EQ(list.size(), 5u);   // three parts: 2, 2 and 1 entries
    EXPECT_EQ(StationEntryId(list[4]), "E5");
    EXPECT_EQ(StationEntryName(list[1]), "乙证券");

    ASSERT_EQ(station->engine.SendUserQuery(kStationKindPeerStates), 0);
    ASSERT_TRUE(frame.WaitFor(UM_PEER_STATES, kWait));
    for (auto& m : frame.Take()) {
        if (m.message != UM_PEER_STATES) continue;
        auto* states = m.Payload<std::vector<StationEntry>>();
        ASSERT_NE(states, nullptr);
        ASSERT_EQ(m.lParam, 5);
        EXPECT_EQ((*states)[0].State, 1);
        EXPECT_EQ((*states)[1].State, 0);
    }
    // The hub saw both queries in order, as kinds 1 and 2.
    EXPECT_EQ(control->UserQueries(), (std::vector<uint8_t>{1, 2}));
}

// Request 3 with date 0 asks for the three cfg files, and request 4 asks for that day's log,
// mirvo<date>.log. Each copy in HUB gets a matching .ok file. The log for 20240106 does not exist,
// and its log line is what the test waits for.
TEST_F(ControlExchange, ConfigurationRequestsFillTheHubFolder) {
    const std::string cfg = home.Root() + "/cfg", hubDir = home.Root() + "/HUB";
    WriteFile(cfg + "/config.ini", "[CONFIG]\nUSERID=A1\n");
    WriteFile(cfg + "/detail.ini", "[A1]\n");
    WriteFile(cfg + "/advn.ini", "[ADVN]\n");
    WriteFile(home.LogDir() + "/mirvo20240105.log", "2024-01-05 09:00:00 : [信息] started\n");
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    HubControl::SendConfigRequest(*session, 3, 0);
    HubControl::SendConfigRequest(*session, 4, 20240105);
    HubControl::SendConfigRequest(*session, 4, 20240106);
    ASSERT_TRUE(WaitForLog("no exist!"));
    for (const char* name : {"config.ini", "detail.ini", "advn.ini", "mirvo20240105.log"}) {
        EXPECT_TRUE(platform::PathExists(hubDir + "/" + name + ".ok")) << name;
    }
    EXPECT_EQ(ReadFile(hubDir + "/detail.ini"), "[A1]\n");
    EXPECT_EQ(ReadFile(hubDir + "/mirvo20240105.log"), "2024-01-05 09:00:00 : [信息] started\n");
    EXPECT_FALSE(platform::PathExists(hubDir + "/mirvo20240106.log"));
    EXPECT_TRUE(LogHas("Log File [" + home.LogDir() + "/mirvo20240106.log] no exist!"));
}

// The re-download request is sent last and is the one awaited. The keep-file date arrives as a
// 4096-byte parameter packet, the notice path with its slashes turned into backslashes, and the
// re-download request as 80 bytes.
TEST_F(ControlExchange, StationRequestsReachTheHub) {
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    station->engine.m_keepFiles = 1;
    station->engine.KeepFileDate = 20240105;
    EXPECT_EQ(station->engine.SendKeepFileDate(), 0);
    EXPECT_TRUE(station->engine.SendNoticeConfirm("/srv/HUB/notice.txt"));
    station->engine.m_reDownloadUser = "B2";
    station->engine.m_reDownloadDate = 20240104;
    EXPECT_EQ(station->engine.SendReDownloadRequest(), 0);
    ASSERT_TRUE(control->WaitFor([&] { return control->ReDownloads().size() == 1; }));

    const auto params = control->HubParams();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].size, 4096u);
    EXPECT_EQ(params[0].name, "KeepFileDate");
    EXPECT_EQ(params[0].value, "20240105");
    EXPECT_EQ(control->NoticeConfirms(), std::vector<std::string>{"\\srv\\HUB\\notice.txt"});
    const auto r = control->ReDownloads()[0];
    EXPECT_EQ(r.size, 80u);
    EXPECT_EQ(r.userId, "B2");
    EXPECT_EQ(r.date, 20240104);
    EXPECT_TRUE(LogHas("向主站发送通知确认信息成功,通知文件[/srv/HUB/notice.txt]"));
}

// The hub side closes the link. The station posts UM_LINK_CLOSED and clears m_registered, and the
// link state must have left LINK_NORMAL.
TEST_F(ControlExchange, DroppedLinkClearsTheRegistration) {
    auto session = LogOn();
    ASSERT_NE(session, nullptr);
    session->Drop();
    ASSERT_TRUE(frame.WaitFor(UM_LINK_CLOSED, kWait));
    EXPECT_EQ(station->engine.m_registered.load(), 0);
    EXPECT_NE(station->link.GetLinkState(), LINK_NORMAL);
}

}  // namespace
