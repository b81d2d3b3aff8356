// Files leave a station for the test hub on 127.0.0.1 over TLS: dropped in send
// folders (flagged in the interval mode, as they lie in the timed mode, bzip2'd
// first or not), found by the real scan thread, announced, requested, cut into
// blocks and delivered; and the roads that end otherwise: a link dropped mid-file,
// a request from the middle, a hub refusal, a file changed after it was announced.
// Results are read where they are left: the hub's copy of each file, the station's
// task database and its logs.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "hub/HubControl.h"
#include "hub/HubFiles.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "station/StationUnderTest.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testhub::HubFiles;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;

namespace {

// The station's clock starts at noon of today and runs twenty times faster than
// real time: the timed mode's listed times and the one-announcement-a-second rule
// see time pass without the test waiting for it.
time_t g_noon = 0;
std::chrono::steady_clock::time_point g_started;
time_t ShiftedNow() {
    const auto elapsed = std::chrono::steady_clock::now() - g_started;
    return g_noon + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * 20 / 1000;
}
void StartClockAtNoon() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    g_noon = mktime(&local);
    g_started = std::chrono::steady_clock::now();
}
int HhmmNow() {
    time_t now = ShiftedNow();
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_hour * 100 + local.tm_min;
}

using testing_support::WaitUntil;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Bunzip(const Bytes& compressed) {
    std::string out(64 * 1024 * 1024, '\0');
    unsigned int size = static_cast<unsigned int>(out.size());
    Bytes in(compressed);
    if (BZ2_bzBuffToBuffDecompress(out.data(), &size, reinterpret_cast<char*>(in.data()),
                                   static_cast<unsigned int>(in.size()), 0, 0) != BZ_OK)
        return "<not bzip2>";
    out.resize(size);
    return out;
}

// What compressing block i whole would put on the wire as its payload: the task,
// the offset (little-endian), the block's bytes, deflated as compress() does and
// sent so only when smaller.
size_t RuleSize(const Bytes& task, const Bytes& data, size_t i) {
    const size_t offset = i * 3607, n = std::min<size_t>(3607, data.size() - offset);
    Bytes payload(task);
    for (int b = 0; b < 4; ++b) payload.push_back(static_cast<uint8_t>(offset >> (8 * b)));
    payload.insert(payload.end(), data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + n));
    uLongf packed = compressBound(static_cast<uLong>(payload.size()));
    Bytes out(packed);
    EXPECT_EQ(compress(out.data(), &packed, payload.data(), static_cast<uLong>(payload.size())), Z_OK);
    return std::min<size_t>(packed, payload.size());
}

uint32_t CrcOf(const std::string& path) {
    const std::optional<uint32_t> crc = WholeFileCrc(path);
    EXPECT_TRUE(crc) << path;
    return crc.value_or(0);
}

class SendExchange : public ::testing::Test {
protected:
    void SetUp() override {
        StartClockAtNoon();
        g_mainLog.SetFile("mirvo.log");
        g_fileLog.SetFile("file.txt");
        testhub::HubControl::Options options;
        options.password = "sys-pass";
        control = std::make_unique<testhub::HubControl>(hub, options);
        files = std::make_unique<HubFiles>(hub, HubFiles::Options{});
        ASSERT_NE(hub.Start(), 0);
        auto tls = ca.NewClientContext();
        station = std::make_unique<StationUnderTest>(
            StationUnderTest::Options{.programDir = home.ProgramDir(), .clock = &ShiftedNow, .openTaskDatabases = true},
            tls.get());
    }
    void TearDown() override {
        station.reset();
        hub.Stop();
    }

    std::shared_ptr<testhub::HubSession> LogOn(size_t sessionIndex = 0) {
        station->Connect(hub.Port());
        auto session = hub.WaitForSession(5000, sessionIndex);
        EXPECT_NE(session, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return station->engine.m_loggedOn.Get() == 1; }, kWait));
        return session;
    }

    // A contact whose send folder is out/<id>.
    std::string AddContact(const std::string& id, int sendMode, bool compress) {
        CLinkUserInfo u;
        u.UserID = id;
        u.UserName = id;
        u.SendPath = home.Root() + "/out/" + id;
        u.SendMode = sendMode;
        u.SendScanFreq = 1;
        u.Compress = compress ? 1 : 0;
        u.TimerSendTimes = {HhmmNow()};
        u.LastTimerScan = ShiftedNow() - 120;   // the listed time lies after the last timed scan
        EXPECT_TRUE(platform::CreateDirectories(u.SendPath));
        station->engine.m_linkUsers.push_back(u);
        return u.SendPath;
    }

    // A task the station's database holds for a source path (the ".bz2" once
    // compressed), or none.
    static std::optional<FileTaskRecord> TaskOf(const std::string& path) {
        for (int i = 0; i < g_sendTasks.GetSize(); ++i) {
            FileTaskRecord r;
            if (g_sendTasks.GetAt(i, r) != 0) continue;
            std::string p = r.FileTask.GetSrcFilePath();
            if (p == path || p == path + ".bz2") return r;
        }
        return std::nullopt;
    }
    static bool Done(const std::string& path) {
        auto t = TaskOf(path);
        return t && t->State == TaskDone;
    }
    static int StateOf(const std::string& path) {
        auto t = TaskOf(path);
        return t ? t->State : -1;
    }
    // A task added straight to the database, as the manual-send dialog does.
    std::string Manual(const std::string& name, const std::string& data) {
        const std::string path = home.Root() + "/manual/" + name;
        platform::CreateDirectories(home.Root() + "/manual");
        WriteFile(path, data);
        FileTaskRecord r;
        r.Direction = TaskDirSend;
        EXPECT_TRUE(r.FileTask.SetSrcId("A1"));
        EXPECT_TRUE(r.FileTask.SetDestId("B2"));
        EXPECT_TRUE(r.FileTask.SetSrcFilePath(path));
        r.FileTask.Length = r.FileTask.FileSize = static_cast<uint32_t>(data.size());
        r.FileTask.time = static_cast<int32_t>(platform::GetFileInfo(path).mtime);
        r.FileTask.Crc32 = CrcOf(path);
        EXPECT_EQ(g_sendTasks.AddTask(r), 0);
        return path;
    }
    static bool LogHas(const std::string& text) { return LogFileHas(g_mainLog.Path(), text); }
    static bool FileLogHas(const std::string& text) { return LogFileHas(g_fileLog.Path(), text); }
    static bool LogFileHas(const std::string& path, const std::string& text) {
        for (const auto& line : ReadLines(path))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    testing_support::ProgramHome home;
    testing_support::RecordingTarget frame{true};
    testhub::TestCa ca;
    testhub::Credential server = ca.Issue("127.0.0.1", true);
    testhub::TestHub hub{testhub::HubOptions{.server = &server}};
    std::unique_ptr<testhub::HubControl> control;
    std::unique_ptr<HubFiles> files;
    std::unique_ptr<StationUnderTest> station;
};

// Both send modes, with and without compression, and files of 0 bytes, one block,
// one block and a byte, and many blocks: each arrives at the hub byte for byte, its
// flag is gone, and its task is done with the delivered status and a success line.
TEST_F(SendExchange, FilesDroppedInSendFoldersArriveAtTheHubByteIdentical) {
    const std::string plain = AddContact("B2", 0, false);
    const std::string packed = AddContact("C3", 0, true);
    const std::string timed = AddContact("D4", 1, false);
    struct Drop {
        std::string folder;
        std::string name;
        size_t size;
        bool flag;
        bool compressed;
    };
    const std::vector<Drop> drops = {
        {plain, "empty.dat", 0, true, false},
        {plain, "one.dat", 3607, true, false},
        {plain, "one+1.dat", 3608, true, false},
        {plain, "many.dat", 3607 * 150 + 17, true, false},
        {packed, "text.csv", 200000, true, true},
        {packed, "noise.bin", 3608, true, true},
        {timed, "timed.dat", 9000, false, false},
    };
    std::vector<std::string> contents;
    for (size_t i = 0; i < drops.size(); ++i) {
        const Drop& d = drops[i];
        std::string data = d.name == "text.csv" ? std::string(d.size, 'a') : Pattern(d.size, static_cast<unsigned>(i + 1));
        if (d.name == "text.csv")
            for (size_t k = 0; k < data.size(); k += 50) data[k] = static_cast<char>('0' + k % 10);
        contents.push_back(data);
        WriteFile(d.folder + "/" + d.name, data);
        if (d.flag) WriteFile(d.folder + "/" + d.name + ".ok", "");
    }
    LogOn();
    station->StartScanning();

    for (size_t i = 0; i < drops.size(); ++i) {
        const Drop& d = drops[i];
        const std::string path = d.folder + "/" + d.name;
        SCOPED_TRACE(path);
        ASSERT_TRUE(WaitUntil([&] { return Done(path); }, kWait)) << "state " << StateOf(path);
        FileTaskRecord task = *TaskOf(path);
        const std::string wire = platform::WirePathFromLocal(task.FileTask.GetSrcFilePath());
        auto held = files->FileOf(wire);
        ASSERT_TRUE(held.has_value());
        ASSERT_TRUE(held->complete);
        EXPECT_EQ(d.compressed ? Bunzip(held->data) : Text(held->data), contents[i]);
        if (!d.compressed) {
            EXPECT_EQ(held->blocks, std::max<int>(1, static_cast<int>((d.size + 3606) / 3607)));
        }
        EXPECT_EQ(held->requestOffsets, std::vector<uint32_t>{0});

        const auto fields = testhub::ReadTaskFields(held->task);
        EXPECT_EQ(fields.srcId, "A1");
        EXPECT_EQ(fields.fileSize, d.size);
        EXPECT_EQ(fields.crc32, CrcOf(path)) << "the CRC of the file before compression";
        EXPECT_EQ(fields.options & 1u, d.compressed ? 1u : 0u);
        EXPECT_EQ(task.StatusCode, 2);
        EXPECT_EQ(task.Percent, 100);
        EXPECT_NE(task.StartTime, 0);
        EXPECT_NE(task.FinishTime, 0);
        if (d.flag) {
            EXPECT_FALSE(platform::PathExists(path + ".ok"));
        }
        // The success line is written after the task is done.
        const std::string line = "发送文件[" + task.FileTask.GetSrcFilePath() + "],接收人[" + fields.destId + "]成功";
        EXPECT_TRUE(WaitUntil([&] { return FileLogHas(line); }, kWait)) << line;
    }
    // The station answered each delivered status with "done".
    EXPECT_TRUE(files->WaitFor([&] { return files->StationStatuses().size() >= drops.size(); }));
    for (const auto& [task, code] : files->StationStatuses()) EXPECT_EQ(code, 3);
    EXPECT_TRUE(files->Faults().empty());
}

// Blocks go compressed, their file bytes deflated (several blocks at a time) where
// they shrink and stored behind a deflated task where they do not, so that none is
// larger than deflating it whole, a ".bz2"'s neither.
// Whatever their deflate costs, they reach the hub in file order (the hub checks
// every offset).
TEST_F(SendExchange, NoBlockIsLargerThanDeflatingItWholeAndAllArriveInOrder) {
    std::string text;
    for (int i = 0; text.size() < 3607 * 150; ++i) text += "2024-01-31 settle " + std::to_string(i % 997) + " CNY\n";
    const std::string noise = Pattern(3607 * 60 + 17, 11);
    const std::string packed = AddContact("C3", 0, true);
    WriteFile(packed + "/text.csv", text);
    WriteFile(packed + "/text.csv.ok", "");
    const std::string textPath = Manual("text.csv", text);
    const std::string noisePath = Manual("noise.bin", noise);
    LogOn();
    station->StartScanning();
    struct Case {
        std::string path;
        bool bz2;
    } cases[] = {{textPath, false}, {noisePath, false}, {packed + "/text.csv", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(WaitUntil([&] { return Done(c.path); }, kWait)) << "state " << StateOf(c.path);
        auto held = files->FileOf(platform::WirePathFromLocal(TaskOf(c.path)->FileTask.GetSrcFilePath()));
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(c.bz2 ? Bunzip(held->data) : Text(held->data), c.path == noisePath ? noise : text);
        ASSERT_EQ(held->blockFlags.size(), static_cast<size_t>(held->blocks));
        ASSERT_EQ(held->blockSent.size(), held->blockFlags.size());
        for (size_t i = 0; i < held->blockFlags.size(); ++i) {
            const uint8_t last = i + 1 == held->blockFlags.size() ? 0x80 : 0;
            EXPECT_EQ(held->blockFlags[i], 0x05 | last) << "block " << i;
            EXPECT_LE(held->blockSent[i], RuleSize(held->task, held->data, i)) << "block " << i;
        }
    }
    EXPECT_EQ(files->Faults(), std::vector<std::string>{});
}

// The link drops after three blocks; the next connection announces the task anew
// and the hub asks for the rest from what it holds.
TEST_F(SendExchange, ALinkDroppedMidFileResumesWhereTheHubStopped) {
    files->SetOptions({.dropAfterBlocks = 3});
    // Paced at a megabit a second, the forty blocks take over a second: the drop
    // after the third comes while the file is still going out.
    station->engine.MaxIPUpSpeed = 1000000;
    const std::string data = Pattern(3607 * 40 + 5, 77);
    const std::string path = Manual("resume.dat", data);
    auto first = LogOn(0);
    ASSERT_TRUE(frame.WaitFor(UM_LINK_CLOSED, kWait));
    ASSERT_TRUE(WaitUntil([&] { return station->link.GetLinkState() != LINK_NORMAL; }, kWait));
    EXPECT_EQ(StateOf(path), TaskTransferring);

    // A block the send-data thread has in hand, pausing for the pace, is let go
    // after its pause: it reaches neither the closed link nor the next one.
    station->engine.MaxIPUpSpeed = 1 << 30;
    LogOn(1);
    ASSERT_TRUE(WaitUntil([&] { return Done(path); }, kWait)) << "state " << StateOf(path);
    auto held = files->FileOf(platform::WirePathFromLocal(path));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(Text(held->data), data);
    ASSERT_EQ(held->requestOffsets.size(), 2u);
    EXPECT_EQ(held->requestOffsets[0], 0u);
    EXPECT_GE(held->requestOffsets[1], 3u * 3607) << "resumed, not started over";
    EXPECT_EQ(files->Faults(), std::vector<std::string>{});
}

TEST_F(SendExchange, AHubHoldingPartOfTheFileAsksForTheRestFromTheMiddle) {
    const std::string data = Pattern(50000, 5);
    const std::string path = Manual("middle.dat", data);
    auto task = TaskOf(path);
    ASSERT_TRUE(task.has_value());
    const auto* key = reinterpret_cast<const uint8_t*>(&task->FileTask);
    files->SeedPartial(Bytes(key, key + 473), Bytes(data.begin(), data.begin() + 21000));
    LogOn();
    ASSERT_TRUE(WaitUntil([&] { return Done(path); }, kWait)) << "state " << StateOf(path);
    auto held = files->FileOf(platform::WirePathFromLocal(path));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->requestOffsets, std::vector<uint32_t>{21000});
    EXPECT_EQ(Text(held->data), data);
    EXPECT_EQ(held->blocks, (50000 - 21000 + 3606) / 3607);
}

// A refusal ends the task with the hub's code; the station answers "failed".
TEST_F(SendExchange, AHubRefusalEndsTheTaskWithItsCode) {
    files->SetOptions({.refuseWith = 8});
    const std::string path = Manual("refused.dat", "to nobody");
    LogOn();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(path) == TaskError; }, kWait));
    EXPECT_EQ(TaskOf(path)->StatusCode, 8);
    ASSERT_TRUE(files->WaitFor([&] { return !files->StationStatuses().empty(); }));
    EXPECT_EQ(files->StationStatuses()[0].second, 4);
    EXPECT_TRUE(LogHas("发送文件任务被目的用户拒绝，接收人[B2],文件名称[" + path + "]"));
}

// Changed after it was announced: the hub's request is answered 14 and the task ends.
TEST_F(SendExchange, AFileChangedBetweenAnnouncementAndRequestIsRefusedWith14) {
    files->SetOptions({.request = false});
    const std::string path = Manual("changing.dat", Pattern(8000, 3));
    auto session = LogOn();
    ASSERT_TRUE(files->WaitFor([&] { return files->Announces().size() == 1; }));
    WriteFile(path, Pattern(8000, 4));
    platform::SetFileTimes(path, 1700000000, 1700000000);
    HubFiles::SendRequest(*session, files->Announces()[0], 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(path) == TaskError; }, kWait));
    EXPECT_EQ(TaskOf(path)->StatusCode, 14);
    ASSERT_TRUE(files->WaitFor([&] { return !files->StationStatuses().empty(); }));
    EXPECT_EQ(files->StationStatuses()[0].second, 14);
    EXPECT_TRUE(files->Files()[0].data.empty());
}

}  // namespace
