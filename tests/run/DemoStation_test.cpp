// scripts/run's demo: the station folder scripts/demo-station prepares and the hub
// program it starts, logged on to by a station whose program folder is that
// folder, as a newcomer's mirvo does.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "harness/HarnessStation.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "run/DemoStation.h"
#include "support/TestSupport.h"

namespace {

using run_test::kDemoPassword;
constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

using testing_support::ReadFile;
using testing_support::WaitUntil;

// A test hub process that runs (no zombie; the id not taken over by another program).
bool HubRunning(const std::string& pid) {
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    const std::string name = "(testhub_server) ";
    const size_t at = stat.find(name);
    if (at == std::string::npos || stat.size() <= at + name.size()) return false;
    const char state = stat[at + name.size()];
    return state != 'Z' && state != 'X';
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

size_t CountLines(const std::string& path, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : testing_support::ReadLines(path)) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The demo station in a temporary folder; every hub it started is stopped at the
// end of the test, however it ends.
class DemoStationTest : public ::testing::Test {
protected:
    ~DemoStationTest() override {
        run_test::StopDemoHub(root);
        for (const auto& pid : hubs)
            if (HubRunning(pid)) kill(std::stoi(pid), SIGKILL);
    }

    int Prepare() {
        const int rc = run_test::PrepareDemo(root);
        hubs.push_back(HubPid());
        return rc;
    }
    std::string HubPid() const { return Trimmed(ReadFile(root + "/hub.pid")); }
    std::string Config() const { return root + "/cfg/config.ini"; }

    harness::StationOptions Options(const std::string& password) const {
        harness::StationOptions options;
        options.programDir = root + "/prog";   // the id, the hub and the CA come from the folder
        options.systemPassword = password;
        return options;
    }

    testing_support::TempDir dir;
    const std::string root = dir / "run";
    std::vector<std::string> hubs;   // the process ids of the hubs started
};

TEST_F(DemoStationTest, LogsOnWithTheDemoPasswordAndSeesItsContactsOnline) {
    ASSERT_EQ(Prepare(), 0);
    EXPECT_TRUE(platform::IsDirectory(root + "/hub-files")) << "the hub keeps the files it delivered beside its log";
    harness::Station station(Options(kDemoPassword));
    ASSERT_TRUE(station.Start()) << station.Error();
    station.Connect();
    ASSERT_TRUE(station.WaitLoggedOn(kWait));

    const CTransferContext& engine = station.Engine();
    EXPECT_EQ(engine.m_config.USERID, "A1");
    EXPECT_EQ(engine.m_config.Port1, std::stoi(ReadFile(root + "/hub.port")));
    ASSERT_EQ(engine.m_config.LinkUsers, (std::vector<std::string>{"B2", "C3"}));
    for (const auto& contact : engine.m_linkUsers) {
        EXPECT_TRUE(platform::IsDirectory(contact.SendPath)) << contact.SendPath;
        EXPECT_TRUE(platform::IsDirectory(contact.RecvPath)) << contact.RecvPath;
        EXPECT_EQ(contact.SendPath.rfind(root + "/mail/", 0), 0u) << "the demo keeps to its folder";
    }

    // After the log-on the window asks who is online: the hub lists the station
    // and its contacts, each online, under the names the contacts have here.
    ASSERT_TRUE(station.Window().WaitForCount(UM_PEER_STATES, 1, kWait));
    auto message = station.Window().Messages(UM_PEER_STATES)[0];
    const auto* entries = message.Payload<std::vector<StationEntry>>();
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> online;
    for (const auto& entry : *entries) {
        if (entry.State == 1) online.push_back(StationEntryId(entry));
        for (const auto& contact : engine.m_linkUsers) {
            if (contact.UserID == StationEntryId(entry)) {
                EXPECT_EQ(platform::DecodeHubFieldLenient(entry.UserName, sizeof entry.UserName), contact.UserName);
            }
        }
    }
    EXPECT_EQ(online, (std::vector<std::string>{"A1", "B2", "C3"}));
    station.Stop();
}

TEST_F(DemoStationTest, ASecondRunStopsTheFirstHubKeepsTheSettingsAndTheHubRefusesAWrongPassword) {
    ASSERT_EQ(Prepare(), 0);
    const std::string first = HubPid();
    ASSERT_TRUE(HubRunning(first));
    {
        std::ofstream(Config(), std::ios::app) << "SaveLogDay=7\n";   // a setting the user changed
    }

    ASSERT_EQ(Prepare(), 0);
    const std::string second = HubPid();
    EXPECT_NE(second, first);
    EXPECT_FALSE(HubRunning(first)) << "the first run's hub is stopped";
    EXPECT_TRUE(HubRunning(second));
    EXPECT_NE(ReadFile(Config()).find("SaveLogDay=7"), std::string::npos);
    EXPECT_EQ(CountLines(Config(), "Port1="), 1u);
    EXPECT_EQ(CountLines(Config(), "[CONFIG]"), 1u);

    // The config names the second hub: it gets the connect request and refuses it.
    harness::Station station(Options("wrong-pass"));
    ASSERT_TRUE(station.Start()) << station.Error();
    station.Connect();
    const std::string log = root + "/hub.log";
    EXPECT_TRUE(WaitUntil([&] { return CountLines(log, "connect from A1: refused") > 0; }, kWait)) << ReadFile(log);
    EXPECT_FALSE(station.LoggedOn());
    station.Stop();

    ASSERT_EQ(run_test::StopDemoHub(root), 0);
    EXPECT_FALSE(HubRunning(second));
    EXPECT_FALSE(platform::PathExists(root + "/hub.pid"));
}

}  // namespace
