// The file-task packets byte for byte, and the hub's status codes applied to the
// station's own tasks: state, recorded code, file queue and answer per direction.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc/FileCrc32.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/HeldCrc.h"

using namespace engine_test;
using testing_support::ReadLines;
using testing_support::WriteFile;

namespace {

// Reads four bytes as a little-endian unsigned value, so bytes 04 03 02 01 give 0x01020304, the
// same order the offset checks below expect.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Gives every field its own value, unlike its neighbours, so a field written at the wrong offset
// or width shows up as a mismatch rather than matching by chance.
FileTask DistinctTask() {
    FileTask t;
    std::strcpy(t.SrcId, "STA001");
    std::strcpy(t.DestID, "STA009");
    std::strcpy(t.SrcFilePath, "D:\\out\\a.txt");
    std::strcpy(t.SubDir, "x\\y");
    t.Date = 20240131;
    t.Length = 0xA1B2C3D4;
    t.FileSize = 0x0BADF00D;
    t.time = 0x65BA1234;
    t.Crc32 = 0xCAFEBABE;
    std::strcpy(t.type, "日报");
    t.Flag = 2;
    t.Options = 0x80000003;
    return t;
}

// The task's fields at the packet offsets the hub reads, with real bytes.
void ExpectTaskAt12(const uint8_t* p) {
    // The layout is packed: the three ids and paths start at 12, 76, 140 and 268, five 4-byte
    // integers follow from 396 to 412, then the type string at 416. Flag is a single byte at 480,
    // and Options sits unaligned at 481–484, so the header and task fill exactly 485 bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 12), "STA001");
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 76), "STA009");
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 140), "D:\\out\\a.txt");
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 268), "x\\y");
    EXPECT_EQ(U32(p + 396), 20240131u);
    EXPECT_EQ(U32(p + 400), 0xA1B2C3D4u);
    EXPECT_EQ(U32(p + 404), 0x0BADF00Du);
    EXPECT_EQ(U32(p + 408), 0x65BA1234u);
    EXPECT_EQ(U32(p + 412), 0xCAFEBABEu);
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 416), "日报");
    EXPECT_EQ(p[480], 2);
    EXPECT_EQ(U32(p + 481), 0x80000003u);
}

// The three packet kinds share the 12-byte header and the task at 12; each kind's own trailing
// field starts at byte 485.
TEST(FileTaskPackets, LayoutsWithRealBytes) {
    const FileTask t = DistinctTask();
    {
        auto p = MakeFileTaskPacket<FileTaskPacket>(31, 0x84, t);
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        EXPECT_EQ(b[0], 31);
        EXPECT_EQ(b[1], 0x84);
        // The ten bytes after the kind and flag byte stay zero when the packet is built; the
        // packet sender fills them.
        for (int i = 2; i < 12; ++i) EXPECT_EQ(b[i], 0) << "left to the packet sender";
        ExpectTaskAt12(b);
    }
    {
        auto p = MakeFileTaskPacket<TaskStatusPacket>(33, 0x84, t);
        p.status = 200;
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        ExpectTaskAt12(b);
        // Status 200 is stored as the raw byte 200, but PacketStatus reads it as a signed char:
        // 200 − 256 = −56.
        EXPECT_EQ(b[485], 200);
        EXPECT_EQ(PacketStatus(b), -56) << "the status byte reads signed";
    }
    {
        auto p = MakeFileTaskPacket<FileRequestPacket>(35, 0x84, t);
        p.offset = 0x01020304;
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        ExpectTaskAt12(b);
        // The offset is stored little-endian: its low byte 0x04 lands at 485 and its high byte
        // 0x01 at 488.
        EXPECT_EQ(b[485], 0x04);
        EXPECT_EQ(b[488], 0x01);
        EXPECT_EQ(PacketOffset(b), 0x01020304u);
        // Reading the task back out of the packet must give a task that SameFileTask counts as the
        // original, so the whole 473-byte copy round-trips.
        FileTask back = PacketTask(b);
        EXPECT_EQ(SameFileTask(&t, &back), 1);
    }
}

class FileTaskStatusTest : public EngineTest {
protected:
    // Every source gets the same fixed modification time, so tasks built from these files match
    // the file's time unless a test changes it.
    std::string Source(int n, const std::string& content = "source data") {
        std::string path = home.Root() + "/out" + std::to_string(n) + ".txt";
        WriteFile(path, content);
        platform::SetFileTimes(path, 1700000000, 1700000000);
        return path;
    }

    // A task in transfer, with its queue entry.
    FileTaskRecord Active(int n, int direction) {
        // Send tasks need a real source file to read; receive tasks are stored without one. The
        // queue entry points at the source for sending and at a part file for receiving.
        FileTaskRecord r = direction == TaskDirSend ? Stored(n, direction, TaskTransferring, Source(n))
                                                    : Stored(n, direction, TaskTransferring);
        FileQueueEntry e;
        e.record = r;
        e.localPath = direction == TaskDirSend ? r.FileTask.GetSrcFilePath() : home.Root() + "/part" + std::to_string(n);
        EXPECT_EQ((direction == TaskDirSend ? g_context.m_sendQueue : g_context.m_recvQueue).AddTask(e), 0);
        return r;
    }

    // Wraps the task and code in a status packet and hands it to the engine's status handler, as
    // if it came from the hub.
    void Apply(const FileTask& task, int status) { g_context.OnFileTaskStatus(StatusPacket(task, status)); }
};

// The expected outcome of one status in one direction: task state, recorded status code, whether
// the queue still holds the task, and the answers sent back.
struct Effect {
    int state;
    int code;
    bool queued;
    std::vector<int> answers;
};

// Every status on a task in transfer, per direction. "Unchanged" is state 2, code 0,
// still queued, no answer.
TEST_F(FileTaskStatusTest, EveryStatusMovesSendAndReceiveTasksByTheTable) {
    const Effect same{2, 0, true, {}};
    const std::map<int, std::pair<Effect, Effect>> table = {
        {0, {same, same}},
        {1, {{3, 1, true, {}}, same}},
        {2, {{4, 2, true, {3}}, same}},
        {3, {{4, 3, true, {}}, {4, 3, true, {}}}},
        {4, {{5, 5, false, {}}, {5, 5, false, {}}}},
        {5, {{5, 5, false, {4}}, {5, 5, false, {4}}}},
        {6, {same, same}},
        {7, {{5, 7, false, {}}, {5, 7, false, {}}}},
        {8, {{5, 8, false, {4}}, same}},
        {9, {same, {5, 9, false, {4}}}},
        {10, {{5, 10, true, {}}, same}},
        {11, {same, {5, 11, false, {4}}}},
        {12, {{1, 0, false, {}}, {5, 12, false, {4}}}},   // source unchanged: announced again
        {13, {same, same}},
        {14, {same, {5, 14, false, {4}}}},
        {15, {same, {5, 15, false, {4}}}},
        {16, {{5, 16, true, {4}}, same}},
        {17, {{1, 0, false, {}}, {5, 17, false, {}}}},
        {18, {{6, 18, false, {4}}, {6, 18, false, {4}}}},
    };
    // The map walks the statuses from 0 to 18 in order. For each, the first Effect is for the send
    // task and the second for the receive task.
    for (const auto& [status, effects] : table) {
        for (int dir : {TaskDirSend, TaskDirRecv}) {
            SCOPED_TRACE("status " + std::to_string(status) + (dir == TaskDirSend ? " send" : " receive"));
            const Effect& want = dir == TaskDirSend ? effects.first : effects.second;
            // Each run stores a fresh task, numbered from the status and direction, with its own
            // queue entry.
            FileTaskRecord r = Active(status * 2 + dir, dir);
            g_sendTasks.SetTaskSentFlag(r.FileIndex, 1);
            // Drops packets sent while setting up, so Answers() sees only the reply to this
            // status.
            link.Take();
            Apply(r.FileTask, status);
            FileTaskRecord after = Get(dir, r.FileIndex);
            EXPECT_EQ(after.State, want.state);
            EXPECT_EQ(after.StatusCode, want.code);
            CFileQueue& queue = dir == TaskDirSend ? g_context.m_sendQueue : g_context.m_recvQueue;
            EXPECT_EQ(queue.HasTask(r.FileTask) == 1, want.queued);
            EXPECT_EQ(Answers(), want.answers);
            // Statuses 1 to 3 on a send task also mark it 100 percent done.
            if (dir == TaskDirSend && status >= 1 && status <= 3) {
                EXPECT_EQ(after.Percent, 100);
            }
            // A send task put back to waiting has its sent flag cleared, so the announcement step
            // will pick it up again.
            if (dir == TaskDirSend && want.state == TaskWaiting) {
                EXPECT_EQ(after.SentFlag, 0);
            }
            // Removes the entry so the next run's HasTask check starts from an empty queue.
            queue.RemoveTask(r.FileTask);
        }
    }
}

// Status 2 moves a send task to done even from the error state. It stamps the finish time from the
// test clock, answers 3 and appends a success line as the file log's last line.
TEST_F(FileTaskStatusTest, DeliveredMakesASendTaskDoneEvenFromErrorAndWritesItsSuccessLine) {
    g_fileLog.SetFile("file-test.txt");
    FileTaskRecord r = Stored(1, TaskDirSend, TaskError, Source(1));
    Apply(r.FileTask, 2);
    FileTaskRecord after = Get(TaskDirSend, r.FileIndex);
    EXPECT_EQ(after.State, TaskDone);
    EXPECT_EQ(after.FinishTime, task_test::g_now);
    EXPECT_EQ(Answers(), std::vector<int>{3});
    auto lines = ReadLines(g_fileLog.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("发送文件[" + r.FileTask.GetSrcFilePath() + "],接收人[STA009]成功"), std::string::npos);
    EXPECT_TRUE(Logged("文件已经传送到目的用户，接收人[STA009],文件名称[" + r.FileTask.GetSrcFilePath() + "]"));
    EXPECT_FALSE(platform::PathExists(r.FileTask.GetSrcFilePath() + ".snt")) << "only in the IsQuendaMode mode";

    // The ".snt" marker next to the source is written only when IsQuendaMode is set; the first
    // task above ran without it.
    g_context.m_config.IsQuendaMode = 1;
    FileTaskRecord q = Stored(2, TaskDirSend, TaskAtHub, Source(2));
    Apply(q.FileTask, 2);
    EXPECT_TRUE(platform::IsRegularFile(q.FileTask.GetSrcFilePath() + ".snt"));
    EXPECT_EQ(Answers(), std::vector<int>{3});

    // Status 2 for a receive task changes nothing and is not answered.
    FileTaskRecord in = Stored(3, TaskDirRecv, TaskTransferring);
    Apply(in.FileTask, 2);
    EXPECT_EQ(Get(TaskDirRecv, in.FileIndex).State, TaskTransferring);
    EXPECT_TRUE(Answers().empty());
}

TEST_F(FileTaskStatusTest, FinishedFailedUnknownAndForeignTasksGetTheirFixedAnswers) {
    // The unknown task is made but never added to the array. The foreign one carries a source id
    // other than the station's.
    FileTaskRecord doneSend = Stored(1, TaskDirSend, TaskDone);
    FileTaskRecord doneRecv = Stored(2, TaskDirRecv, TaskDone);
    FileTaskRecord failed = Stored(3, TaskDirRecv, TaskError);
    FileTaskRecord unknown = task_test::TaskArrayTest::MakeTask(4, TaskDirSend);
    FileTaskRecord foreign = task_test::TaskArrayTest::MakeTask(5, TaskDirSend);
    ASSERT_TRUE(foreign.FileTask.SetSrcId("STA777"));

    Apply(doneSend.FileTask, 18);
    Apply(doneRecv.FileTask, 18);
    Apply(failed.FileTask, 3);
    Apply(unknown.FileTask, 3);
    // The answers come in the order the statuses were applied: 18 on a done send task gets 3, 18
    // on a done receive task gets 2, and 3 on a failed or unknown task gets 4.
    EXPECT_EQ(Answers(), (std::vector<int>{3, 2, 4, 4}));
    EXPECT_EQ(Get(TaskDirSend, doneSend.FileIndex).State, TaskDone);
    EXPECT_EQ(Get(TaskDirRecv, failed.FileIndex).State, TaskError);
    EXPECT_TRUE(Logged("文件任务内容,DestID[STA009]")) << "the unknown task's fields";

    // A task from another station is only logged, with its ids; it gets no answer.
    Apply(foreign.FileTask, 3);
    EXPECT_TRUE(Answers().empty());
    EXPECT_TRUE(Logged("文件任务状态包中用户名称不符src[STA777]dest[STA009]"));
}

// An unknown code changes nothing and gets no answer. It is logged as the signed byte, 200
// appearing as −56.
TEST_F(FileTaskStatusTest, AnUnknownStatusByteIsLoggedSignedAndChangesNothing) {
    FileTaskRecord r = Stored(1, TaskDirSend, TaskAtHub);
    Apply(r.FileTask, 200);
    EXPECT_TRUE(Logged("未知状态类型=-56"));
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskAtHub);
    EXPECT_TRUE(Answers().empty());
}

// A hidden task addressed to "#HUB#" is logged without its recipient or source fields. The file
// log then is either empty or ends without a success line.
TEST_F(FileTaskStatusTest, TasksWithTheHubUseOnlyTheShortTextsAndWriteNoSuccessLine) {
    g_fileLog.SetFile("file-hub.txt");
    FileTaskRecord r = task_test::TaskArrayTest::MakeTask(1, TaskDirSend);
    ASSERT_TRUE(r.FileTask.SetDestId("#HUB#"));
    r.Hidden = 1;
    ASSERT_EQ(g_sendTasks.AddTask(r), 0);
    Apply(r.FileTask, 2);
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskDone);
    EXPECT_TRUE(Logged("] 文件已经传送到目的用户"));
    EXPECT_FALSE(Logged("接收人["));
    EXPECT_FALSE(Logged("SrcID["));
    EXPECT_TRUE(ReadLines(g_fileLog.Path()).empty() ||
                ReadLines(g_fileLog.Path()).back().find("成功") == std::string::npos);
}

// Statuses 12 and 17 re-check the source of a task sent compressed: the ".bz2" went
// out, the uncompressed file carries the task's size, time and CRC32.
TEST_F(FileTaskStatusTest, HubLostFileReannouncesAnUnchangedSourceAndEndsAChangedOne) {
    // The task's path is the ".bz2", but its size, time and CRC32 are those of the uncompressed
    // source. The check therefore reads the source, and the ".bz2" is never created.
    const std::string source = Source(1, "uncompressed source");
    const std::optional<uint32_t> read = WholeFileCrc(source);
    ASSERT_TRUE(read);
    const uint32_t crc = *read;
    auto compressedTask = [&](int n, uint32_t taskCrc) {
        FileTaskRecord r = task_test::TaskArrayTest::MakeTask(n, TaskDirSend);
        EXPECT_TRUE(r.FileTask.SetSrcFilePath(source + ".bz2"));
        r.FileTask.Options = kOptionCompressed;
        r.FileTask.FileSize = static_cast<uint32_t>(std::string("uncompressed source").size());
        // The three tasks share one path; their differing Length keeps them separate tasks in the
        // array.
        r.FileTask.Length = 50 + static_cast<uint32_t>(n);   // each its own task
        r.FileTask.time = 1700000000;
        r.FileTask.Crc32 = taskCrc;
        r.SentFlag = 1;
        EXPECT_EQ(g_sendTasks.AddTask(r), 0);
        EXPECT_EQ(g_sendTasks.SetTaskState(r.FileIndex, TaskAtHub), 0);
        return r;
    };
    FileTaskRecord unchanged = compressedTask(2, crc);
    Apply(unchanged.FileTask, 12);
    EXPECT_EQ(Get(TaskDirSend, unchanged.FileIndex).State, TaskWaiting);
    EXPECT_EQ(Get(TaskDirSend, unchanged.FileIndex).SentFlag, 0);
    EXPECT_TRUE(Answers().empty());

    // A CRC off in its lowest bit counts as a changed source. Status 12 then ends the task with
    // code 17 and answers 4.
    FileTaskRecord wrongCrc = compressedTask(3, crc ^ 1);
    Apply(wrongCrc.FileTask, 12);
    EXPECT_EQ(Get(TaskDirSend, wrongCrc.FileIndex).State, TaskError);
    EXPECT_EQ(Get(TaskDirSend, wrongCrc.FileIndex).StatusCode, 17);
    EXPECT_EQ(Answers(), std::vector<int>{4});

    FileTaskRecord touched = compressedTask(4, crc);
    // The source's time moves 100 seconds past the task's time, so status 17 finds it modified and
    // ends the task.
    platform::SetFileTimes(source, 1700000100, 1700000100);
    Apply(touched.FileTask, 17);
    EXPECT_EQ(Get(TaskDirSend, touched.FileIndex).State, TaskError);
    EXPECT_EQ(Get(TaskDirSend, touched.FileIndex).StatusCode, 17);
    EXPECT_TRUE(Answers().empty()) << "17 is not answered";
    EXPECT_TRUE(Logged("本地文件时间已被修改，置任务状态为[5]"));
}

// The hub lost a task (17), and its check reads the source whole for the CRC32,
// held there as a large file holds it. A user's stop of another send task meanwhile
// takes its word lock, stops the task and tells the hub, all while the read is
// held; let go, the check announces its unchanged task again.
TEST_F(FileTaskStatusTest, AStopOfAnotherTaskGoesOnWhileAHubStatusReadsItsSource) {
    // HeldCrc replaces the status handler's whole-file CRC. It signals reached when the read
    // starts and holds the read until release is set.
    HeldCrc crc;
    g_context.m_statusCrc = &crc;
    const std::string source = Source(1, std::string(100000, 's'));
    const std::optional<uint32_t> plain = WholeFileCrc(source);
    ASSERT_TRUE(plain);
    FileTaskRecord lost = task_test::TaskArrayTest::MakeTask(1, TaskDirSend);
    ASSERT_TRUE(lost.FileTask.SetSrcFilePath(source));
    lost.FileTask.Length = lost.FileTask.FileSize = 100000;
    lost.FileTask.time = 1700000000;
    lost.FileTask.Crc32 = *plain;
    ASSERT_EQ(g_sendTasks.AddTask(lost), 0);
    ASSERT_EQ(g_sendTasks.SetTaskState(lost.FileIndex, TaskAtHub), 0);
    const FileTaskRecord other = Stored(2, TaskDirSend, TaskAtHub);

    // The status thread blocks inside the CRC read; only after that is seen does the stop of the
    // other task start on its own thread.
    std::thread status([&] { Apply(lost.FileTask, 17); });
    const bool reached = crc.reached.Wait(testing_support::kResultWaitMs);
    std::thread stop([&] { UserTaskCommands(MailboxOutbox, {other.FileIndex}, [](int) { return ""; }).Stop(); });
    // Stopped, and the hub told so, while the read still holds.
    std::vector<int> heardThen;
    // Answers() drains the link on each call, so the codes are gathered across polls. Success
    // needs the other task stopped, a word heard and the read still held, which shows the stop did
    // not wait for the read.
    const bool stoppedWhileRead = reached && testing_support::WaitUntil([&] {
        for (int code : Answers()) heardThen.push_back(code);
        return Get(TaskDirSend, other.FileIndex).State == TaskStopped && !heardThen.empty();
    }) && crc.Holding();
    // The read is released before either join, whatever the checks found, so neither thread is
    // left blocked. The CRC hook is cleared only after both threads have ended.
    crc.release.Set();
    status.join();
    stop.join();
    g_context.m_statusCrc = nullptr;

    ASSERT_TRUE(reached) << "the check never read the source";
    EXPECT_TRUE(stoppedWhileRead) << "the stop waited for the other task's read";
    // The stop produced exactly one word to the hub, StatusTerminated, and nothing from the held
    // status check.
    EXPECT_EQ(heardThen, std::vector<int>({StatusTerminated}));
    EXPECT_EQ(Get(TaskDirSend, lost.FileIndex).State, TaskWaiting);
    EXPECT_EQ(Get(TaskDirSend, lost.FileIndex).SentFlag, 0);
}

}  // namespace

namespace {

// A name callback that gives every index an empty name.
const char* NoName(int) { return ""; }

// The hub's words about the tasks, status codes only (its queries left out).
std::vector<int> StatusesOf(const std::vector<Bytes>& sent) {
    std::vector<int> codes;
    for (const Bytes& p : sent)
        if (p[0] == PKT_TASK_STATUS) codes.push_back(p[485]);
    return codes;
}

}  // namespace

// A status of the hub's that crosses the user's stop (sent before the hub read
// the 18) moves the stopped task nowhere: the hub hears the stop again while it is
// owed. The hub's own 18 settles that word and is answered as ever.
TEST_F(FileTaskStatusTest, AHubStatusCrossingAStopLeavesTheTaskStopped) {
    // For each crossing status the sequence is: stop and send Terminated, then the crossing
    // status. The task stays stopped, Terminated is sent again and remains owed. The hub's own
    // Terminated clears the owed word and is answered 4, and a repeat of the status still draws
    // Terminated.
    int n = 0;
    for (int status : {StatusAtHub, StatusDelivered, StatusFailedTask, StatusHubFileMissing, StatusHubTaskUnknown}) {
        SCOPED_TRACE(status);
        ++n;
        const FileTaskRecord task = Stored(n, TaskDirSend, TaskAtHub, Source(n));
        UserTaskCommands(MailboxOutbox, {task.FileIndex}, &NoName).Stop();
        ASSERT_EQ(StatusesOf(link.Take()), std::vector<int>{StatusTerminated});
        Apply(task.FileTask, status);
        EXPECT_EQ(Get(TaskDirSend, task.FileIndex).State, TaskStopped);
        EXPECT_EQ(StatusesOf(link.Take()), std::vector<int>{StatusTerminated});
        EXPECT_EQ(Get(TaskDirSend, task.FileIndex).OwedWord, StatusTerminated);
        Apply(task.FileTask, StatusTerminated);
        EXPECT_EQ(Get(TaskDirSend, task.FileIndex).OwedWord, 0);
        EXPECT_EQ(StatusesOf(link.Take()), std::vector<int>{4});
        EXPECT_EQ(Get(TaskDirSend, task.FileIndex).State, TaskStopped);
        Apply(task.FileTask, status);   // heard: the stop is the answer all the same
        EXPECT_EQ(StatusesOf(link.Take()), std::vector<int>{StatusTerminated});
        EXPECT_EQ(Get(TaskDirSend, task.FileIndex).State, TaskStopped);
    }
    // A received file the user restarted is not made done again by the hub's
    // word that it was; it waits for the hub's offer.
    const FileTaskRecord received = Stored(++n, TaskDirRecv, TaskDone);
    // Restarting a done received task tells the hub StatusAtHub. The hub's later StatusDone leaves
    // it at the hub, waiting for the offer.
    UserTaskCommands(MailboxInbox, {received.FileIndex}, &NoName).Restart();
    ASSERT_EQ(StatusesOf(link.Take()), std::vector<int>{StatusAtHub});
    Apply(received.FileTask, StatusDone);
    EXPECT_EQ(Get(TaskDirRecv, received.FileIndex).State, TaskAtHub);
}
