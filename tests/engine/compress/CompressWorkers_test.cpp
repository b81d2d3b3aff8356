// The compression workers end to end: real files, the real queue, the day task
// databases and the engine's message thread running the bookkeeping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WorkerThreads.h"
#include "engine/compress/CompressQueue.h"
#include "engine/compress/FileCompressor.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"
#include "tests/engine/compress/CompressTestSupport.h"

using compress_test::RandomBytes;
using compress_test::TextBytes;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

constexpr int32_t kFileTime = 1600000000;

void EmptyQueue() {
    CCompressElmt job;
    while (g_compressQueue.GetCount() > 0 && g_compressQueue.GetElmt(0, job) == 0)
        g_compressQueue.Remove(job.m_sInputPath);
}

using testing_support::WaitUntil;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

// The engine's message thread, which runs the compression bookkeeping on the
// compression events and on its idle passes, for the life of the object.
class MessageThreadRun {
public:
    MessageThreadRun() { EXPECT_EQ(m_thread.Start(), 0); }
    ~MessageThreadRun() {
        g_context.m_running.Set(0);
        m_thread.Join();
        g_context.m_running.Set(1);
    }

private:
    MessageProcessThread m_thread{&g_context};
};

class CompressWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(g_context.InitSystemVariables(), 0);
        ASSERT_EQ(g_sendTasks.Init(1), 0);
        ASSERT_EQ(g_recvTasks.Init(2), 0);
        EmptyQueue();
        platform::CreateDirectories(Data(""));
        platform::CreateDirectories(Recv(""));
    }
    void TearDown() override {
        g_context.ShutdownCompressWorkers();
        EmptyQueue();
    }

    // A worker busy inside one block of the library may outlast a stop's wait; it
    // keeps its slot until it has ended, and the message thread's next pass after
    // that frees it.
    static bool AllSlotsFreed() {
        g_context.ProcessCompressResults();
        for (int slot = 0; slot < CTransferContext::kCompressWorkers; ++slot)
            if (g_context.m_hWorkers[slot].InUse()) return false;
        return true;
    }

    std::string Data(const std::string& name) const { return log.Home().Root() + "/send/" + name; }
    std::string Recv(const std::string& name) const { return log.Home().Root() + "/recv/" + name; }

    static uint32_t CrcOf(const std::string& path) {
        const std::optional<uint32_t> crc = WholeFileCrc(path);
        EXPECT_TRUE(crc) << path;
        return crc.value_or(0);
    }

    // A send task for a file to be sent compressed, and its compression job, as the
    // send side queues them.
    static CCompressElmt QueueCompression(const std::string& path) {
        FileTaskRecord record;
        EXPECT_TRUE(record.FileTask.SetSrcId("STA001"));
        EXPECT_TRUE(record.FileTask.SetDestId("STA009"));
        EXPECT_TRUE(record.FileTask.SetSrcFilePath(path));
        int64_t size = 0;
        StatFileSize(path, size);
        record.FileTask.Length = record.FileTask.FileSize = static_cast<uint32_t>(size);
        record.FileTask.time = kFileTime;
        record.FileTask.Crc32 = CrcOf(path);
        record.FileTask.Options = kOptionCompressed;
        record.CompressState = CompressJobWaiting;
        EXPECT_EQ(g_sendTasks.AddTask(record), 0);
        return Queue(record, CompressKindCompress, path, path + ".bz2");
    }

    // A received ".bz2" file's task and its decompression job, as the receive side
    // queues them. crc is what the sender announced.
    static CCompressElmt QueueDecompression(const std::string& bz2, uint32_t crc) {
        FileTaskRecord record;
        record.Direction = TaskDirRecv;
        EXPECT_TRUE(record.FileTask.SetSrcId("STA009"));
        EXPECT_TRUE(record.FileTask.SetDestId("STA001"));
        EXPECT_TRUE(record.FileTask.SetSrcFilePath("D:/out/" + ExtractFileName(bz2)));
        EXPECT_TRUE(record.SetLocalPath(bz2));
        record.FileTask.time = kFileTime;
        record.FileTask.Crc32 = crc;
        record.FileTask.Options = kOptionCompressed;
        record.State = TaskTransferring;
        EXPECT_EQ(g_recvTasks.AddTask(record), 0);
        // As the receive side queues it: its last block in, the task transferring,
        // the file read under its temporary name, which turns into the final one
        // only after the decompressed file has passed.
        EXPECT_TRUE(platform::MoveFileTo(bz2, RecvTempPath(bz2), true));
        return Queue(record, CompressKindDecompress, RecvTempPath(bz2), bz2.substr(0, bz2.size() - 4));
    }

    static CCompressElmt Queue(const FileTaskRecord& record, uint8_t kind, const std::string& in,
                               const std::string& out) {
        CCompressElmt job;
        job.m_origin = CompressOriginTask;
        job.m_kind = kind;
        job.m_task = record;
        job.m_sInputPath = in;
        job.m_sOutputPath = out;
        job.m_fileTime = record.FileTask.time;
        job.m_status = CompressJobWaiting;
        job.m_pOwner = &g_context;
        EXPECT_EQ(g_compressQueue.AddCompressTask(job), 0);
        g_context.m_hCompressStartEvent->Set();
        return job;
    }

    static CCompressElmt QueueManual(const std::string& in, const std::string& out) {
        CCompressElmt job;
        job.m_origin = CompressOriginManual;
        job.m_sInputPath = in;
        job.m_sOutputPath = out;
        job.m_fileTime = kFileTime;
        job.m_status = CompressJobWaiting;
        job.m_pOwner = &g_context;
        EXPECT_EQ(g_compressQueue.AddCompressTask(job), 0);
        return job;
    }

    static CCompressElmt Job(const std::string& input) {
        CCompressElmt job;
        for (int i = 0; i < g_compressQueue.GetCount(); ++i)
            if (g_compressQueue.GetElmt(i, job) == 0 && job.m_sInputPath == input) return job;
        ADD_FAILURE() << "no job for " << input;
        return job;
    }

    static FileTaskRecord Task(TaskArray& db, int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ(db.GetTask(fileIndex, r), 0);
        return r;
    }

    std::set<std::string> Names(const std::string& folder) const {
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(folder, entries);
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        return names;
    }

    static bool QueueEmpty() { return g_compressQueue.GetCount() == 0; }

    MainLogCapture log;
};

}  // namespace

// Files of every size go out compressed and come back decompressed through the
// workers, eight jobs for five workers each way, with their CRC intact.
TEST_F(CompressWorkersTest, FilesRoundTripThroughTheWorkersWithTheirCrc) {
    const std::vector<std::string> contents = {
        "",           "x",  TextBytes(1000000, 1), RandomBytes(1000000, 2), TextBytes(70000, 3),
        RandomBytes(5000, 4), TextBytes(300000, 5), RandomBytes(333333, 6),
    };
    std::vector<CCompressElmt> jobs;
    for (size_t i = 0; i < contents.size(); ++i) {
        std::string path = Data("file" + std::to_string(i) + ".dat");
        WriteFile(path, contents[i]);
        jobs.push_back(QueueCompression(path));
    }
    {
        MessageThreadRun messageThread;
        ASSERT_TRUE(WaitUntil(QueueEmpty, kWait));
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string bz2 = jobs[i].m_sOutputPath;
        FileTaskRecord task = Task(g_sendTasks, jobs[i].m_task.FileIndex);
        EXPECT_EQ(task.FileTask.GetSrcFilePath(), bz2);
        EXPECT_EQ(task.CompressState, CompressJobDone);
        int64_t size = 0;
        ASSERT_EQ(StatFileSize(bz2, size), 0);
        const uint32_t length = task.FileTask.Length;   // a packed field: read by value
        EXPECT_EQ(length, static_cast<uint32_t>(size));
        EXPECT_EQ(GetFileMTime(bz2), kFileTime);
        // The receiver gets the ".bz2" and decompresses it.
        ASSERT_TRUE(platform::CopyFileTo(bz2, Recv(ExtractFileName(bz2)), false));
        jobs[i] = QueueDecompression(Recv(ExtractFileName(bz2)), task.FileTask.Crc32);
    }
    {
        MessageThreadRun messageThread;
        ASSERT_TRUE(WaitUntil(QueueEmpty, kWait));
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ReadFile(jobs[i].m_sOutputPath) == contents[i]);
        EXPECT_EQ(GetFileMTime(jobs[i].m_sOutputPath), kFileTime);
        FileTaskRecord task = Task(g_recvTasks, jobs[i].m_task.FileIndex);
        EXPECT_EQ(task.State, TaskDone);
        EXPECT_EQ(task.CompressState, CompressJobDone);
    }
    EXPECT_EQ(log.Matching("文件解压缩操作已经完成").size(), contents.size());
}

// Five jobs take the five slots; the sixth waits for the first slot freed. A
// finished manual job stays queued but never frees a slot again.
TEST_F(CompressWorkersTest, SixthJobTakesTheFirstFreedSlotAndFinishedJobsAreCollectedOnce) {
    std::vector<CCompressElmt> jobs;
    for (int i = 0; i < 6; ++i) {
        std::string path = Data("m" + std::to_string(i));
        WriteFile(path, i == 3 ? std::string("tiny") : RandomBytes(2u << 20, 10 + i));
        jobs.push_back(QueueManual(path, path + ".bz2"));
    }
    CTransferContext& ctx = g_context;
    ctx.StartCompressWorkers();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Job(jobs[i].m_sInputPath).m_workerSlot, i);
        EXPECT_TRUE(ctx.m_hWorkers[i].InUse());
    }
    EXPECT_EQ(Job(jobs[5].m_sInputPath).m_status, CompressJobWaiting);

    // The tiny job ends first; once collected, its slot goes to the sixth job.
    ASSERT_TRUE(WaitUntil([&] {
        ctx.ProcessCompressResults();
        return Job(jobs[3].m_sInputPath).m_workerSlot == -1;
    }, kWait));
    EXPECT_EQ(Job(jobs[3].m_sInputPath).m_status, CompressJobDone);
    ctx.StartCompressWorkers();
    EXPECT_EQ(Job(jobs[5].m_sInputPath).m_workerSlot, 3);
    ASSERT_TRUE(ctx.m_pWorkerElmts[3]);
    EXPECT_EQ(ctx.m_pWorkerElmts[3]->m_sInputPath, jobs[5].m_sInputPath);

    // Later passes meet the finished job again and leave the slot to its new owner.
    for (int pass = 0; pass < 5; ++pass) ctx.ProcessCompressResults();
    EXPECT_TRUE(ctx.m_hWorkers[3].InUse());
    ASSERT_TRUE(ctx.m_pWorkerElmts[3]);
    EXPECT_EQ(ctx.m_pWorkerElmts[3]->m_sInputPath, jobs[5].m_sInputPath);
    EXPECT_EQ(g_compressQueue.GetCount(), 6);

    // The dialog closes: its jobs go and its workers stop, leaving no partial file.
    g_compressQueue.RemoveManualElmts();
    EXPECT_EQ(ctx.StopManualCompressWorkers(), 0);
    EXPECT_TRUE(WaitUntil(AllSlotsFreed, kWait));
    EXPECT_EQ(log.Matching("手工设置线程退出").size(), 5u);
    EXPECT_TRUE(log.Contains("压缩线程被用户中断[" + jobs[0].m_sInputPath + "]"));
    std::set<std::string> expected = {"m0", "m1", "m2", "m3", "m3.bz2", "m4", "m5"};
    EXPECT_EQ(Names(Data("")), expected);
}

// A worker reports its result in the queue before it has ended: the job is not
// collected, nor its slot freed, until the thread is gone.
TEST_F(CompressWorkersTest, ResultIsCollectedOnlyAfterTheWorkerHasEnded) {
    std::string path = Data("big");
    WriteFile(path, RandomBytes(1500000, 20));
    CCompressElmt job = QueueCompression(path);
    CTransferContext& ctx = g_context;
    ctx.StartCompressWorkers();
    ASSERT_TRUE(ctx.m_hWorkers[0].InUse());

    // As if the worker had just reported and not yet returned.
    g_compressQueue.SetStatus(path, CompressJobDone);
    ctx.ProcessCompressResults();
    EXPECT_TRUE(ctx.m_hWorkers[0].InUse());
    EXPECT_EQ(Job(path).m_workerSlot, 0);
    EXPECT_EQ(Task(g_sendTasks, job.m_task.FileIndex).CompressState, CompressJobRunning);

    ASSERT_TRUE(WaitUntil([&] {
        ctx.ProcessCompressResults();
        return QueueEmpty();
    }, kWait));
    EXPECT_FALSE(ctx.m_hWorkers[0].InUse());
    EXPECT_EQ(Task(g_sendTasks, job.m_task.FileIndex).CompressState, CompressJobDone);
}

// A job that always fails runs six times, then its task ends in the error state.
TEST_F(CompressWorkersTest, FailingJobRunsSixTimesThenTheTaskFails) {
    std::string path = Data("vanishing.txt");
    WriteFile(path, "content");
    CCompressElmt job = QueueCompression(path);
    ::unlink(path.c_str());
    {
        MessageThreadRun messageThread;
        ASSERT_TRUE(WaitUntil(QueueEmpty, kWait));
    }
    EXPECT_EQ(log.Matching("开始压缩文件[" + path + "]").size(), 6u);
    for (int retry = 0; retry < 5; ++retry)
        EXPECT_TRUE(log.Contains("压缩任务[" + path + "]第[" + std::to_string(retry) + "]次压缩操作")) << retry;
    EXPECT_TRUE(log.Contains("压缩任务重试了[5]都失败"));
    FileTaskRecord task = Task(g_sendTasks, job.m_task.FileIndex);
    EXPECT_EQ(task.State, TaskError);
    EXPECT_EQ(task.CompressState, CompressJobFailed);
}

// A decompressed file whose CRC differs from the sender's fails like any other run;
// a CRC of 0 means there is nothing to compare.
TEST_F(CompressWorkersTest, DecompressedCrcIsCheckedUnlessTheTaskHasNone) {
    WriteFile(Recv("good"), "received content");
    ASSERT_EQ(CompressFile(Recv("good").c_str(), Recv("good.bz2").c_str(), nullptr), 0);
    ASSERT_TRUE(platform::CopyFileTo(Recv("good.bz2"), Recv("nocrc.bz2"), false));
    const uint32_t right = CrcOf(Recv("good"));
    ::unlink(Recv("good").c_str());
    CCompressElmt wrong = QueueDecompression(Recv("good.bz2"), right ^ 0x10u);
    CCompressElmt none = QueueDecompression(Recv("nocrc.bz2"), 0);
    {
        MessageThreadRun messageThread;
        ASSERT_TRUE(WaitUntil(QueueEmpty, kWait));
    }
    char line[160];
    std::snprintf(line, sizeof line, "接收文件中的校验和[0x%x]与任务中的校验和[0x%x]不同!", right, right ^ 0x10u);
    EXPECT_EQ(log.Matching(line).size(), 6u);
    EXPECT_TRUE(log.Contains("压缩任务重试了[5]都失败,请手工解压缩文件"));
    EXPECT_EQ(Task(g_recvTasks, wrong.m_task.FileIndex).State, TaskError);
    EXPECT_EQ(Task(g_recvTasks, none.m_task.FileIndex).State, TaskDone);
    EXPECT_EQ(ReadFile(Recv("nocrc")), "received content");
    // The file that failed never got a name; the one without a CRC is in place.
    EXPECT_FALSE(platform::PathExists(Recv("good")));
    EXPECT_FALSE(platform::PathExists(Recv("good.bz2")));
    EXPECT_TRUE(platform::PathExists(Recv("nocrc.bz2")));
}

// A restarted task stops its worker in the middle: the job goes, no partial file
// is left, and the task waits to be compressed again.
TEST_F(CompressWorkersTest, StoppingOneWorkerLeavesNoPartialFile) {
    std::string path = Data("long");
    WriteFile(path, RandomBytes(2u << 20, 30));
    CCompressElmt job = QueueCompression(path);
    CTransferContext& ctx = g_context;
    ctx.StartCompressWorkers();
    // Stopped in the middle: once its worker has begun.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("开始压缩文件[" + path + "]"); }, kWait));
    EXPECT_EQ(ctx.StopCompressWorker(0, path.c_str(), CompressOriginTask, CompressKindCompress), -1);
    EXPECT_EQ(ctx.StopCompressWorker(job.m_task.FileIndex, nullptr, CompressOriginTask, CompressKindCompress), -1);
    EXPECT_EQ(ctx.StopCompressWorker(job.m_task.FileIndex, path.c_str(), CompressOriginTask, CompressKindCompress), 0);
    EXPECT_TRUE(WaitUntil(AllSlotsFreed, kWait));
    EXPECT_TRUE(QueueEmpty());
    EXPECT_EQ(Names(Data("")), std::set<std::string>{"long"});
    EXPECT_TRUE(log.Contains("压缩线程被用户中断[" + path + "]"));
    EXPECT_EQ(Task(g_sendTasks, job.m_task.FileIndex).CompressState, CompressJobWaiting);
}

// Stopping every worker under load: the stopped jobs stay queued, run again and
// finish; no partial file is ever left under an output name.
TEST_F(CompressWorkersTest, StopAllUnderLoadThenTheJobsRunAgainAndFinish) {
    std::vector<std::string> contents;
    std::vector<CCompressElmt> jobs;
    for (int i = 0; i < 7; ++i) {
        contents.push_back(RandomBytes(512u << 10, 40 + i));
        std::string path = Data("load" + std::to_string(i));
        WriteFile(path, contents.back());
        jobs.push_back(QueueCompression(path));
    }
    MessageThreadRun messageThread;
    ASSERT_TRUE(WaitUntil([&] { return Job(jobs[0].m_sInputPath).m_status == CompressJobRunning; }, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_context.m_hCloseCompressEvent->Set();
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("压缩线程被用户中断"); }, kWait));
    // Whatever lies beside the inputs now is a whole compressed file.
    for (const auto& name : Names(Data(""))) {
        if (!IsBz2FileName(name.c_str())) continue;
        SCOPED_TRACE(name);
        ASSERT_EQ(DecompressFile(Data(name).c_str(), Data("check").c_str(), nullptr), 0);
        EXPECT_TRUE(ReadFile(Data("check")) == ReadFile(Data(name.substr(0, name.size() - 4))));
    }

    ASSERT_TRUE(WaitUntil(QueueEmpty, kWait));
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(DecompressFile(jobs[i].m_sOutputPath.c_str(), Data("check").c_str(), nullptr), 0);
        EXPECT_TRUE(ReadFile(Data("check")) == contents[i]);
        EXPECT_EQ(Task(g_sendTasks, jobs[i].m_task.FileIndex).CompressState, CompressJobDone);
    }
}
