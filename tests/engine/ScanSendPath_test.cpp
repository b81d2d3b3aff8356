// The scan thread on real folders: its 2-second passes on the driven tick count,
// the interval and timed modes, the link state and the stop.
#include <sys/stat.h>

#include "engine/ScanSendPath.h"
#include "tests/engine/send/ScanFixture.h"

using namespace scan_test;

namespace {

class ScanSendPathTest : public ScanTest {
protected:
    std::atomic<bool> linkNormal{true};
    ScanSendPath thread{context, [this] { return linkNormal.load(); }};

    void TearDown() override {
        context.m_running.Set(0);
        thread.Join();
        ScanTest::TearDown();
    }

    // Drives the tick count on and waits for the thread's next wake-up.
    void NextRound(uint32_t ms = ScanSendPath::kPassInterval) {
        const uint64_t rounds = thread.Rounds();
        platform::AdvanceTickCount(ms);
        ASSERT_TRUE(WaitUntil([&] { return thread.Rounds() > rounds; }));
    }
};

}  // namespace

TEST_F(ScanSendPathTest, IntervalFoldersAreScannedOnPassesTwoSecondsApartWhileTheLinkIsNormal) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt");
    Flag(a);
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.Rounds() >= 1; }));
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{a});
    EXPECT_TRUE(log.Contains("ScanSendPath thread begin"));

    // No wake-up before two seconds of ticks.
    const std::string b = Write(out + "/k2/b.txt");
    Flag(b);
    platform::AdvanceTickCount(ScanSendPath::kPassInterval - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(thread.Rounds(), 1u);
    // A wake-up, but the folder's minute has not passed.
    NextRound(1);
    EXPECT_EQ(Tasks().size(), 1u);
    NextRound(60000);
    EXPECT_EQ(TaskPaths(), (std::vector<std::string>{a, b}));

    // Nothing is scanned while the link is not normal.
    linkNormal = false;
    const uint64_t scans = thread.Scans();
    const std::string c = Write(out + "/k2/c.txt");
    Flag(c);
    NextRound(120000);
    NextRound();
    EXPECT_EQ(thread.Scans(), scans);
    EXPECT_EQ(Tasks().size(), 2u);
    linkNormal = true;
    NextRound();
    EXPECT_EQ(Tasks().size(), 3u);

    context.m_running.Set(0);
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 0);
}

TEST_F(ScanSendPathTest, TimedFoldersSendEveryFileAtTheListedTimes) {
    g_now = At(2024, 3, 15, 12, 59, 30);
    CLinkUserInfo& k2 = AddContact("k0002", out + "/k2");
    k2.SendMode = 1;
    k2.TimerSendTimes = {1300, 1700};
    k2.Compress = 1;
    const std::string dir = out + "/k2";
    const std::string a = Write(dir + "/a.txt");
    const std::string leftover = Write(dir + "/a.txt.ok", "");         // an empty flag beside its file
    const std::string ownFlag = Write(dir + "/n.ok", "not empty");      // a file of its own
    const std::string lone = Write(dir + "/lone.ok", "");               // no file beside it
    const std::string b = Write(dir + "/b.txt");
    const std::string bz2 = Write(dir + "/b.txt.bz2");                  // the compressed copy of b.txt
    platform::CreateDirectories(dir + "/d");
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);            // no file to send, nor to wait on

    ASSERT_EQ(thread.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.Rounds() >= 1; }));
    EXPECT_TRUE(Tasks().empty());

    g_now = At(2024, 3, 15, 13, 0, 40);
    NextRound(20000);
    EXPECT_EQ(TaskPaths(), (std::vector<std::string>{a, b, lone, ownFlag}));
    EXPECT_EQ(uint32_t{Tasks()[0].FileTask.Options}, kOptionCompressed);
    EXPECT_TRUE(log.Contains("定时发送，压缩文件的源文件[" + b + "]存在,对压缩文件[" + bz2 + "]不做处理!"));
    EXPECT_TRUE(log.Contains("[" + dir + "/d]是一个目录"));
    EXPECT_TRUE(log.Contains("[" + dir + "/pipe]不是一个普通文件"));
    // Nothing is removed in this mode.
    for (const auto& p : {a, leftover, ownFlag, lone, b, bz2}) EXPECT_TRUE(Exists(p)) << p;

    // 13:00 has been served; the files wait for 17:00.
    g_now = At(2024, 3, 15, 16, 59);
    NextRound(60000);
    EXPECT_FALSE(log.Contains("任务已经在队列中"));
    g_now = At(2024, 3, 15, 17, 0);
    NextRound(20000);
    EXPECT_EQ(Tasks().size(), 4u);
    EXPECT_EQ(log.Matching("任务已经在队列中").size(), 4u);
}
