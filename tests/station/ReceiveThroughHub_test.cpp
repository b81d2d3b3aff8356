// A receiving station (the engine's threads over a real TLS link) takes files the
// test hub holds for it: the hub offers, the station requests, the hub sends the
// blocks and hears the station's status. Faults come from the hub's side: a link
// dropped part-way through a file, a changed byte, a sender the station does not
// know, names that would leave the receive folder, and a day change while files
// are in flight.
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

#include "engine/FileTask.h"
#include "engine/Logger.h"
#include "engine/RecvPath.h"
#include "engine/TaskArray.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/WorkerThreads.h"
#include "engine/compress/CompressQueue.h"
#include "engine/compress/FileCompressor.h"
#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "station/StationLink.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testhub::HubTask;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

constexpr uint32_t kFileTime = 1700000000;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

std::string Gbk(const std::string& utf8) {
    std::string hub;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, hub));
    return hub;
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

// The receiving station: an engine with its three threads and a TLS link.
class Station {
public:
    Station(const std::string& root, SSL_CTX* tls) : link(engine) {
        engine.SetClock(&ShiftedNow);
        engine.SetProgramDir(root + "/prog");
        engine.m_config.USERID = "B2";
        strcpy(engine.m_systemPassword, "sys-pass");
        engine.MaxIPUpSpeed = 1 << 30;
        CLinkUserInfo user;
        user.UserID = "A1";
        user.UserName = "甲银行";
        user.RecvPath = root + "/in/<USERID>/<YYYYMMDD>";
        engine.m_linkUsers = {user};
        engine.m_linkUserMap["A1"] = &engine.m_linkUsers[0];
        EXPECT_EQ(engine.InitSystemVariables(), 0);
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) db->SetClock(&ShiftedNow);
        EXPECT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        EXPECT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
        link.SetContext(tls);
        threads.push_back(std::make_unique<MessageProcessThread>(&engine));
        threads.push_back(std::make_unique<DataProcessThread>(&engine));
        threads.push_back(std::make_unique<SendDataThread>(&engine));
        for (auto& t : threads) EXPECT_EQ(t->Start(), 0);
        EXPECT_TRUE(link.Start());
    }
    ~Station() {
        engine.m_running.Set(0);
        engine.m_hDataProcessExitEvent->Set();
        engine.m_hDataProcessExitEventAns->Wait(10000);
        link.Close(true, 0);
        link.Shutdown();
        for (auto& t : threads) t->Join();
        engine.ShutdownCompressWorkers();
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) db->SetClock(&CTransferContext::SystemClock);
    }

    // What the frame does before every connect: the file queues emptied and the
    // interrupted tasks set back to waiting.
    void Connect(uint16_t port) {
        engine.m_recvQueue.ClearAll();
        g_recvTasks.ResetTaskStates();
        link.ConnectToHub(port);
    }

    CTransferContext engine;
    StationLink link;
    std::vector<std::unique_ptr<ThreadBase>> threads;
};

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
        station = std::make_unique<Station>(home.Root(), tls.get());
        LogOn();
    }
    void TearDown() override {
        station.reset();
        relay.reset();
        hub.Stop();
        CCompressElmt job;
        while (g_compressQueue.GetCount() > 0 && g_compressQueue.GetElmt(0, job) == 0)
            g_compressQueue.Remove(job.m_sInputPath);
        g_shift = 0;
    }

    void LogOn() {
        const int before = LogOns();
        station->Connect(hub.Port());
        ASSERT_TRUE(WaitUntil([&] { return station->engine.m_loggedOn.Get() == 1 && LogOns() > before; }));
    }
    int LogOns() { return static_cast<int>(control->Connects().size()); }

    // A file from A1 that the hub holds for B2.
    HubTask Task(const std::string& name, const Bytes& data, const std::string& subDir = "") {
        return HubTask::Make("A1", "B2", "C:\\out\\" + name, subDir, static_cast<uint32_t>(data.size()), kFileTime,
                             Crc(data), Ymd(ShiftedNow()));
    }
    std::string InFolder() const { return home.Root() + "/in/A1/" + std::to_string(Ymd(ShiftedNow())); }
    bool Delivered(const HubTask& t, int status = 2) { return relay->WaitForStatus("B2", t.srcFilePath, status, 30000); }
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
    std::unique_ptr<Station> station;
};

// Plain files of several sizes, an empty one and a ".bz2" that the station
// decompresses: all arrive byte for byte with the sender's time.
TEST_F(ReceiveThroughHub, FilesArriveByteIdentical) {
    struct Item {
        std::string name;
        Bytes data;
    };
    std::vector<Item> items = {{"empty.txt", {}}, {"small.txt", RandomBytes(100, 1)},
                               {"blocks.bin", RandomBytes(3 * 3607, 2)}, {"big.bin", RandomBytes(6u << 20, 3)}};
    std::vector<HubTask> tasks;
    for (const Item& item : items) {
        tasks.push_back(Task(item.name, item.data, Gbk("月报")));
        relay->Inject(tasks.back(), item.data);
    }
    // The ".bz2": the sender compressed it; the task carries the CRC of the original.
    const std::string text = [] {
        std::string s;
        for (int i = 0; s.size() < 400000; ++i) s += "交易数据 line " + std::to_string(i % 977) + "\n";
        return s;
    }();
    WriteFile(home.Root() + "/orig.txt", text);
    ASSERT_EQ(CompressFile((home.Root() + "/orig.txt").c_str(), (home.Root() + "/orig.txt.bz2").c_str(), nullptr), 0);
    const Bytes bz2 = Load(home.Root() + "/orig.txt.bz2");
    HubTask packed = HubTask::Make("A1", "B2", "C:\\out\\orig.txt.bz2", "", static_cast<uint32_t>(bz2.size()),
                                   kFileTime, Crc(Bytes(text.begin(), text.end())), Ymd(ShiftedNow()), "", 0, 1);
    relay->Inject(packed, bz2);

    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].name);
        ASSERT_TRUE(Delivered(tasks[i]));
        const std::string local = InFolder() + "/月报/" + items[i].name;
        EXPECT_TRUE(Load(local) == items[i].data);
        EXPECT_EQ(GetFileMTime(local), static_cast<time_t>(kFileTime));
        EXPECT_EQ(Stored(tasks[i]).State, TaskDone);
    }
    ASSERT_TRUE(Delivered(packed));
    EXPECT_EQ(ReadFile(InFolder() + "/orig.txt"), text);
    EXPECT_TRUE(Load(InFolder() + "/orig.txt.bz2") == bz2);
    EXPECT_EQ(Stored(packed).State, TaskDone);
}

// The link drops part-way through a file; after the reconnect the station asks
// for the rest from what its partial file holds, and the result is the file sent.
TEST_F(ReceiveThroughHub, DroppedLinkResumesFromThePartialFile) {
    const Bytes data = RandomBytes(5u << 20, 4);
    HubTask t = Task("resume.bin", data);
    relay->DropReceiverAfter(2u << 20);
    relay->Inject(t, data);
    ASSERT_TRUE(WaitUntil([&] { return station->link.GetLinkState() != LINK_NORMAL; }));
    const std::string local = InFolder() + "/resume.bin";

    LogOn();
    ASSERT_TRUE(Delivered(t));
    EXPECT_TRUE(Load(local) == data);
    const auto requests = relay->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().second, 0u);
    EXPECT_GT(requests.back().second, 0u);                 // continued, not restarted
    EXPECT_LT(requests.back().second, data.size());
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
}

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

// The day changes while one file is being received and another waits: both are
// carried into the new day's database and finish there, in the folders of the
// day they were offered.
TEST_F(ReceiveThroughHub, DayChangeWithFilesInFlight) {
    const Bytes first = RandomBytes(3u << 20, 7);
    const Bytes second = RandomBytes(50000, 8);
    HubTask a = Task("inflight.bin", first);
    relay->PauseReceiverAfter(1u << 20);
    relay->Inject(a, first);
    ASSERT_TRUE(relay->WaitFor([&] { return relay->Paused(); }, 20000));
    const std::string folder = InFolder();
    const std::string oldDb = g_recvTasks.GetFileName();
    ASSERT_EQ(Stored(a).State, TaskTransferring);
    // A second file offered (and requested) while the first is held.
    HubTask b = Task("waiting.bin", second);
    station->engine.m_loggedOn.Set(0);   // held waiting: no request until after midnight
    relay->Inject(b, second);
    ASSERT_TRUE(WaitUntil([&] { return Stored(b).FileIndex > 0; }));

    g_shift = 86400;
    station->engine.CheckNewDay();
    ASSERT_TRUE(WaitUntil([&] { return g_recvTasks.GetFileName() != oldDb && station->engine.IsNewDay() == false; }));
    EXPECT_TRUE(frame.WaitFor(UM_REFRESH_LIST, 5000));
    EXPECT_EQ(Stored(a).State, TaskTransferring);   // carried with its state
    EXPECT_EQ(Stored(b).State, TaskWaiting);

    station->engine.m_loggedOn.Set(1);
    relay->Continue();
    ASSERT_TRUE(Delivered(a));
    ASSERT_TRUE(Delivered(b));
    EXPECT_TRUE(Load(folder + "/inflight.bin") == first);
    EXPECT_TRUE(Load(folder + "/waiting.bin") == second);
    EXPECT_EQ(Stored(a).State, TaskDone);
    EXPECT_EQ(Stored(b).State, TaskDone);
    EXPECT_NE(g_recvTasks.GetFileName(), oldDb);
    EXPECT_TRUE(platform::PathExists(oldDb));   // the old day's file stays
}

}  // namespace
