// A send task's life against packets fed to the engine and the packets it sends:
// announcement and re-announcement, the hub's file request with each refusal,
// blocks cut by the send-data step, backup, and silent transfers dropped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/compress/CompressQueue.h"
#include "platform/TickCount.h"
#include "tests/engine/EngineFixture.h"

using namespace engine_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

constexpr int32_t kFileTime = 1700000000;

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The engine's clock and its tick count move together, as they do in the program:
// the announcements are paced by the one, the re-announcements by the other.
class SendTaskLifeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::DriveTickCount(1000000);
    }
    void TearDown() override {
        platform::ReleaseTickCount();
        EngineTest::TearDown();
    }
    static void Later(int seconds) {
        task_test::g_now += seconds;
        platform::AdvanceTickCount(static_cast<uint32_t>(seconds) * 1000);
    }

    std::string MakeSource(const std::string& name, const std::string& data) {
        std::string path = home.Root() + "/out/" + name;
        platform::CreateDirectories(home.Root() + "/out");
        WriteFile(path, data);
        platform::SetFileTimes(path, kFileTime, kFileTime);
        return path;
    }

    // A waiting task of a real file, as the scanner leaves it.
    FileTaskRecord Waiting(int n, size_t size) {
        return Stored(n, TaskDirSend, TaskWaiting, MakeSource("f" + std::to_string(n), Pattern(size, n)));
    }

    void Request(const FileTaskRecord& task, uint32_t offset) {
        g_context.OnHubFileRequest(RequestPacket(task.FileTask, offset));
    }

    // The blocks sent for every active transfer until none is left.
    std::vector<Bytes> SendAll() {
        for (int guard = 0; guard < 100000 && g_context.m_sendQueue.GetCount() > 0; ++guard)
            EXPECT_EQ(g_context.SendFileData(), 1);
        return link.Take();
    }

    static std::string Reassemble(const std::vector<Bytes>& blocks, const FileTask& task, uint32_t from = 0) {
        std::string out;
        for (const Bytes& b : blocks) {
            if (b[0] != PKT_FILE_DATA || std::memcmp(b.data() + 12, &task, sizeof task) != 0) continue;
            EXPECT_EQ(PacketOffset(b.data()), from + out.size());
            out.append(reinterpret_cast<const char*>(b.data()) + 489, b.size() - 489);
        }
        return out;
    }
};

TEST_F(SendTaskLifeTest, WaitingTasksAreAnnouncedOneASecondWithTheirExactBytes) {
    FileTaskRecord a = Waiting(1, 10), b = Waiting(2, 20);
    g_context.m_loggedOn.Set(0);
    EXPECT_EQ(g_context.CheckSendQue(), 0);
    EXPECT_TRUE(link.Take().empty()) << "nothing while not logged on";
    g_context.m_loggedOn.Set(1);

    Later(5);
    EXPECT_EQ(g_context.CheckSendQue(), 0);
    std::vector<Bytes> sent = link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 485u);
    EXPECT_EQ(sent[0][0], PKT_FILE_TASK);
    EXPECT_EQ(sent[0][1], 0x84);
    EXPECT_EQ(std::memcmp(sent[0].data() + 12, &a.FileTask, 473), 0);
    FileTaskRecord after = Get(TaskDirSend, a.FileIndex);
    EXPECT_EQ(after.SentFlag, 1);
    EXPECT_EQ(after.StartTime, task_test::g_now);
    EXPECT_TRUE(Logged("发送文件任务:接收人[STA009],文件名[" + a.FileTask.GetSrcFilePath() + "]"));

    EXPECT_EQ(g_context.CheckSendQue(), 0);
    EXPECT_TRUE(link.Take().empty()) << "not within the same second";
    Later(1);
    EXPECT_EQ(g_context.CheckSendQue(), 0);
    sent = link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::memcmp(sent[0].data() + 12, &b.FileTask, 473), 0);

    // An announcement the link never carried (it ended) is made again after the
    // next connect, which sets every waiting task to be announced afresh.
    FileTaskRecord c = Waiting(3, 30);
    link.Accept(false);
    Later(1);
    g_context.CheckSendQue();
    EXPECT_EQ(link.Take().size(), 1u);
    link.Accept(true);
    ASSERT_EQ(g_sendTasks.ResetTaskStates(), 0);
    EXPECT_EQ(Get(TaskDirSend, c.FileIndex).SentFlag, 0);
    bool again = false;   // every waiting task goes again, one a second
    for (int i = 0; i < 3; ++i) {
        Later(1);
        g_context.CheckSendQue();
        for (const Bytes& p : link.Take()) again = again || std::memcmp(p.data() + 12, &c.FileTask, 473) == 0;
    }
    EXPECT_TRUE(again);
}

TEST_F(SendTaskLifeTest, ATaskOfAnotherStationIsRefusedEveryTimeTheCursorReachesIt) {
    FileTaskRecord r = MakeTask(1, TaskDirSend);
    ASSERT_TRUE(r.FileTask.SetSrcId("STA777"));
    ASSERT_EQ(g_sendTasks.AddTask(r), 0);
    Later(5);
    EXPECT_EQ(g_context.CheckSendQue(), -1);
    EXPECT_TRUE(Logged("发送任务源发送方[STA777]不是本方小站号[STA001]"));
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(SendTaskLifeTest, AnAnnouncedTaskTheHubNeverAsksForIsAnnouncedAgainEvery900Seconds) {
    FileTaskRecord r = Waiting(1, 10);
    Later(5);
    g_context.CheckSendQue();
    link.Take();
    Later(899);
    g_context.CheckSendQue();
    EXPECT_TRUE(link.Take().empty());
    Later(1);
    g_context.CheckSendQue();
    std::vector<Bytes> sent = link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], PKT_FILE_TASK_AGAIN);
    EXPECT_EQ(sent[0][1], 0x84);
    EXPECT_EQ(std::memcmp(sent[0].data() + 12, &r.FileTask, 473), 0);
    Later(899);
    g_context.CheckSendQue();
    EXPECT_TRUE(link.Take().empty());
    Later(1);
    g_context.CheckSendQue();
    EXPECT_EQ(link.Take().size(), 1u);
}

// A task that wants compression waits for its job; once the worker has pointed it at
// the ".bz2" file it is announced with that path and size.
TEST_F(SendTaskLifeTest, CompressionComesBeforeTheAnnouncement) {
    const std::string source = MakeSource("c.txt", std::string(5000, 'z'));
    FileTaskRecord r = MakeTask(1, TaskDirSend);
    ASSERT_TRUE(r.FileTask.SetSrcFilePath(source));
    r.FileTask.Options = kOptionCompressed;
    ASSERT_EQ(g_sendTasks.AddTask(r), 0);
    g_context.m_hCompressStartEvent->Reset();
    Later(5);
    g_context.CheckSendQue();
    EXPECT_TRUE(link.Take().empty());
    ASSERT_TRUE(g_compressQueue.Contains(source));
    EXPECT_TRUE(g_context.m_hCompressStartEvent->IsSet());
    CCompressElmt job;
    ASSERT_EQ(g_compressQueue.GetElmt(0, job), 0);
    EXPECT_EQ(job.m_sOutputPath, source + ".bz2");
    EXPECT_EQ(job.m_fileTime, r.FileTask.time);
    Later(5);
    g_context.CheckSendQue();
    EXPECT_EQ(g_compressQueue.GetCount(), 1) << "queued once";

    FileTask compressed = r.FileTask;
    ASSERT_TRUE(compressed.SetSrcFilePath(source + ".bz2"));
    compressed.Length = 77;
    ASSERT_EQ(g_sendTasks.UpdateCompressedTask(r.FileTask, 0, compressed, CompressJobDone), 0);
    g_compressQueue.Remove(source);
    Later(5);
    g_context.CheckSendQue();
    std::vector<Bytes> sent = link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::memcmp(sent[0].data() + 12, &compressed, 473), 0);
}

// Each refusal of a file request: what is answered and what the task becomes.
TEST_F(SendTaskLifeTest, FileRequestsForTasksThatCannotBeSentAreAnsweredAndEndTheTask) {
    struct Case {
        const char* what;
        int state;       // the task's state before
        int change;      // 0 none, 1 delete, 2 touch, 3 cut (time kept), 4 folder
        int offsetDelta; // request offset - size
        int answer;      // -1 none
        int endState;
        int code;
    } cases[] = {
        {"stopped", TaskStopped, 0, 0, 18, TaskStopped, 18},
        {"deleted", TaskDeleted, 0, 0, 5, TaskDeleted, 0},
        {"file gone", TaskWaiting, 1, 0, 11, TaskError, 11},
        {"a folder in its place", TaskWaiting, 4, 0, 11, TaskError, 11},
        {"time changed", TaskWaiting, 2, 0, 14, TaskError, 14},
        {"size changed", TaskWaiting, 3, 0, 14, TaskError, 14},
        {"offset beyond the end", TaskWaiting, 0, 1, 5, TaskError, 0},
        {"offset at the end", TaskWaiting, 0, 0, -1, TaskTransferring, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeSource("r" + std::to_string(++n), Pattern(5000, 9));
        FileTaskRecord r = Stored(n, TaskDirSend, c.state, path);
        if (c.change == 1) platform::DeleteFileAt(path);
        if (c.change == 2) platform::SetFileTimes(path, kFileTime + 60, kFileTime + 60);
        if (c.change == 3) {
            WriteFile(path, Pattern(4000, 9));
            platform::SetFileTimes(path, kFileTime, kFileTime);
        }
        if (c.change == 4) {
            platform::DeleteFileAt(path);
            platform::CreateDirectories(path);
        }
        Request(r, 5000 + static_cast<uint32_t>(c.offsetDelta));
        EXPECT_EQ(Answers(), c.answer < 0 ? std::vector<int>{} : std::vector<int>{c.answer});
        FileTaskRecord after = Get(TaskDirSend, r.FileIndex);
        EXPECT_EQ(after.State, c.endState);
        EXPECT_EQ(after.StatusCode, c.code);
    }
    // The accepted one sends a single empty block flagged last.
    std::vector<Bytes> blocks = SendAll();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size(), 489u);
    EXPECT_EQ(blocks[0][1] & 0x80, 0x80);

    FileTaskRecord unknown = MakeTask(99, TaskDirSend);
    Request(unknown, 0);
    EXPECT_EQ(Answers(), std::vector<int>{5});
    EXPECT_TRUE(Logged("主站申请文件任务报文,文件任务不存在"));
}

// The user stops the task on the window's thread while the hub's request is
// handled. Here the stop comes as the send queue opens the file: the engine reads
// its clock then, and this clock stops the task at that moment, once.
int g_stopSendIndex = -1;
time_t StopOnTheFirstReading() {
    if (g_stopSendIndex >= 0) {
        FileTaskRecord now;
        TaskStamp seen;   // as the user's command reads the task and then stops it
        g_sendTasks.GetTask(std::exchange(g_stopSendIndex, -1), now, &seen);
        g_sendTasks.SetTaskStateFrom(seen, TaskStopped);
    }
    return task_test::FakeNow();
}

TEST_F(SendTaskLifeTest, AStopWhileTheRequestIsHandledKeepsTheTaskStoppedAndSendsNothing) {
    FileTaskRecord r = Waiting(1, 10000);
    g_stopSendIndex = r.FileIndex;
    g_context.SetClock(&StopOnTheFirstReading);
    Request(r, 0);
    g_context.SetClock(&task_test::FakeNow);
    ASSERT_EQ(g_stopSendIndex, -1) << "the stop never came: the seam no longer sits inside the request";

    EXPECT_TRUE(Answers().empty()) << "the stop came after the task was read";
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskStopped);
    EXPECT_EQ(g_context.m_sendQueue.GetCount(), 0);
    EXPECT_TRUE(Logged("的状态已经改变,不再发送文件"));
    EXPECT_TRUE(SendAll().empty());
}

TEST_F(SendTaskLifeTest, RequestsWhileFiveSendsRunOrForAnActiveTaskGetNoAnswer) {
    std::vector<FileTaskRecord> tasks;
    for (int i = 1; i <= 6; ++i) tasks.push_back(Waiting(i, 100000));
    for (int i = 0; i < 5; ++i) Request(tasks[static_cast<size_t>(i)], 0);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(g_context.m_sendQueue.GetCount(), 5);
    Request(tasks[5], 0);
    Request(tasks[0], 0);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(Get(TaskDirSend, tasks[5].FileIndex).State, TaskWaiting);
    EXPECT_TRUE(Logged("主站申请文件,但当前发送任务队列已满!"));
}

// Files of 0 bytes, one block, one block and a byte, and many blocks, sent side by
// side: the blocks of the active sends alternate, each file arrives whole, and each
// task ends at the hub.
TEST_F(SendTaskLifeTest, BlocksOfTheActiveSendsTakeTurnsAndEachTaskEndsAtTheHub) {
    const size_t sizes[] = {0, 3607, 3608, 3607 * 40 + 11};
    std::vector<FileTaskRecord> tasks;
    for (size_t i = 0; i < 4; ++i) {
        tasks.push_back(Waiting(static_cast<int>(i + 1), sizes[i]));
        Request(tasks.back(), 0);
    }
    EXPECT_EQ(g_context.m_sendQueue.GetCount(), 4);
    std::vector<Bytes> blocks = SendAll();
    ASSERT_GE(blocks.size(), 4u);
    // The first four blocks serve every transfer once.
    for (const auto& task : tasks) {
        int seen = 0;
        for (size_t b = 0; b < 4; ++b) seen += std::memcmp(blocks[b].data() + 12, &task.FileTask, 473) == 0;
        EXPECT_EQ(seen, 1);
    }
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(Reassemble(blocks, tasks[i].FileTask), Pattern(sizes[i], static_cast<unsigned>(i + 1)));
        FileTaskRecord after = Get(TaskDirSend, tasks[i].FileIndex);
        EXPECT_EQ(after.State, TaskAtHub);
        EXPECT_EQ(after.Percent, 100);
    }
    EXPECT_TRUE(Logged("文件[" + tasks[3].FileTask.GetSrcFilePath() + "]发送到主站,接收人[STA009]"));
}

TEST_F(SendTaskLifeTest, ARequestFromTheMiddleSendsTheRestOnly) {
    FileTaskRecord r = Waiting(1, 20000);
    Request(r, 7214);
    std::vector<Bytes> blocks = SendAll();
    EXPECT_EQ(Reassemble(blocks, r.FileTask, 7214), Pattern(20000, 1).substr(7214));
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskAtHub);
}

// The hub's delivered status may arrive before the sending thread has marked the
// task at the hub: the later state stays.
TEST_F(SendTaskLifeTest, ADeliveredTaskIsNotPutBackAtTheHub) {
    FileTaskRecord r = Waiting(1, 10);
    Request(r, 0);
    ASSERT_EQ(g_sendTasks.SetTaskState(r.FileIndex, TaskDone), 0);
    EXPECT_EQ(g_context.SendFileData(), 1);
    EXPECT_EQ(Get(TaskDirSend, r.FileIndex).State, TaskDone);
}

TEST_F(SendTaskLifeTest, BackupAfterTheLastBlockTakesTheSourceOfACompressedFileToo) {
    g_context.m_config.IsBackup = 1;
    g_context.m_config.IsMoveBackup = 0;
    g_context.m_config.BackupPath = home.Root() + "/backup";
    const std::string source = MakeSource("b.txt", "plain text");
    const std::string bz2 = MakeSource("b.txt.bz2", "pretend bzip2");
    FileTaskRecord r = Stored(1, TaskDirSend, TaskWaiting, bz2);
    ASSERT_EQ(g_sendTasks.GetTask(r.FileIndex, r), 0);
    // A compressed task: the ".bz2" travels, the source's size and CRC are carried.
    FileTaskRecord c = r;
    c.FileTask.Options = kOptionCompressed;
    c.FileTask.Length = 13;
    ASSERT_EQ(g_sendTasks.AddTask(c), 0);
    Request(c, 0);
    SendAll();
    std::vector<platform::DirEntry> backups;
    ASSERT_TRUE(platform::ListDirectory(home.Root() + "/backup", backups));
    std::vector<std::string> names;
    for (const auto& e : backups) names.push_back(e.name);
    ASSERT_EQ(names.size(), 2u);
    bool sawBz2 = false, sawSource = false;
    for (const auto& name : names) {
        sawBz2 |= name.ends_with("-b.txt.bz2");
        sawSource |= name.ends_with("-b.txt");
    }
    EXPECT_TRUE(sawBz2);
    EXPECT_TRUE(sawSource);
    EXPECT_TRUE(platform::PathExists(source)) << "copied, not moved";
}

TEST_F(SendTaskLifeTest, SilentTransfersAreDroppedAfter180Seconds) {
    FileTaskRecord send = Waiting(1, 50000);
    Request(send, 0);
    ASSERT_EQ(g_context.SendFileData(), 1);

    FileTaskRecord recv = Stored(2, TaskDirRecv, TaskWaiting);
    ASSERT_EQ(g_context.RequestFile(recv.FileIndex), 0);
    const std::string temp = recv.GetLocalPath() + ".kve!";
    ASSERT_EQ(Get(TaskDirRecv, recv.FileIndex).State, TaskTransferring);
    ASSERT_EQ(g_recvTasks.SetTaskSentFlag(recv.FileIndex, 1), 0);

    Later(180);
    g_context.RemoveTimedOutTasks();
    EXPECT_EQ(g_context.m_sendQueue.GetCount(), 1);
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 1);

    Later(1);
    g_context.RemoveTimedOutTasks();
    EXPECT_EQ(g_context.m_sendQueue.GetCount(), 0);
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    EXPECT_EQ(Get(TaskDirSend, send.FileIndex).State, TaskError);
    FileTaskRecord back = Get(TaskDirRecv, recv.FileIndex);
    EXPECT_EQ(back.State, TaskWaiting);
    EXPECT_EQ(back.SentFlag, 0);
    EXPECT_TRUE(Logged("删除超时发送任务[" + send.FileTask.GetSrcFilePath() + "]"));
    EXPECT_TRUE(Logged("删除超时接收任务[" + temp + "]ret=0"));
}

// The clock set back or forward (by the user, or by a time service) neither holds
// the announcements up nor ends a transfer: both count steady ticks.
TEST_F(SendTaskLifeTest, AClockSetBackOrForwardNeitherHoldsAnnouncementsUpNorDropsTransfers) {
    const FileTaskRecord a = Waiting(1, 10), b = Waiting(2, 20);
    Later(5);
    g_context.CheckSendQue();
    task_test::g_now -= 86400;
    platform::AdvanceTickCount(1000);
    g_context.CheckSendQue();
    std::vector<Bytes> sent = link.Take();
    ASSERT_EQ(sent.size(), 2u) << "the second announcement waited for the clock to catch up";
    EXPECT_EQ(std::memcmp(sent[0].data() + 12, &a.FileTask, 473), 0);
    EXPECT_EQ(std::memcmp(sent[1].data() + 12, &b.FileTask, 473), 0);

    FileTaskRecord send = Waiting(3, 50000);
    Request(send, 0);
    ASSERT_EQ(g_context.SendFileData(), 1);
    const FileTaskRecord recv = Stored(4, TaskDirRecv, TaskWaiting);
    ASSERT_EQ(g_context.RequestFile(recv.FileIndex), 0);
    for (const time_t jump : {time_t{2 * 86400}, time_t{-3 * 86400}}) {
        task_test::g_now += jump;
        g_context.RemoveTimedOutTasks();
        EXPECT_EQ(g_context.m_sendQueue.GetCount(), 1) << jump;
        EXPECT_EQ(g_context.m_recvQueue.GetCount(), 1) << jump;
    }
    EXPECT_FALSE(Logged("删除超时"));
}

}  // namespace
