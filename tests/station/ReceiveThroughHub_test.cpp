// A receiving station (the engine's threads over a real TLS link) takes what the
// test hub itself puts before it: offers the hub makes up, as no sending station
// would, with names that would leave the receive folder or from senders the
// station does not know, and a file offered again after it failed its check. The
// ordinary road from one station to another is tests/transfer's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"
#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "station/StationUnderTest.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testhub::HubTask;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

constexpr uint32_t kFileTime = 1700000000;

using testing_support::WaitUntil;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

uint32_t Crc(const Bytes& b) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(b.size())));
}

Bytes Load(const std::string& path) {
    const std::string s = ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// The engine's clock: the real time, moved by whole days on command.
std::atomic<time_t> g_shift{0};
time_t ShiftedNow() { return time(nullptr) + g_shift; }

int Ymd(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

class ReceiveThroughHub : public ::testing::Test {
protected:
    void SetUp() override {
        g_mainLog.SetFile("mirvo.log");
        g_shift = 0;
        testhub::HubControl::Options options;
        options.password = "sys-pass";
        control = std::make_unique<testhub::HubControl>(hub, options);
        relay = std::make_unique<testhub::HubRelay>(hub, *control, testhub::HubRelay::Options{});
        ASSERT_NE(hub.Start(), 0);
        tls = ca.NewClientContext();
        CLinkUserInfo sender;
        sender.UserID = "A1";
        sender.UserName = "甲银行";
        sender.RecvPath = home.Root() + "/in/<USERID>/<YYYYMMDD>";
        station = std::make_unique<StationUnderTest>(StationUnderTest::Options{.programDir = home.ProgramDir(),
                                                                               .userId = "B2",
                                                                               .clock = &ShiftedNow,
                                                                               .openTaskDatabases = true,
                                                                               .contacts = {sender}},
                                                     tls.get());
        LogOn();
    }
    void TearDown() override {
        station.reset();
        hub.Stop();   // the sessions end before the relay's handlers go
        relay.reset();
        CCompressElmt job;
        while (g_compressQueue.GetCount() > 0 && g_compressQueue.GetElmt(0, job) == 0)
            g_compressQueue.Remove(job.m_sInputPath);
        g_shift = 0;
    }

    void LogOn() {
        const int before = LogOns();
        station->Connect(hub.Port());
        ASSERT_TRUE(WaitUntil([&] { return station->engine.m_loggedOn.Get() == 1 && LogOns() > before; }, kWait));
    }
    int LogOns() { return static_cast<int>(control->Connects().size()); }

    // A file from A1 that the hub holds for B2.
    HubTask Task(const std::string& name, const Bytes& data, const std::string& subDir = "") {
        return HubTask::Make("A1", "B2", "C:\\out\\" + name, subDir, static_cast<uint32_t>(data.size()), kFileTime,
                             Crc(data), Ymd(ShiftedNow()));
    }
    std::string InFolder() const { return home.Root() + "/in/A1/" + std::to_string(Ymd(ShiftedNow())); }
    bool Delivered(const HubTask& t, int status = 2) { return relay->WaitForStatus("B2", t.srcFilePath, status, kWait); }
    static FileTaskRecord Stored(const HubTask& t) {
        FileTask key;
        std::memcpy(static_cast<void*>(&key), t.key.data(), sizeof key);
        FileTaskRecord r;
        r.FileIndex = -1;
        g_recvTasks.GetTaskByKey(key, r);
        return r;
    }
    bool LogHas(const std::string& text) {
        for (const auto& line : testing_support::ReadLines(g_mainLog.Path()))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    testing_support::ProgramHome home;
    testing_support::RecordingTarget frame{true};
    testhub::TestCa ca;
    testhub::Credential server = ca.Issue("127.0.0.1", true);
    testhub::TestHub hub{testhub::HubOptions{.server = &server, .recordPackets = false}};
    std::unique_ptr<testhub::HubControl> control;
    std::unique_ptr<testhub::HubRelay> relay;
    testhub::SslCtxPtr tls;
    std::unique_ptr<StationUnderTest> station;
};

// A byte changed on the way: the station reports 5 and publishes nothing; the
// next offer of the same task is received afresh and succeeds.
TEST_F(ReceiveThroughHub, CrcMismatchIsReportedAndNothingPublished) {
    const Bytes data = RandomBytes(200000, 5);
    HubTask t = Task("checked.bin", data);
    relay->CorruptNextFile();
    relay->Inject(t, data);
    ASSERT_TRUE(Delivered(t, 5));
    const std::string local = InFolder() + "/checked.bin";
    EXPECT_FALSE(platform::PathExists(local));
    EXPECT_EQ(Stored(t).State, TaskError);

    relay->Inject(t, data);
    ASSERT_TRUE(Delivered(t, 2));
    EXPECT_TRUE(Load(local) == data);
}

// A sender that is no contact, and names that would leave the receive folder, are
// refused with 8; nothing is written outside the folders of the rules.
TEST_F(ReceiveThroughHub, RefusedSenderAndHostileNames) {
    const Bytes data = RandomBytes(10, 6);
    HubTask stranger = HubTask::Make("Z9", "B2", "C:\\out\\s.txt", "", 10, kFileTime, Crc(data), Ymd(ShiftedNow()));
    std::vector<HubTask> hostile = {
        Task("..", data), Task("ok.txt", data, "..\\..\\..\\etc"), Task("ok2.txt", data, "\\etc"),
        Task("ok3.txt", data, "a\\..\\..\\..\\x"),
        HubTask::Make("A1", "B2", "C:\\out\\\x81\x7F", "", 10, kFileTime, Crc(data), Ymd(ShiftedNow()))};
    relay->Inject(stranger, data);
    for (const HubTask& t : hostile) relay->Inject(t, data);
    EXPECT_TRUE(Delivered(stranger, 8));
    for (const HubTask& t : hostile) EXPECT_TRUE(Delivered(t, 8)) << t.srcFilePath;
    EXPECT_EQ(g_recvTasks.GetSize(), 0);
    EXPECT_FALSE(platform::PathExists(home.Root() + "/etc"));
    EXPECT_FALSE(platform::PathExists(home.Root() + "/x"));
    EXPECT_FALSE(platform::PathExists(home.Root() + "/in"));
    EXPECT_TRUE(LogHas("收到联系人[Z9]的文件任务，拒绝接收"));
}

}  // namespace
