/*
 * Exercises the compress job queue on an injected clock: duplicate adds, lookups by path, by task
 * and by origin, status and counter setters, removal, and the six-hour sweep of stale jobs. Each
 * test's SetUp resets the shared fake time and points the queue at it, so every timestamp the
 * queue stamps equals g_now at the call. The engine test does the same for the global queue and
 * undoes it on exit. A last case checks the bz2 suffix test on its own.
 */
#include "engine/compress/CompressQueue.h"

#include <gtest/gtest.h>

#include "engine/TransferContext.h"
#include "engine/compress/FileCompressor.h"
#include "tests/engine/MainLogCapture.h"

namespace {

// The fake clock; tests move it forward to age jobs, so SetUp must reset it before each test.
time_t g_now = 1700000000;
time_t FakeNow() { return g_now; }

CCompressElmt ManualJob(const std::string& input, const std::string& output) {
    CCompressElmt job;
    job.m_origin = CompressOriginManual;
    job.m_sInputPath = input;
    job.m_sOutputPath = output;
    job.m_status = CompressJobWaiting;
    return job;
}

// A task job whose output is path plus ".bz2"; only the receiver id varies, so tests can show
// which comparisons include it.
CCompressElmt TaskJob(const std::string& path, const std::string& destId) {
    CCompressElmt job = ManualJob(path, path + ".bz2");
    job.m_origin = CompressOriginTask;
    EXPECT_TRUE(job.m_task.FileTask.SetSrcId("STA001"));
    EXPECT_TRUE(job.m_task.FileTask.SetDestId(destId));
    EXPECT_TRUE(job.m_task.FileTask.SetSrcFilePath(path));
    job.m_task.FileTask.Crc32 = 0xCBF43926u;
    job.m_task.FileTask.Length = 9;
    job.m_task.FileIndex = 2;
    return job;
}

class CompressQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1700000000;
        queue.SetClock(&FakeNow);
    }
    MainLogCapture log;
    CCompressQueue queue;
};

}  // namespace

TEST_F(CompressQueueTest, SamePathsQueueOnce) {
    CCompressElmt job = TaskJob("/data/报表.txt", "STA009");
    // A second add of the same input and output paths still returns 0, but is only logged and not
    // queued.
    EXPECT_EQ(queue.AddCompressTask(job), 0);
    EXPECT_EQ(queue.AddCompressTask(job), 0);
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(log.Matching("任务已经在压缩队列中").size(), 1u);
    EXPECT_TRUE(log.Contains("任务已经在压缩队列中[/data/报表.txt]"));

    // Another output path for the same input is another job.
    CCompressElmt other = job;
    other.m_sOutputPath = "/elsewhere.bz2";
    EXPECT_EQ(queue.AddCompressTask(other), 0);
    EXPECT_EQ(queue.GetCount(), 2);

    CCompressElmt copy;
    // GetElmt copies the job out; m_lastChange was stamped from the fake clock at the add.
    ASSERT_EQ(queue.GetElmt(0, copy), 0);
    EXPECT_EQ(copy.m_lastChange, g_now);
    const uint32_t crc = copy.m_task.FileTask.Crc32;   // a packed field: read by value
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST_F(CompressQueueTest, LookupsByPathTaskAndOrigin) {
    queue.AddCompressTask(TaskJob("/data/a", "STA009"));
    queue.AddCompressTask(ManualJob("/m/one", "/m/one.bz2"));
    queue.AddCompressTask(ManualJob("/m/two.bz2", "/m/two"));

    CCompressElmt out;
    // Three jobs, so index 3 is out of range; an unknown path in SetStatus fails the same way,
    // logged with index -1.
    EXPECT_EQ(queue.GetElmt(3, out), -1);
    EXPECT_TRUE(log.Contains("获取压缩任务信息失败，index[3] Size[3]"));
    EXPECT_EQ(queue.SetStatus("/nowhere", CompressJobDone), -1);
    EXPECT_TRUE(log.Contains("获取压缩任务信息失败，index[-1] Size[3]"));

    // Indexes here count manual jobs only: the task job at 0 is skipped, so 1 is the second manual
    // job and 2 fails.
    ASSERT_EQ(queue.GetManualElmt(1, out), 0);
    EXPECT_EQ(out.m_sInputPath, "/m/two.bz2");
    EXPECT_EQ(queue.GetManualElmt(2, out), -1);
    // Contains matches input paths, not output paths.
    EXPECT_TRUE(queue.Contains("/m/one"));
    EXPECT_FALSE(queue.Contains("/m/one.bz2"));

    // HasTask leaves the receiver out of the comparison; the setters by task do not.
    FileTask other = TaskJob("/data/a", "STA777").m_task.FileTask;
    EXPECT_TRUE(queue.HasTask(other));
    EXPECT_EQ(queue.SetStatusByTask(other, CompressJobFailed), -1);
    FileTask same = TaskJob("/data/a", "STA009").m_task.FileTask;
    EXPECT_EQ(queue.SetStatusByTask(same, CompressJobFailed), 0);
    same.Crc32 ^= 1;
    EXPECT_FALSE(queue.HasTask(same));

    // Each setter restamps m_lastChange with the moved clock.
    g_now += 50;
    EXPECT_EQ(queue.SetRetryCount("/m/one", 3), 0);
    EXPECT_EQ(queue.SetWorkerSlot("/m/one", 4), 0);
    ASSERT_EQ(queue.GetElmt(1, out), 0);
    EXPECT_EQ(out.m_retryCount, 3);
    EXPECT_EQ(out.m_workerSlot, 4);
    EXPECT_EQ(out.m_lastChange, g_now);
    // Element 0 is the task job that SetStatusByTask marked failed above.
    ASSERT_EQ(queue.GetElmt(0, out), 0);
    EXPECT_EQ(out.m_status, CompressJobFailed);

    // RemoveElmt: a task job by its task, a manual job by its input path.
    CCompressElmt byTask = TaskJob("/data/a", "STA009");
    // The input path differs, yet the job is found and removed by its task fields.
    byTask.m_sInputPath = "/another/path";
    EXPECT_EQ(queue.RemoveElmt(byTask), 0);
    EXPECT_FALSE(queue.Contains("/data/a"));
    EXPECT_EQ(queue.RemoveElmt(ManualJob("/m/one", "/x")), 0);
    EXPECT_FALSE(queue.Contains("/m/one"));
    EXPECT_EQ(queue.RemoveElmt(ManualJob("/m/none", "/x")), 0);   // a miss is only logged

    queue.AddCompressTask(TaskJob("/data/b", "STA009"));
    // Only the manual job "/m/two.bz2" remains to drop, leaving the task job just added.
    EXPECT_EQ(queue.RemoveManualElmts(), 0);
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(queue.Remove("/data/b"), 0);
    EXPECT_EQ(queue.Remove("/data/b"), -1);
}

TEST_F(CompressQueueTest, SweepRemovesJobsUnchangedForMoreThanSixHours) {
    CCompressElmt waiting = ManualJob("/old/waiting", "/o1");
    CCompressElmt running = ManualJob("/old/running", "/o2");
    CCompressElmt fresh = ManualJob("/fresh", "/o3");
    queue.AddCompressTask(waiting);
    queue.AddCompressTask(running);
    queue.SetStatus("/old/running", CompressJobRunning);
    g_now += 1;
    queue.AddCompressTask(fresh);

    // Jobs 21601 seconds old go and the one exactly 21600 old stays: the limit is strictly more
    // than six hours, whatever the status. The log counts two waiting and one running before the
    // sweep, and two removed.
    g_now += 21600;   // the first two are now 21601 seconds old, the third 21600
    EXPECT_EQ(queue.SweepTimedOut(), 0);
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_TRUE(queue.Contains("/fresh"));
    EXPECT_TRUE(log.Contains("压缩任务对列中有未处理的任务数[2]，正在处理的任务数[1],超时处理任务[2]"));
}

TEST_F(CompressQueueTest, EngineSweepsAtOnceThenEverySixHours) {
    // The engine sweeps the global queue on its own clock.
    g_compressQueue.SetClock(&FakeNow);
    CTransferContext& ctx = g_context;
    // A last sweep at 0 makes the first check sweep at once and record g_now.
    ctx.m_lastQueueSweep = 0;
    ctx.CheckCompressQueue();
    EXPECT_EQ(ctx.m_lastQueueSweep, g_now);
    EXPECT_EQ(log.Matching("压缩任务对列中有未处理的任务数").size(), 1u);
    g_now += 21600;
    ctx.CheckCompressQueue();
    EXPECT_EQ(log.Matching("压缩任务对列中有未处理的任务数").size(), 1u);
    g_now += 1;
    ctx.CheckCompressQueue();
    EXPECT_EQ(log.Matching("压缩任务对列中有未处理的任务数").size(), 2u);
    // Unhook the fake clock so later users of the global queue read real time.
    g_compressQueue.SetClock(nullptr);
}

TEST(IsBz2FileName, ExactLowerCaseSuffixOnly) {
    struct {
        const char* path;
        bool expected;
    } const cases[] = {
        {"a.bz2", true}, {".bz2", true}, {"/x/y.txt.bz2", true}, {"a.BZ2", false},
        {"a.bz2.txt", false}, {"bz2", false}, {"", false}, {nullptr, false},
    };
    // Only a lower-case ".bz2" at the very end counts, a bare ".bz2" included; null and empty give
    // false.
    for (const auto& c : cases) EXPECT_EQ(IsBz2FileName(c.path), c.expected) << (c.path ? c.path : "(null)");
}
