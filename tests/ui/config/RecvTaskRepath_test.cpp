// A changed receive folder takes the unfinished receive tasks of its contact or
// business type along, in today's receive task database: each change logged, a
// path too long for the record skipped with a log line, and the change kept even
// when the dialog is cancelled afterwards.
#include "ConfigFixture.h"
#include "config/AdvPropPage.h"
#include "config/AdvnDlg.h"
#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "engine/daytasks/TaskArray.h"

using namespace uitest;

namespace {

time_t g_clock = 0;
time_t TestClock() { return g_clock; }

// Today at hh:mm local time.
time_t TodayAt(int hour, int minute) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

int Ymd(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

class RecvTaskRepathTest : public ConfigFixture {
protected:
    void SetUp() override {
        folder.WriteConfig("A1", {7015}, "LinkUsers=B2,C3\nAdvnTypes=日报\n");
        testing_support::WriteFile(CfgFile("detail.ini"),
                                   "[B2]\nUserName=乙站\nSendPath=/data/out/B2\nRecvPath=/data/in/B2\n"
                                   "[C3]\nUserName=丙站\nSendPath=/data/out/C3\nRecvPath=/data/in/C3\n"
                                   "ForceDate=1\nForceHourMinPoint=600\n");
        testing_support::WriteFile(CfgFile("advn.ini"), "[日报]\nSendPath=/data/out/daily\nRecvPath=/data/in/daily\n"
                                                        "LinkUsers=B2,C3\n");
        LoadEngine();
        g_clock = TodayAt(12, 0);
        g_context.SetClock(&TestClock);
        ASSERT_EQ(g_recvTasks.Init(2), 0);
        OpenSheet();
    }
    void TearDown() override {
        g_context.SetClock([] { return time(nullptr); });
    }

    // A receive task as the engine stores it: names in the task, its path set.
    int AddTask(const std::string& src, const std::string& file, const std::string& subDir, const std::string& type,
                uint8_t state, const std::string& localPath) {
        FileTaskRecord r;
        r.Direction = TaskDirRecv;
        EXPECT_TRUE(r.FileTask.SetSrcId(src));
        EXPECT_TRUE(r.FileTask.SetDestId("A1"));
        EXPECT_TRUE(r.FileTask.SetSrcFilePath("/outbox/" + file));
        EXPECT_TRUE(r.FileTask.SetSubDir(subDir));
        EXPECT_TRUE(r.FileTask.SetType(type));
        r.FileTask.Date = Ymd(g_clock);
        r.FileTask.Length = r.FileTask.FileSize = 100;
        EXPECT_TRUE(r.SetLocalPath(localPath));
        EXPECT_EQ(g_recvTasks.AddTask(r), 0);
        if (state != TaskWaiting) {
            EXPECT_EQ(g_recvTasks.SetTaskState(r.FileIndex, state), 0);
        }
        return r.FileIndex;
    }
    std::string PathOf(int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ(g_recvTasks.GetTask(fileIndex, r), 0);
        return r.GetLocalPath();
    }
};

}  // namespace

TEST_F(RecvTaskRepathTest, AContactsNewReceiveFolderTakesItsUnfinishedTasksAlong) {
    const std::string today = std::to_string(Ymd(g_clock));
    const int waiting = AddTask("B2", "a.txt", "sub", "", TaskWaiting, "/data/in/B2/sub/a.txt");
    const int stopped = AddTask("B2", "b.txt", "", "", TaskStopped, "/data/in/B2/b.txt");
    const int done = AddTask("B2", "c.txt", "", "", TaskDone, "/data/in/B2/c.txt");
    const int typed = AddTask("B2", "d.txt", "", "日报", TaskWaiting, "/data/in/daily/d.txt");
    const int other = AddTask("C3", "e.txt", "", "", TaskWaiting, "/data/in/C3/e.txt");
    // New paths of 130 and 131 bytes ("/data/new/B2/yyyymmdd/" is 22): the record keeps 130.
    const std::string fitName = std::string(104, 'n') + ".txt";
    const std::string longName = std::string(105, 'n') + ".txt";
    const int fits = AddTask("B2", fitName, "", "", TaskWaiting, "/data/in/B2/" + fitName);
    const int tooLong = AddTask("B2", longName, "", "", TaskWaiting, "/data/in/B2/" + longName);

    sheet->SetActivePage(1);
    CDetailDlg d(sheet.get(), sheet->ContactPage(), 0);
    d.show();
    SetText(&d, "RecvPathEdit", QStringLiteral("/data/new/<USERID>/<YYYYMMDD>"));
    // A later check fails: the tasks are moved all the same, and stay moved.
    Child<QAbstractButton>(&d, "TimedRadio")->click();
    Press(&d, "OkButton");
    EXPECT_EQ(TakeBox(), QStringLiteral("请发送定时发送的时间点"));
    Press(&d, "CancelButton");
    sheet->reject();

    EXPECT_EQ(PathOf(waiting), "/data/new/B2/" + today + "/sub/a.txt");
    EXPECT_EQ(PathOf(stopped), "/data/new/B2/" + today + "/b.txt");
    EXPECT_EQ(PathOf(done), "/data/in/B2/c.txt");
    EXPECT_EQ(PathOf(typed), "/data/in/daily/d.txt");   // a business type's file follows its type
    EXPECT_EQ(PathOf(other), "/data/in/C3/e.txt");
    EXPECT_EQ(PathOf(fits), "/data/new/B2/" + today + "/" + fitName);
    EXPECT_EQ(PathOf(tooLong), "/data/in/B2/" + longName);
    EXPECT_EQ(folder.CountLog("的接收路径由["), 3u);
    EXPECT_EQ(folder.CountLog("/outbox/a.txt]的接收路径由[/data/in/B2/sub/a.txt]改为[/data/new/B2/" + today +
                              "/sub/a.txt]"),
              1u);
    EXPECT_EQ(folder.CountLog("超长,保留原接收路径[/data/in/B2/" + longName + "]"), 1u);
    EXPECT_EQ(ReadCfg("detail.ini").find("/data/new"), std::string::npos);

    // The database file holds the new paths: a restart finds them.
    TaskArray reopened;
    ASSERT_EQ(reopened.Init(2), 0);
    FileTaskRecord r;
    ASSERT_EQ(reopened.GetTask(waiting, r), 0);
    EXPECT_EQ(r.GetLocalPath(), "/data/new/B2/" + today + "/sub/a.txt");
}

// Before its time point, a contact that files under yesterday's date moves its
// tasks to yesterday's folder, as on receipt. Only a change of folder moves tasks;
// a change of letter case is one on Linux.
TEST_F(RecvTaskRepathTest, TheForceDateRuleAndOnlyARealChangeMoveTasks) {
    g_clock = TodayAt(5, 0);
    const std::string yesterday = std::to_string(Ymd(g_clock - 86400));
    const int task = AddTask("C3", "e.txt", "", "", TaskTransferring, "/data/in/C3/e.txt");
    sheet->SetActivePage(1);
    {
        CDetailDlg d(sheet.get(), sheet->ContactPage(), 1);
        d.show();
        Press(&d, "OkButton");   // unchanged
        ASSERT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(PathOf(task), "/data/in/C3/e.txt");
    CDetailDlg d(sheet.get(), sheet->ContactPage(), 1);
    d.show();
    SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/c3/<YYYYMMDD>"));
    Press(&d, "OkButton");
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(PathOf(task), "/data/in/c3/" + yesterday + "/e.txt");
}

// A business type's tasks from every sender, the hub included, each under its
// own date; a sender that is no contact of the running engine ends the walk.
TEST_F(RecvTaskRepathTest, ABusinessTypesNewReceiveFolderTakesTasksFromEverySender) {
    const std::string today = std::to_string(Ymd(g_clock));
    const int fromB2 = AddTask("B2", "a.txt", "", "日报", TaskWaiting, "/data/in/daily/a.txt");
    const int fromHub = AddTask("#HUB#", "h.txt", "", "日报", TaskAtHub, "/data/in/daily/h.txt");
    const int plain = AddTask("B2", "p.txt", "", "", TaskWaiting, "/data/in/B2/p.txt");
    const int unknown = AddTask("Z9", "z.txt", "", "日报", TaskWaiting, "/data/in/daily/z.txt");
    const int afterUnknown = AddTask("C3", "c.txt", "", "日报", TaskWaiting, "/data/in/daily/c.txt");

    sheet->SetActivePage(2);
    CAdvnDlg d(sheet.get(), sheet->BusinessTypePage(), 0);
    d.show();
    SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/日报/<USERID>-<USERNAME>/<YYYYMMDD>"));
    Press(&d, "OkButton");
    ASSERT_EQ(d.result(), QDialog::Accepted);

    EXPECT_EQ(PathOf(fromB2), "/data/in/日报/B2-乙站/" + today + "/a.txt");
    EXPECT_EQ(PathOf(fromHub), "/data/in/日报/#HUB#-<USERNAME>/" + today + "/h.txt");
    EXPECT_EQ(PathOf(plain), "/data/in/B2/p.txt");
    EXPECT_EQ(PathOf(unknown), "/data/in/daily/z.txt");
    EXPECT_EQ(PathOf(afterUnknown), "/data/in/daily/c.txt");
    EXPECT_EQ(folder.CountLog("更新文件任务接收路径时,查找联系人[Z9]名称失败"), 1u);
    EXPECT_EQ(folder.CountLog("的接收路径由["), 2u);
    EXPECT_EQ(sheet->m_advnTypes[0].RecvPath, "/data/in/日报/<USERID>-<USERNAME>/<YYYYMMDD>");
}
