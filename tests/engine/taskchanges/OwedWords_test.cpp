// The words a task owes the hub: a mark in the task's own record, written with
// the change that owes it, put in the word queue in its place, and kept until the
// hub answers a query written after it. A link that ends before that answer, a
// program killed right after the change, a stop that crosses the re-announcement
// on its way to the link, many stops at once: none loses a word or says it out of
// order or above the hub's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/daytasks/TaskWordLock.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/PacketLayer.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"
#include "support/TestSupport.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/FakeHubLink.h"

using namespace engine_test;

namespace {

const char* StateName(int) { return "state"; }

class OwedWordsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // No upload left over from another test for the pacing to wait for.
        CAutoLock lock(g_context.m_pacingLock);
        g_context.m_lastSendTick = platform::GetTickCount();
        g_context.m_outstandingBits = 0;
    }
    // The link ended: nothing is registered, and what the queue held went with it.
    void LinkEnds() {
        g_context.m_registered = 0;
        g_context.m_words.Drop();
    }
    // The next log-on.
    void LogOn() { g_context.OnConnectReply(); }
    // The packets sent as (type, status code of a status or 0), in order.
    std::vector<std::pair<int, int>> Said() {
        std::vector<std::pair<int, int>> said;
        for (const Bytes& p : link.Take()) said.emplace_back(p[0], p[0] == PKT_TASK_STATUS ? p[485] : 0);
        return said;
    }
    int Owed(int direction, int fileIndex) { return Get(direction, fileIndex).OwedWord; }
    void Stop(int mailbox, int fileIndex) { UserTaskCommands(mailbox, {fileIndex}, &StateName).Stop(); }
    void Restart(int fileIndex) { UserTaskCommands(MailboxInbox, {fileIndex}, &StateName).Restart(); }
};

const std::pair<int, int> kStop{PKT_TASK_STATUS, StatusTerminated};
const std::pair<int, int> kQuery{PKT_USER_QUERY, 0};

// Written to the link is not heard: a stop's 18 goes out with a query behind it,
// the link ends before the hub answers, and the 18 goes again after the next
// log-on; only the answer to a query written after it settles it.
TEST_F(OwedWordsTest, AWordStaysOwedUntilTheHubAnswersAQueryWrittenAfterIt) {
    const FileTaskRecord task = Stored(1, TaskDirSend, TaskAtHub);
    Stop(MailboxOutbox, task.FileIndex);
    EXPECT_EQ(Said(), (std::vector<std::pair<int, int>>{kStop, kQuery}));
    EXPECT_EQ(Owed(TaskDirSend, task.FileIndex), StatusTerminated);

    LinkEnds();
    EXPECT_TRUE(Logged("连接已断开,主站未确认文件任务[" + task.GetShownPath() + "]的状态[18],将在重新登录后发送"));
    LogOn();
    EXPECT_EQ(Said(), (std::vector<std::pair<int, int>>{kStop, kQuery}));
    EXPECT_TRUE(Logged("向主站补发文件任务[" + task.GetShownPath() + "]的状态[18]"));
    EXPECT_EQ(Owed(TaskDirSend, task.FileIndex), StatusTerminated);

    HubAnswersAQuery();
    EXPECT_EQ(Owed(TaskDirSend, task.FileIndex), 0);
    EXPECT_TRUE(Logged("主站已收到文件任务[" + task.GetShownPath() + "]的状态[18]"));
    LinkEnds();
    LogOn();
    EXPECT_TRUE(Said().empty()) << "a word the hub has read is not said again";
}

// Twenty stops given while logged on, the link cut right after the log-on that
// sent them: every one goes again after the next log-on.
TEST_F(OwedWordsTest, ADropRightAfterALogOnLosesNoOwedWord) {
    std::vector<int> stopped;
    for (int n = 1; n <= 20; ++n) stopped.push_back(Stored(n, n % 2 ? TaskDirSend : TaskDirRecv, TaskWaiting).FileIndex);
    g_context.m_registered = 0;
    for (int n = 1; n <= 20; ++n) Stop(n % 2 ? MailboxOutbox : MailboxInbox, stopped[n - 1]);
    LogOn();
    EXPECT_EQ(Answers().size(), 20u);
    LinkEnds();
    LogOn();
    EXPECT_EQ(Answers(), std::vector<int>(20, StatusTerminated));
    HubAnswersAQuery();
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(Owed(n % 2 ? TaskDirSend : TaskDirRecv, stopped[n - 1]), 0) << n;
}

// The word is owed by the very write that changes the task: a program killed
// right after the change (its databases read back from disk) still owes it, and
// says it at the next log-on. For a stop in each direction, and an inbox restart.
TEST_F(OwedWordsTest, AKillRightAfterTheChangeLeavesItsWordOwed) {
    g_context.m_registered = 0;
    const FileTaskRecord sent = Stored(1, TaskDirSend, TaskAtHub);
    const FileTaskRecord coming = Stored(2, TaskDirRecv, TaskTransferring);
    const FileTaskRecord received = Stored(3, TaskDirRecv, TaskDone);
    Stop(MailboxOutbox, sent.FileIndex);
    Stop(MailboxInbox, coming.FileIndex);
    Restart(received.FileIndex);

    ASSERT_EQ(g_sendTasks.Init(TaskDirSend), 0);
    ASSERT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    g_context.m_words.Drop();   // nothing of the dead program's memory
    EXPECT_EQ(Get(TaskDirSend, sent.FileIndex).State, TaskStopped);
    EXPECT_EQ(Get(TaskDirRecv, received.FileIndex).State, TaskAtHub);
    LogOn();
    std::vector<int> said = Answers();
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<int>{StatusAtHub, StatusTerminated, StatusTerminated}));
}

// A file an earlier version kept beside the databases is read for nothing: what
// it names is neither sent nor deleted, and a line says it is ignored.
TEST_F(OwedWordsTest, AnOldOwedStatusFileIsIgnoredWithALine) {
    const std::string victim = home.Root() + "/victim.txt";
    testing_support::WriteFile(victim, "not the station's to delete");
    FileTaskRecord planted = MakeTask(7, TaskDirRecv);
    ASSERT_TRUE(planted.SetLocalPath(victim));
    std::string bytes = "OWEDST01";
    bytes += std::string(4 + 32, '\x01');
    bytes += task_test::Bytes(&planted, sizeof planted);
    const std::string old = g_context.Layout().ProgramDir() + "/owedstatus";
    testing_support::WriteFile(old, bytes);

    NoteOldOwedFile(g_context.Layout().ProgramDir());
    LogOn();
    EXPECT_TRUE(Said().empty());
    EXPECT_TRUE(platform::IsRegularFile(victim));
    EXPECT_TRUE(platform::IsRegularFile(old)) << "not the station's to delete either";
    EXPECT_TRUE(Logged("旧版本的待发送状态文件[" + old + "]已不再使用,已忽略"));
}

// The re-announcement of a task silent for 900 s waits for the upload; the user
// stops the task meanwhile. The hub hears the 34, then the 18: the re-announcement
// took its place among the task's words before the stop read the task.
TEST_F(OwedWordsTest, AStopDuringTheReannouncementsPacingIsHeardAfterIt) {
    FileTaskRecord task = Stored(1, TaskDirSend, TaskAtHub);
    ASSERT_EQ(g_sendTasks.SetTaskSentFlag(task.FileIndex, 1), 0);
    task_test::g_now += 901;
    g_context.MaxIPUpSpeed = 64000;
    platform::DriveTickCount(100000);
    std::thread stopper;
    std::atomic<bool> stopDone{false};
    platform::g_drivenSleepSeam.Set([&](uint32_t) {
        if (stopper.joinable()) return;
        stopper = std::thread([&] {
            Stop(MailboxOutbox, task.FileIndex);
            stopDone = true;
        });
        // The stop runs through (or waits for the word lock) while the
        // re-announcement is held in its pacing.
        testing_support::WaitUntil([&] { return stopDone.load() || g_sendTasks.WordLock().Waiting() > 0; }, 10000);
    });
    {
        // An upload under way: the next packet waits for it.
        Bytes block = PlainPacket(PKT_FILE_DATA, PKT_FLAG_CHECKSUM, Bytes(4000, 0x5a));
        NoPacingWait unpaced;
        ASSERT_TRUE(g_context.SendPacket(block.data(), static_cast<int>(block.size())));
    }
    link.Take();
    g_context.m_sendCursor = -1;
    ASSERT_EQ(g_context.CheckSendQue(), 0);
    std::vector<std::pair<int, int>> said = Said();
    ASSERT_TRUE(stopper.joinable()) << "nothing waited for the upload";
    stopper.join();
    platform::g_drivenSleepSeam.Clear();
    for (const auto& more : Said()) said.push_back(more);
    platform::ReleaseTickCount();
    std::erase(said, kQuery);
    EXPECT_EQ(said, (std::vector<std::pair<int, int>>{{PKT_FILE_TASK_AGAIN, 0}, kStop}));
    EXPECT_EQ(Get(TaskDirSend, task.FileIndex).State, TaskStopped);
}

// A sink that notes when each packet reached it.
class TimedLink : public PacketSink {
public:
    bool SendPacketBytes(const void*, int length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.emplace_back(std::chrono::steady_clock::now(), length);
        return true;
    }
    // The most bits any one second saw.
    uint64_t MostBitsInASecond() {
        std::lock_guard<std::mutex> guard(m_lock);
        uint64_t most = 0;
        for (size_t i = 0; i < m_sent.size(); ++i) {
            uint64_t bits = 0;
            for (size_t j = i; j < m_sent.size() && m_sent[j].first - m_sent[i].first < std::chrono::seconds(1); ++j)
                bits += static_cast<uint64_t>(m_sent[j].second) * 8;
            most = std::max(most, bits);
        }
        return most;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sent.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> m_sent;
};

// A stop of forty rows at 64000 bit/s: its words go at the hub's rate, never more
// in any one second than the rate and one packet, and the stop itself does not
// wait for them.
TEST_F(OwedWordsTest, AManyRowStopIsSaidAtTheHubsRate) {
    std::vector<int> rows;
    for (int n = 1; n <= 40; ++n) rows.push_back(Stored(n, TaskDirSend, TaskAtHub).FileIndex);
    TimedLink timed;
    g_context.SetPacketSink(&timed);
    g_context.MaxIPUpSpeed = 64000;
    UserTaskCommands(MailboxOutbox, rows, &StateName).Stop();
    EXPECT_GE(g_context.m_words.Waiting(), 40u) << "the stop waited for its words to go out";
    g_context.m_words.SendAll();
    EXPECT_GE(timed.Count(), 40u);
    EXPECT_LE(timed.MostBitsInASecond(), 64000u + (kMaxSendPacketLength * 8u));
    g_context.SetPacketSink(&link);
}

// A stop of many rows takes the word lock row by row; a thread that comes for it
// meanwhile (a receive's end) gets it after the row the stop is on, not after
// the whole stop.
TEST_F(OwedWordsTest, AThreadThatComesDuringAManyRowStopWaitsForOneRowOnly) {
    class HeldStop : public UserTaskCommands {
    public:
        using UserTaskCommands::UserTaskCommands;
        std::function<void(int row)> onRead;

    protected:
        int ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp) override {
            if (onRead) onRead(++m_row);
            return UserTaskCommands::ReadTask(db, fileIndex, record, stamp);
        }

    private:
        int m_row = 0;
    };
    std::vector<int> rows;
    for (int n = 1; n <= 5; ++n) rows.push_back(Stored(n, TaskDirRecv, TaskWaiting).FileIndex);
    HeldStop stop(MailboxInbox, rows, &StateName);
    std::atomic<bool> ended{false};
    std::thread receiveEnd;
    int rowWhenItGotIn = 0;
    int row = 0;
    stop.onRead = [&](int r) {
        row = r;
        if (r == 1) {
            receiveEnd = std::thread([&] {
                TaskWord word(g_recvTasks.WordLock());
                rowWhenItGotIn = row;
                ended = true;
            });
            ASSERT_TRUE(testing_support::WaitUntil([] { return g_recvTasks.WordLock().Waiting() == 1; }, 10000));
        }
    };
    stop.Stop();
    receiveEnd.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rowWhenItGotIn, 1) << "it waited for more than the row the stop was on";
    for (int fileIndex : rows) EXPECT_EQ(Get(TaskDirRecv, fileIndex).State, TaskStopped);
}

}  // namespace
