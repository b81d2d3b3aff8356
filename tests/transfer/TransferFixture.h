#pragma once
// What the two-station tests share: the test hub relaying between A1 and B2, each
// station's program folder with the hub's CA, and the two ways to run a station,
// in this process (harness::Station) or as the program harness_station. Which
// station runs where, and how each is configured, is the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "harness/HarnessStation.h"
#include "harness/StationProgram.h"
#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

namespace transfer_test {

constexpr int kWait = 60000;   // generous for the sanitizer build

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

class TransferFixture : public ::testing::Test {
protected:
    // The hub, relaying at the highest rate the upload parameter can give, and
    // both program folders holding its CA.
    void StartHub() {
        testhub::HubControl::Options control;
        control.password = "sys-pass";
        m_control = std::make_unique<testhub::HubControl>(m_hub, control);
        testhub::HubRelay::Options relay;
        relay.maxUpSpeed = "2147483647";
        m_relay = std::make_unique<testhub::HubRelay>(m_hub, *m_control, relay);
        m_port = m_hub.Start();
        ASSERT_NE(m_port, 0);
        for (const std::string& dir : {AProg(), BProg()}) {
            ASSERT_TRUE(platform::CreateDirectories(dir));
            ASSERT_TRUE(m_ca.WriteCert(dir + "/ca.cer"));
        }
    }

    // After the stations: the sessions end before the relay's handlers go.
    void StopHub() {
        m_hub.Stop();
        m_relay.reset();
    }

    // A station as a program of its own (extra: more arguments), logged on.
    void StartProgram(std::unique_ptr<harness_test::StationProgram>& station, const std::string& programDir,
                      const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{HARNESS_STATION_PATH, "--program-dir", programDir, "--hub",
                                      "127.0.0.1:" + std::to_string(m_port)};
        args.insert(args.end(), extra.begin(), extra.end());
        station = std::make_unique<harness_test::StationProgram>(
            args, std::vector<std::string>{"MIRVO_SYSTEM_PASSWORD=sys-pass"});
        ASSERT_TRUE(station->Running());
        ASSERT_TRUE(station->WaitForLine("started", kWait));
        station->Send("connect");
        ASSERT_TRUE(station->WaitForLine("logged-on", kWait));
    }

    // A station in this process, logged on.
    void StartInProcess(std::unique_ptr<harness::Station>& station, const std::string& programDir) {
        harness::StationOptions o;
        o.programDir = programDir;
        o.systemPassword = "sys-pass";
        o.hubs.push_back({"127.0.0.1", m_port});
        station = std::make_unique<harness::Station>(o);
        ASSERT_TRUE(station->Start()) << station->Error();
        station->Connect();
        ASSERT_TRUE(station->WaitLoggedOn(kWait));
    }

    // A file to send, flagged for the scan as a program dropping it would.
    void Drop(const std::string& folder, const std::string& name, const std::string& content) {
        const std::string path = m_root / (folder + "/" + name);
        testing_support::WriteFile(path, content);
        testing_support::WriteFile(path + ".ok", "");
    }

    // The wire path A1 announces for a file of one of its folders.
    std::string WirePath(const std::string& folder, const std::string& name) {
        std::string out;
        EXPECT_TRUE(platform::Utf8ToHub(platform::WirePathFromLocal(m_root / (folder + "/" + name)), out));
        return out;
    }

    // The clock this process's station reads, in its engine and both task
    // databases: set before the station starts, and back to the system's after.
    static void SetStationClock(CTransferContext::Clock clock) {
        g_context.SetClock(clock);
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) db->SetClock(clock);
    }

    // This process's send task for a wire path (FileIndex -1: none).
    static FileTaskRecord SendTask(const std::string& wirePath) {
        for (int i = 0; i < g_sendTasks.GetSize(); ++i) {
            FileTaskRecord r;
            if (g_sendTasks.GetAt(i, r) == 0 && std::string(r.FileTask.SrcFilePath) == wirePath) return r;
        }
        FileTaskRecord none;
        none.FileIndex = -1;
        return none;
    }

    std::string AProg() const { return m_root / "a/prog"; }
    std::string BProg() const { return m_root / "b/prog"; }

    testing_support::TempDir m_root;
    testhub::TestCa m_ca;
    testhub::Credential m_cert = m_ca.Issue("127.0.0.1", true);
    testhub::TestHub m_hub{testhub::HubOptions{.server = &m_cert, .recordPackets = false}};
    std::unique_ptr<testhub::HubControl> m_control;
    std::unique_ptr<testhub::HubRelay> m_relay;
    uint16_t m_port = 0;
};

}  // namespace transfer_test
