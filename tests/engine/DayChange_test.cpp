// The day change: logs and day task databases move to the new date.
#include <gtest/gtest.h>

#include "engine/TransferContext.h"
#include "platform/FileSystem.h"
#include "tests/engine/MainLogCapture.h"
#include "tests/engine/daytasks/TaskArrayFixture.h"

using namespace task_test;
using testing_support::ReadFile;
using testing_support::ReadLines;

namespace {

class DayChangeTest : public TaskArrayTest {
protected:
    void SetUp() override {
        TaskArrayTest::SetUp();
        g_context.SetClock(&FakeNow);
        g_context.SetProgramDir(home.ProgramDir());
        g_context.m_day = Ymd(g_now);
        ASSERT_EQ(g_context.InitSystemVariables(), 0);
        g_context.OpenDayLogs();
    }
    // The engine objects are process-wide: leave them as other tests expect them.
    void TearDown() override {
        g_context.SetClock(&CTransferContext::SystemClock);
        g_context.SetProgramDir("");
        g_context.m_day = g_context.TodayDate();
        g_sendTasks.SetClock(&CTransferContext::SystemClock);
        g_recvTasks.SetClock(&CTransferContext::SystemClock);
    }

    void InitDatabases() {
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) db->SetClock(&FakeNow);
        ASSERT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        ASSERT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    }

    // Adds a task in the given state; returns its FileIndex.
    static int Add(TaskArray& db, int n, int direction, int state) {
        FileTaskRecord r = MakeTask(n, direction);
        EXPECT_EQ(db.AddTask(r), 0);
        if (state != TaskWaiting) {
            EXPECT_EQ(db.SetTaskState(r.FileIndex, state), 0);
        }
        return r.FileIndex;
    }

    static std::vector<std::string> PathsOf(TaskArray& db) {
        std::vector<std::string> paths;
        for (int i = 0; i < db.GetSize(); ++i) {
            FileTaskRecord r;
            EXPECT_EQ(db.GetAt(i, r), 0);
            paths.push_back(r.FileTask.GetSrcFilePath());
        }
        return paths;
    }

    int CountLines(const std::string& text) {
        int n = 0;
        for (const auto& line : ReadLines(g_mainLog.Path())) n += line.find(text) != std::string::npos;
        return n;
    }
};

}  // namespace

TEST_F(DayChangeTest, UnfinishedTasksLogsAndTheDayMoveOnAtMidnight) {
    InitDatabases();
    Add(g_sendTasks, 1, TaskDirSend, TaskWaiting);
    Add(g_sendTasks, 2, TaskDirSend, TaskDone);
    Add(g_sendTasks, 3, TaskDirSend, TaskAtHub);
    Add(g_recvTasks, 4, TaskDirRecv, TaskTransferring);
    Add(g_recvTasks, 5, TaskDirRecv, TaskError);
    const time_t yesterday = g_now;
    const std::string oldLog = g_mainLog.Path();
    LOG_MAIN(1, "last line of the old day");
    const std::string oldLogText = ReadFile(oldLog);

    EXPECT_FALSE(g_context.IsNewDay());
    g_context.CheckNewDay();
    EXPECT_FALSE(g_context.m_hNewDayEvent->IsSet());

    g_now += 12 * 3600 + 5;   // 00:00:05 of the next day
    ASSERT_TRUE(g_context.IsNewDay());
    g_context.CheckNewDay();
    EXPECT_TRUE(g_context.m_hNewDayEvent->IsSet());
    window.Take();
    EXPECT_EQ(g_context.OnNewDay(), 0);

    // The logs continue under the new date; yesterday's file is left as it was.
    EXPECT_EQ(g_mainLog.Path(), home.LogDir() + "/mirvo" + std::to_string(Ymd(g_now)) + ".log");
    EXPECT_EQ(ReadFile(oldLog), oldLogText);
    EXPECT_EQ(CountLines("跨日期操作:转存发送队列成功"), 1);
    EXPECT_EQ(CountLines("跨日期操作:转存接收队列成功"), 1);

    // Only the unfinished tasks are carried, into files of the new date.
    EXPECT_EQ(g_sendTasks.GetFileName(), FileOf(1, g_now));
    EXPECT_EQ(PathsOf(g_sendTasks), (std::vector<std::string>{"/发送/报表1.txt", "/发送/报表3.txt"}));
    EXPECT_EQ(PathsOf(g_recvTasks), (std::vector<std::string>{"/发送/报表4.txt"}));
    EXPECT_TRUE(platform::PathExists(FileOf(1, yesterday)));   // yesterday's database stays

    EXPECT_EQ(window.Count(UM_REFRESH_LIST), 1u);
    EXPECT_EQ(g_context.m_day.load(), Ymd(g_now));
    EXPECT_FALSE(g_context.IsNewDay());
    EXPECT_EQ(g_context.m_sendCarried, 0);
    EXPECT_EQ(g_context.m_recvCarried, 0);
}

TEST_F(DayChangeTest, AFailedCarryIsTakenUpAgainWithoutRepeatingTheOther) {
    // The send database is not open: its carry fails, the receive one succeeds.
    g_sendTasks.BackupFile();   // leaves it closed, whatever an earlier test did
    g_recvTasks.SetClock(&FakeNow);
    ASSERT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    Add(g_recvTasks, 1, TaskDirRecv, TaskWaiting);
    g_now += 24 * 3600;
    window.Take();

    g_context.OnNewDay();
    EXPECT_EQ(g_context.m_sendCarried, 0);
    EXPECT_EQ(g_context.m_recvCarried, 1);
    EXPECT_EQ(window.Count(UM_REFRESH_LIST), 0u);
    EXPECT_TRUE(g_context.IsNewDay());   // the day is not moved yet

    g_sendTasks.SetClock(&FakeNow);
    ASSERT_EQ(g_sendTasks.Init(TaskDirSend), 0);
    g_context.OnNewDay();
    EXPECT_EQ(CountLines("跨日期操作:转存接收队列成功"), 1);   // not carried twice
    EXPECT_EQ(CountLines("跨日期操作:转存发送队列成功"), 1);
    EXPECT_EQ(window.Count(UM_REFRESH_LIST), 1u);
    EXPECT_FALSE(g_context.IsNewDay());
}

TEST_F(DayChangeTest, AnExistingDatabaseOfTheNewDateIsKeptAside) {
    InitDatabases();
    Add(g_sendTasks, 1, TaskDirSend, TaskWaiting);
    const time_t tomorrow = g_now + 24 * 3600;
    // A file of the new date already exists, as after a clock set back across midnight.
    testing_support::WriteFile(FileOf(1, tomorrow), "a day's tasks");
    g_now = tomorrow;
    g_context.OnNewDay();

    EXPECT_EQ(PathsOf(g_sendTasks), (std::vector<std::string>{"/发送/报表1.txt"}));
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(home.ProgramDir(), entries));
    std::string aside;
    for (const auto& e : entries)
        if (e.name.rfind("send" + std::to_string(Ymd(tomorrow)) + ".bak", 0) == 0) aside = e.name;
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(ReadFile(home.ProgramDir() + "/" + aside), "a day's tasks");
}

TEST_F(DayChangeTest, AMonthJumpOnTheSameDayOfTheMonthIsStillANewDay) {
    struct tm local {};
    localtime_r(&g_now, &local);
    local.tm_mon += 1;   // same day of the month, next month
    local.tm_isdst = -1;
    g_now = mktime(&local);
    EXPECT_TRUE(g_context.IsNewDay());
}
