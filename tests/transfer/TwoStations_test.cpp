// Files from station A1 to station B2 through the test hub, which relays: A1 (the
// program harness_station) finds them in its send folders and uploads them; the
// hub offers each to B2 (this process's harness station), which requests, writes,
// checks and reports; B2's word goes back to A1. Faults: B2's link dropped in the
// middle of a file, a byte changed by the hub, a sender B2 does not know, and a
// day change at B2 while files are on their way. A file B2 received and restarts
// comes again from the hub, which keeps what it delivered.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "transfer/TransferFixture.h"

using testing_support::ReadFile;
using harness_test::BusinessTypeConfig;
using harness_test::ContactConfig;
using harness_test::StationProgram;

namespace {

using testing_support::WaitUntil;
using transfer_test::kWait;
using transfer_test::RandomBytes;

std::string TextBytes(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "交易数据 " + std::to_string(i % 1009) + " settle\n";
    s.resize(n);
    return s;
}

// B2's clock: the real time, moved on command.
std::atomic<time_t> g_shift{0};
time_t ShiftedNow() { return time(nullptr) + g_shift; }

// The first second of the local day after the one t falls in.
time_t NextMidnight(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    local.tm_mday += 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

int Ymd(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

class TwoStations : public transfer_test::TransferFixture {
protected:
    void SetUp() override {
        g_shift = 0;
        StartHub();
        for (const char* d : {"a/out", "a/zip"}) ASSERT_TRUE(platform::CreateDirectories(m_root / d));
        // A1 sends to B2 from its contact folder, and compressed from a business
        // type's folder; B2 knows A1 and the business type.
        harness_test::WriteStationConfig(AProg(), "A1", {{"B2", m_root / "a/out", m_root / "a/in", 0}},
                                          {{"压缩", m_root / "a/zip", m_root / "a/zin", "B2", 1}});
        ConfigureB({{"A1", "", m_root / "b/in/<USERID>/<YYYYMMDD>", 0}});
    }

    void TearDown() override {
        if (m_a) QuitA();
        m_a.reset();
        if (m_b) m_b->Stop();
        m_b.reset();
        SetStationClock(&CTransferContext::SystemClock);
        StopHub();
        g_shift = 0;
    }

    void ConfigureB(const std::vector<ContactConfig>& contacts) {
        harness_test::WriteStationConfig(BProg(), "B2", contacts,
                                          {{"压缩", "", m_root / "b/zip", "A1", 0}});
    }

    // B2 in this process, logged on.
    void StartB() {
        // B2's clock is in place before its threads and task databases read it.
        SetStationClock(&ShiftedNow);
        StartInProcess(m_b, BProg());
    }

    // A1 as a program of its own, logged on: its scan takes what lies in its folders.
    void StartA() { StartProgram(m_a, AProg()); }

    // A1 stops cleanly: a crash or a sanitizer's report in its process is a failure here.
    void QuitA() { EXPECT_EQ(m_a->Quit(), 0) << "A1's exit code"; }

    bool Said(const std::string& station, const std::string& wirePath, int status) {
        return m_relay->WaitForStatus(station, wirePath, status, kWait);
    }

    std::string BIn() const { return m_root / ("b/in/A1/" + std::to_string(Ymd(ShiftedNow()))); }

    static FileTaskRecord Received(const std::string& localPath) {
        for (int i = 0; i < g_recvTasks.GetSize(); ++i) {
            FileTaskRecord r;
            if (g_recvTasks.GetAt(i, r) == 0 && r.GetLocalPath() == localPath) return r;
        }
        FileTaskRecord none;
        none.FileIndex = -1;
        return none;
    }

    // A file A1 sends from one of its folders.
    struct Sent {
        std::string folder;   // "a/out", or "a/zip" to go compressed
        std::string name;
        std::string data;
        bool Packed() const { return folder == "a/zip"; }
    };
    std::string Wire(const Sent& f) { return WirePath(f.folder, f.Packed() ? f.name + ".bz2" : f.name); }
    // Where B2 keeps it: its file, and the task's name for it (the ".bz2").
    std::string Plain(const Sent& f) const { return f.Packed() ? m_root / ("b/zip/" + f.name) : BIn() + "/" + f.name; }
    std::string Local(const Sent& f) const { return f.Packed() ? Plain(f) + ".bz2" : Plain(f); }

    // B2's offsets of the requests it made, all files together.
    std::vector<uint32_t> RequestsOfB() {
        std::vector<uint32_t> offsets;
        for (const auto& [station, offset] : m_relay->Requests())
            if (station == "B2") offsets.push_back(offset);
        return offsets;
    }

    // B2's user restarts the received file f; nothing else is on its way.
    void ExpectReceivedAgainOnRestart(const Sent& f) {
        SCOPED_TRACE(f.name);
        const FileTaskRecord received = Received(Local(f));
        ASSERT_EQ(received.State, TaskDone);
        const size_t requests = RequestsOfB().size();
        UserTaskCommands(MailboxInbox, {received.FileIndex}, [](int) { return ""; }).Restart();
        EXPECT_TRUE(platform::IsRegularFile(Plain(f))) << "the old copy goes only when the new one replaces it";
        ASSERT_TRUE(m_relay->WaitFor([&] { return StatusesFromB(Wire(f)) == std::vector<int>({2, 1, 2}); }, kWait))
            << testing::PrintToString(StatusesFromB(Wire(f)));
        ASSERT_TRUE(WaitUntil([&] { return Received(Local(f)).State == TaskDone; }, kWait));
        EXPECT_TRUE(ReadFile(Plain(f)) == f.data);
        const std::vector<uint32_t> offsets = RequestsOfB();
        ASSERT_EQ(offsets.size(), requests + 1) << "not fetched again";
        EXPECT_EQ(offsets.back(), 0u) << "fetched whole";
    }

    // What B2 told the hub of a file, in order.
    std::vector<int> StatusesFromB(const std::string& wirePath) {
        std::vector<int> out;
        for (const auto& s : m_relay->Statuses())
            if (s.from == "B2" && s.srcFilePath == wirePath) out.push_back(s.status);
        return out;
    }

    std::unique_ptr<harness::Station> m_b;
    std::unique_ptr<StationProgram> m_a;
};

// An empty file, a small one, one of several megabytes and one that A1 sends as
// ".bz2": each reaches B2 byte for byte with the sender's time, B2 reports it
// delivered and A1 closes its task.
TEST_F(TwoStations, FilesOfEveryKindArriveByteIdentical) {
    const std::string big = RandomBytes(6u << 20, 1);
    const std::string text = TextBytes(300000);
    Drop("a/out", "empty.txt", "");
    Drop("a/out", "报表.txt", "small report");
    Drop("a/out", "big.bin", big);
    Drop("a/zip", "text.txt", text);
    StartB();
    StartA();

    struct Expect {
        std::string wire;
        std::string source;
        std::string local;
        std::string content;
    };
    const std::vector<Expect> expected = {
        {WirePath("a/out", "empty.txt"), m_root / "a/out/empty.txt", BIn() + "/empty.txt", ""},
        {WirePath("a/out", "报表.txt"), m_root / "a/out/报表.txt", BIn() + "/报表.txt", "small report"},
        {WirePath("a/out", "big.bin"), m_root / "a/out/big.bin", BIn() + "/big.bin", big},
        {WirePath("a/zip", "text.txt.bz2"), m_root / "a/zip/text.txt", m_root / "b/zip/text.txt", text},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.local);
        ASSERT_TRUE(Said("B2", e.wire, 2));
        ASSERT_TRUE(Said("A1", e.wire, 3));   // A1's answer to "delivered"
        EXPECT_TRUE(ReadFile(e.local) == e.content);
        EXPECT_EQ(GetFileMTime(e.local), GetFileMTime(e.source)) << "the sender's time";
    }
    EXPECT_EQ(Received(BIn() + "/big.bin").State, TaskDone);
    EXPECT_TRUE(platform::IsRegularFile(m_root / "b/zip/text.txt.bz2"));
}

// B2's link goes in the middle of a file. After the reconnect B2 asks for the rest
// from what its partial file holds, and the file it ends with is the one sent.
TEST_F(TwoStations, DroppedLinkResumesFromThePartialFile) {
    const std::string data = RandomBytes(8u << 20, 2);
    Drop("a/out", "resume.bin", data);
    StartB();
    m_relay->DropReceiverAfter(3u << 20);
    StartA();
    ASSERT_TRUE(m_b->Window().WaitForCount(UM_LINK_CLOSED, 1, kWait));
    const std::string local = BIn() + "/resume.bin";
    m_b->Connect();
    ASSERT_TRUE(m_b->WaitLoggedOn(kWait));
    const std::string wire = WirePath("a/out", "resume.bin");
    ASSERT_TRUE(Said("B2", wire, 2));
    EXPECT_TRUE(ReadFile(local) == data);
    std::vector<uint32_t> offsets;
    for (const auto& [station, offset] : m_relay->Requests())
        if (station == "B2") offsets.push_back(offset);
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_EQ(offsets.front(), 0u);
    EXPECT_GT(offsets.back(), 0u) << "continued from the partial file, not from the start";
    EXPECT_LT(offsets.back(), data.size());
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
    EXPECT_TRUE(Said("A1", wire, 3));
    // What the old link still brought is no refusal: B2 has no word for the file
    // but the delivery.
    for (const testhub::StatusSeen& s : m_relay->Statuses()) {
        if (s.from == "B2" && s.srcFilePath == wire) {
            EXPECT_EQ(s.status, 2);
        }
    }
}

// A byte changed on the way fails B2's CRC32 check: nothing is published, B2
// reports 5 and A1 ends its task. A sender B2 does not know is refused with 8.
TEST_F(TwoStations, FailuresAreReportedBackToTheSender) {
    Drop("a/out", "checked.bin", RandomBytes(300000, 3));
    StartB();
    m_relay->CorruptNextFile();
    StartA();
    const std::string wire = WirePath("a/out", "checked.bin");
    ASSERT_TRUE(Said("B2", wire, 5));
    ASSERT_TRUE(Said("A1", wire, 4));   // A1's answer to a failure
    EXPECT_FALSE(platform::PathExists(BIn() + "/checked.bin"));
    EXPECT_EQ(Received(BIn() + "/checked.bin").State, TaskError);

    // Both restart, B2 knowing another contact only: A1's next file is refused.
    QuitA();
    m_b->Stop();
    m_b.reset();
    ConfigureB({{"C3", "", m_root / "b/in/<USERID>", 0}});
    StartB();
    Drop("a/out", "refused.bin", "x");
    StartA();
    const std::string refused = WirePath("a/out", "refused.bin");
    ASSERT_TRUE(Said("B2", refused, 8));
    ASSERT_TRUE(Said("A1", refused, 4));
    EXPECT_FALSE(platform::PathExists(BIn() + "/refused.bin"));
    EXPECT_LT(Received(BIn() + "/refused.bin").FileIndex, 0) << "no task for a refused offer";
}

// B2's user restarts a file it received (the inbox's 重新开始): B2 asks with 1 to
// be offered it again, and the hub, which keeps the files it delivered, offers it
// at once; B2 fetches it whole, however soon the offer comes, and ends with the
// file sent, done again, its old copy kept until the new one replaced it. A
// small file (the hub's offer follows the 1 at once), a large one, and one sent
// compressed, each read back from the hub's kept files.
TEST_F(TwoStations, ReceivedFileRestartedComesAgainFromTheHub) {
    const std::vector<Sent> files = {
        {"a/out", "small.bin", RandomBytes(4096, 6)},
        {"a/out", "large.bin", RandomBytes(3u << 20, 7)},
        {"a/zip", "packed.txt", TextBytes(200000)},
    };
    for (const Sent& f : files) Drop(f.folder, f.name, f.data);
    StartB();
    StartA();
    for (const Sent& f : files) {
        ASSERT_TRUE(Said("B2", Wire(f), 2));
        ASSERT_TRUE(Said("A1", Wire(f), 3));
        ASSERT_TRUE(m_relay->WaitFor([&] { return !m_relay->Holds(Wire(f)); }, kWait)) << "kept on disk";
    }
    for (const Sent& f : files) ExpectReceivedAgainOnRestart(f);
}

// The same while the hub still holds the file in memory: A1 never heard the
// delivery, so the hub has not moved the file to its kept files yet.
TEST_F(TwoStations, ReceivedFileRestartedComesAgainWhileTheHubStillHoldsIt) {
    const Sent f{"a/out", "held.bin", RandomBytes(4096, 8)};
    Drop(f.folder, f.name, f.data);
    m_relay->LoseNextSenderStatus(false);
    StartB();
    StartA();
    ASSERT_TRUE(Said("B2", Wire(f), 2));
    ASSERT_TRUE(m_relay->Holds(Wire(f)));
    ExpectReceivedAgainOnRestart(f);
}

// The day changes at B2 while one file is half received and another waits for its
// request: both are carried into the new day's database and finish there, in the
// folders of the day they were offered. B2's clock starts two minutes before
// midnight and later steps to just after it: a clock that jumped a whole day would
// make the held transfer look silent for a day, and the engine rightly drops those.
TEST_F(TwoStations, DayChangeWithFilesInFlight) {
    const std::string first = RandomBytes(4u << 20, 4);
    const std::string second = RandomBytes(70000, 5);
    // A1 scans its contact folder on every pass, so a file dropped later is sent soon.
    harness_test::WriteStationConfig(AProg(), "A1", {{"B2", m_root / "a/out", m_root / "a/in", 0, 0}});
    Drop("a/out", "inflight.bin", first);
    const time_t midnight = NextMidnight(time(nullptr));
    g_shift = midnight - 120 - time(nullptr);
    StartB();
    m_relay->PauseReceiverAfter(1u << 20);
    StartA();
    ASSERT_TRUE(m_relay->WaitFor([&] { return m_relay->Paused(); }, kWait));
    const std::string folder = BIn();
    ASSERT_EQ(Received(folder + "/inflight.bin").State, TaskTransferring);
    // The second file is dropped only now, so the pause cannot fall on it: it
    // reaches B2 but is not requested before midnight.
    g_context.m_loggedOn.Set(0);
    Drop("a/out", "waiting.bin", second);
    ASSERT_TRUE(WaitUntil([&] { return Received(folder + "/waiting.bin").FileIndex > 0; }, kWait));

    const std::string oldDb = g_recvTasks.GetFileName();
    // Less than the 180 s after which a transfer counts as silent.
    if (ShiftedNow() <= midnight) g_shift += midnight + 1 - ShiftedNow();
    g_context.CheckNewDay();
    ASSERT_TRUE(WaitUntil([&] { return !g_context.IsNewDay(); }, kWait));
    EXPECT_NE(g_recvTasks.GetFileName(), oldDb);
    EXPECT_TRUE(m_b->Window().WaitForCount(UM_REFRESH_LIST, 1, kWait));
    EXPECT_EQ(Received(folder + "/inflight.bin").State, TaskTransferring);
    EXPECT_EQ(Received(folder + "/waiting.bin").State, TaskWaiting);

    g_context.m_loggedOn.Set(1);
    m_relay->Continue();
    ASSERT_TRUE(Said("B2", WirePath("a/out", "inflight.bin"), 2));
    ASSERT_TRUE(Said("B2", WirePath("a/out", "waiting.bin"), 2));
    EXPECT_TRUE(ReadFile(folder + "/inflight.bin") == first);
    EXPECT_TRUE(ReadFile(folder + "/waiting.bin") == second);
    EXPECT_EQ(Received(folder + "/inflight.bin").State, TaskDone);
    EXPECT_EQ(Received(folder + "/waiting.bin").State, TaskDone);
    EXPECT_TRUE(platform::PathExists(oldDb)) << "the old day's database stays";
}

}  // namespace
