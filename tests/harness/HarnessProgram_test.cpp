// Two stations on one hub: the harness station of this process and a second one
// run as the program harness_station, driven through its standard input and
// output. This is how tests that need two stations run them, since the engine's
// objects are the process's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/HarnessStation.h"
#include "harness/StationProgram.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

using Program = harness_test::StationProgram;

// The soft and hard core file size limits of a process, as /proc shows them.
std::string CoreFileLimits(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    const std::string name = "Max core file size";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) != 0) continue;
        std::istringstream fields(line.substr(name.size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft + " " + hard;
    }
    return "";
}

}  // namespace

TEST(HarnessProgramTest, ASecondStationInItsOwnProcessLogsOnBesideThisOne) {
    testing_support::TempDir root;
    testhub::TestCa ca;
    const testhub::Credential hubCert = ca.Issue("127.0.0.1", true);
    testhub::HubOptions hubOptions;
    hubOptions.server = &hubCert;
    testhub::TestHub hub(hubOptions);
    testhub::HubControl::Options controlOptions;
    controlOptions.password = "sys-pass";
    testhub::HubControl control(hub, controlOptions);
    struct StopFirst {
        testhub::TestHub& hub;
        ~StopFirst() { hub.Stop(); }   // the sessions end before their handlers go
    } stopFirst{hub};
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);

    const std::string mine = root / "a/prog", theirs = root / "b/prog";
    for (const auto& dir : {mine, theirs}) {
        ASSERT_TRUE(platform::CreateDirectories(dir));
        ASSERT_TRUE(ca.WriteCert(dir + "/ca.cer"));
    }

    Program other({HARNESS_STATION_PATH, "--program-dir", theirs, "--user-id", "B2", "--hub",
                   "127.0.0.1:" + std::to_string(port)},
                  {"MIRVO_SYSTEM_PASSWORD=sys-pass"});
    ASSERT_TRUE(other.Running());
    ASSERT_TRUE(other.WaitForLine("started"));
    EXPECT_EQ(CoreFileLimits(other.Pid()), "0 0") << "the program switched core dumps off";

    harness::StationOptions options;
    options.programDir = mine;
    options.userId = "A1";
    options.systemPassword = "sys-pass";
    options.hubs.push_back({"127.0.0.1", port});
    harness::Station station(options);
    ASSERT_TRUE(station.Start()) << station.Error();
    harness::Station second(options);
    EXPECT_FALSE(second.Start()) << "one station a process";

    station.Connect();
    EXPECT_TRUE(other.Send("connect"));
    ASSERT_TRUE(station.WaitLoggedOn(kWait));
    ASSERT_TRUE(other.WaitForLine("logged-on"));
    EXPECT_TRUE(other.Send("state"));
    ASSERT_TRUE(other.WaitForLine("state 1"));
    EXPECT_TRUE(std::find(other.lines.begin(), other.lines.end(), "link-result 1") != other.lines.end());

    std::vector<std::string> ids;
    for (const auto& c : control.Connects()) ids.push_back(c.userId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_TRUE(platform::PathExists(root / "b/log")) << "the program's logs beside its own folder";

    EXPECT_TRUE(other.Send("quit"));
    EXPECT_TRUE(other.WaitForLine("stopped"));
    EXPECT_EQ(other.Wait(), 0);
    station.Stop();
}
