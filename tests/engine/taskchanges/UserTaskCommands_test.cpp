// The restart of send tasks as the command thread runs it, on real day databases
// and real files: which task a restart sets going (a compressed one's own, with a
// name and a compression state that agree), a source that cannot be read, and
// the order of the commands while a restart reads its file (held at the CRC32
// calculator): other tasks' stops go on, a later restart of the same task waits,
// a stop or delete of it calls its read off; the reads of many rows go in turn
// on one reader, and the exit calls them off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/CommandThread.h"
#include "engine/compress/CompressElmt.h"
#include "engine/compress/CompressQueue.h"
#include "engine/crc/FileCrc32.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/GatedCrc.h"
#include "tests/engine/HeldCrc.h"

using namespace engine_test;
using testing_support::Signal;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang
constexpr int32_t kFileTime = 1700000000;

const char* NameOfState(int) { return "state"; }

// A disk that fails every read, as a bad sector does.
class FailingCrc : public FileCrc32 {
protected:
    long ReadChunk(int, unsigned char*, size_t) override {
        errno = EIO;
        return -1;
    }
};

// The commands with the restart's calculator in the test's hand.
class Commands : public UserTaskCommands {
public:
    Commands(int mailbox, std::vector<int> tasks, FileCrc32* crc)
        : UserTaskCommands(mailbox, std::move(tasks), &NameOfState), m_crc(crc) {}

protected:
    FileCrc32* CrcCalculator() override { return m_crc; }

private:
    FileCrc32* m_crc;
};

class UserTaskCommandsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        wasRunning = g_context.m_running.Get();
        g_context.m_running.Set(1);
        ASSERT_EQ(commands.Start(), 0);
    }
    void TearDown() override {
        crc.release.Set();
        for (GatedCrc& gate : gates) gate.LetAllThrough();
        UserTaskCommands::StopReads(false);
        commands.Finish();
        commands.Join();
        g_context.m_running.Set(wasRunning);
        ClearCompressions();
        EngineTest::TearDown();
    }

    // The command as the window posts it.
    void Post(int mailbox, std::vector<int> tasks, void (UserTaskCommands::*command)(), FileCrc32* calculator = nullptr) {
        auto part = std::make_shared<Commands>(mailbox, std::move(tasks), calculator);
        ASSERT_NE(UserTaskCommands::Post(commands, part, command), 0u);
    }
    bool Settled() { return WaitUntil([&] { return commands.Done() == commands.Posted(); }, kWait); }

    // A send task of a file as the scan made it: size, time and CRC32 of content.
    FileTaskRecord SendTask(int n, const std::string& content, int state, uint32_t options = 0) {
        const std::string path = home.Root() + "/out" + std::to_string(n) + ".txt";
        WriteFile(path, content);
        platform::SetFileTimes(path, kFileTime, kFileTime);
        const std::optional<uint32_t> crc = WholeFileCrc(path);
        EXPECT_TRUE(crc) << path;
        FileTaskRecord r = MakeTask(n, TaskDirSend);
        EXPECT_TRUE(r.FileTask.SetSrcFilePath(path));
        r.FileTask.Length = r.FileTask.FileSize = static_cast<uint32_t>(content.size());
        r.FileTask.time = kFileTime;
        r.FileTask.Crc32 = crc.value_or(0);
        r.FileTask.Options = options;
        r.CompressState = options & kOptionCompressed ? CompressJobWaiting : 0;
        EXPECT_EQ(g_sendTasks.AddTask(r), 0);
        if (state != TaskWaiting) {
            EXPECT_EQ(g_sendTasks.SetTaskState(r.FileIndex, state), 0);
        }
        return Get(TaskDirSend, r.FileIndex);
    }
    // The task as its compression worker leaves it: pointed at path + ".bz2" of
    // the given size, its compression done.
    FileTaskRecord Compressed(const FileTaskRecord& task, uint32_t bz2Size) {
        FileTask bz2 = task.FileTask;
        EXPECT_TRUE(bz2.SetSrcFilePath(task.FileTask.GetSrcFilePath() + ".bz2"));
        bz2.Length = bz2Size;
        EXPECT_EQ(g_sendTasks.UpdateCompressedTask(task.FileTask, 0, bz2, CompressJobDone), 0);
        return Get(TaskDirSend, task.FileIndex);
    }
    static int State(int fileIndex) { return Get(TaskDirSend, fileIndex).State; }
    // Every waiting send task stopped: none left for the next send check.
    static void StopWaitingTasks() {
        for (const FileTaskRecord& r : All(g_sendTasks))
            if (r.State == TaskWaiting) {
                EXPECT_EQ(g_sendTasks.SetTaskState(r.FileIndex, TaskStopped), 0);
            }
    }
    static void ClearCompressions() {
        CCompressElmt job;
        for (int guard = 0; guard < 100 && g_compressQueue.GetCount() > 0 && g_compressQueue.GetElmt(0, job) == 0; ++guard)
            g_compressQueue.Remove(job.m_sInputPath);
    }

    // The texts of the boxes the window was asked to show.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (auto& message : window.Take())
            if (message.message == UM_TASK_WARNING)
                if (const auto* text = message.Payload<std::string>()) texts.push_back(*text);
        return texts;
    }

    // The send check's one step from the first undone task.
    static void SendCheck() {
        g_context.m_sendCursor = -1;
        g_context.m_lastSendStep.reset();
        g_context.CheckSendQue();
    }
    // The paths of the tasks announced (type 31) since the last look.
    std::vector<std::string> Announced() {
        std::vector<std::string> paths;
        for (const Bytes& p : link.Take())
            if (p[0] == PKT_FILE_TASK) paths.push_back(PacketTask(p.data()).GetSrcFilePath());
        return paths;
    }

    // A calculator that holds each read until let through, kept until the end.
    GatedCrc& Gate() { return gates.emplace_back(); }

    CommandThread commands{&g_context};
    HeldCrc crc;
    std::deque<GatedCrc> gates;
    int wasRunning = 0;
};

}  // namespace

// A restart of a task sent compressed, whose source is as the task recorded it,
// sets that same task going again; it goes with its ".bz2" while that is whole,
// and is compressed again from its source otherwise, so the send check never
// announces a file flagged compressed under a name without ".bz2". Only a changed
// source adds a task.
TEST_F(UserTaskCommandsTest, ARestartOfACompressedTaskSetsItsOwnTaskGoingWithANameAndCompressionThatAgree) {
    const std::string content(6000, 'z');
    enum Bz2 { kWhole, kGone, kCutShort, kNeverMade };
    struct Case {
        const char* what;
        Bz2 bz2;
        int state;
        bool sourceChanged;
        bool sentAsIs;   // with its ".bz2"; else compressed again from its source
    };
    const Case cases[] = {
        {"sent, its .bz2 whole", kWhole, TaskDone, false, true},
        {"at the hub, its .bz2 gone", kGone, TaskAtHub, false, false},
        {"in error, its .bz2 cut short", kCutShort, TaskError, false, false},
        // A stop while the file was compressed: the job's end recorded its
        // compression done on the task, which still names its source.
        {"stopped while compressed", kNeverMade, TaskStopped, false, false},
        {"sent, its source changed since", kWhole, TaskDone, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTaskRecord task = SendTask(++n, content, TaskWaiting, kOptionCompressed);
        const std::string source = task.FileTask.GetSrcFilePath();
        const uint32_t bz2Size = 321;
        if (c.bz2 == kNeverMade) {
            ASSERT_EQ(g_sendTasks.SetCompressState(task.FileIndex, CompressJobDone), 0);
        } else {
            task = Compressed(task, bz2Size);
            if (c.bz2 != kGone) WriteFile(source + ".bz2", std::string(c.bz2 == kWhole ? bz2Size : bz2Size / 2, 'b'));
            if (c.bz2 != kGone) platform::SetFileTimes(source + ".bz2", kFileTime, kFileTime);
        }
        ASSERT_EQ(g_sendTasks.SetTaskState(task.FileIndex, c.state), 0);
        if (c.sourceChanged) {
            WriteFile(source, content + "more");
            platform::SetFileTimes(source, kFileTime + 60, kFileTime + 60);
        }
        task = Get(TaskDirSend, task.FileIndex);
        const int tasksBefore = g_sendTasks.GetSize();
        Post(c.state == TaskDone ? MailboxSentBox : MailboxOutbox, {task.FileIndex}, &UserTaskCommands::Restart);
        ASSERT_TRUE(Settled());

        const FileTaskRecord now = Get(TaskDirSend, task.FileIndex);
        if (c.sourceChanged) {
            EXPECT_EQ(g_sendTasks.GetSize(), tasksBefore + 1) << "a changed source adds its task";
            EXPECT_EQ(now.State, c.state) << "the old task keeps its state";
            StopWaitingTasks();   // out of the next case's way
            link.Take();
            continue;
        }
        EXPECT_EQ(g_sendTasks.GetSize(), tasksBefore) << "an unchanged source added a task";
        EXPECT_EQ(now.State, TaskWaiting);
        EXPECT_EQ(now.SentFlag, 0);
        if (c.sentAsIs) {
            EXPECT_EQ(now.FileTask.GetSrcFilePath(), source + ".bz2");
            EXPECT_EQ(now.FileTask.Length, bz2Size);
            EXPECT_EQ(now.CompressState, CompressJobDone);
        } else {
            EXPECT_EQ(now.FileTask.GetSrcFilePath(), source);
            EXPECT_EQ(now.FileTask.Length, content.size());
            EXPECT_EQ(now.CompressState, CompressJobWaiting);
        }
        EXPECT_EQ(now.FileTask.FileSize, content.size());
        EXPECT_EQ(now.FileTask.Crc32, task.FileTask.Crc32);

        // The send check: the whole ".bz2" is announced; otherwise the source is
        // compressed first and nothing is announced under its plain name.
        link.Take();
        SendCheck();
        if (c.sentAsIs) {
            EXPECT_EQ(Announced(), std::vector<std::string>({source + ".bz2"}));
        } else {
            EXPECT_TRUE(Announced().empty()) << "announced flagged compressed without its .bz2";
            EXPECT_TRUE(g_compressQueue.Contains(source));
            ClearCompressions();
        }
        StopWaitingTasks();   // out of the next case's way
    }
}

// A source that cannot be read whole gives no CRC32: the restart is refused with
// its line and a box, as the manual send refuses such a file, and neither the
// task nor the database changes.
TEST_F(UserTaskCommandsTest, ARestartWhoseSourceCannotBeReadIsRefusedAndTheTaskStaysAsItWas) {
    FailingCrc failing;
    const FileTaskRecord task = SendTask(1, "unreadable", TaskError);
    const int tasksBefore = g_sendTasks.GetSize();
    Boxes();
    Post(MailboxOutbox, {task.FileIndex}, &UserTaskCommands::Restart, &failing);
    ASSERT_TRUE(Settled());

    const FileTaskRecord now = Get(TaskDirSend, task.FileIndex);
    EXPECT_EQ(g_sendTasks.GetSize(), tasksBefore) << "a task was queued without a CRC32";
    EXPECT_EQ(std::memcmp(&now.FileTask, &task.FileTask, sizeof task.FileTask), 0);
    EXPECT_EQ(now.State, TaskError);
    const std::string text = "计算文件[" + task.FileTask.GetSrcFilePath() + "]的CRC32校验值失败";
    EXPECT_TRUE(Logged(text));
    EXPECT_EQ(Boxes(), std::vector<std::string>({text}));
    EXPECT_FALSE(Logged("重添文件任务"));
}

// A restart's read of its file is held, as a large file holds it: a stop of
// another task posted after it takes effect meanwhile, and the hub hears its 18;
// let go, the restart sets its own task going.
TEST_F(UserTaskCommandsTest, AStopOfAnotherTaskTakesEffectWhileARestartReadsItsFile) {
    const FileTaskRecord restarted = SendTask(1, std::string(100000, 'r'), TaskError);
    const FileTaskRecord stopped = SendTask(2, "other", TaskAtHub);
    Post(MailboxOutbox, {restarted.FileIndex}, &UserTaskCommands::Restart, &crc);
    ASSERT_TRUE(crc.reached.Wait(kWait)) << "the restart never read its file";
    link.Take();
    Post(MailboxOutbox, {stopped.FileIndex}, &UserTaskCommands::Stop);
    // Stopped, and the hub told so, while the read still holds.
    std::vector<int> heard;
    EXPECT_TRUE(WaitUntil([&] {
        for (int code : Answers()) heard.push_back(code);
        return State(stopped.FileIndex) == TaskStopped && !heard.empty();
    }, kWait) && crc.Holding()) << "the stop waited for the other task's read";
    EXPECT_EQ(heard, std::vector<int>({StatusTerminated}));
    EXPECT_EQ(State(restarted.FileIndex), TaskError) << "the restart decided before its read ended";
    EXPECT_FALSE(commands.HasRun(1)) << "the restart counted as run while its read was out";

    crc.release.Set();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(State(restarted.FileIndex), TaskWaiting);
    EXPECT_TRUE(Logged("重置发送任务为初始状态[" + restarted.FileTask.GetSrcFilePath() + "]"));
}

// A second restart of the task whose restart is reading its file comes after
// the restart, as given: held while the read is, while a stop of another task
// posted after it goes on; let go, the restart sets the task going, and the
// second restart then finds it going.
TEST_F(UserTaskCommandsTest, ASecondRestartOfTheTaskARestartReadsComesAfterTheRestart) {
    const FileTaskRecord task = SendTask(1, std::string(100000, 'r'), TaskError);
    const FileTaskRecord other = SendTask(2, "other", TaskAtHub);
    Post(MailboxOutbox, {task.FileIndex}, &UserTaskCommands::Restart, &crc);
    ASSERT_TRUE(crc.reached.Wait(kWait)) << "the restart never read its file";
    Boxes();
    Post(MailboxOutbox, {task.FileIndex}, &UserTaskCommands::Restart, &crc);
    Post(MailboxOutbox, {other.FileIndex}, &UserTaskCommands::Stop);
    ASSERT_TRUE(WaitUntil([&] { return State(other.FileIndex) == TaskStopped; }, kWait) && crc.Holding())
        << "the later stop of another task waited for the read";
    EXPECT_TRUE(Boxes().empty()) << "the second restart went before the first had decided";

    crc.release.Set();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(State(task.FileIndex), TaskWaiting);
    EXPECT_EQ(Boxes(), std::vector<std::string>({"发送任务[" + task.GetShownPath() + "]正在进行中,无法重新发送"}));
}

// Restarted rows read their files one after another on one reader, in the
// order of the rows, never side by side; each row then goes out again.
TEST_F(UserTaskCommandsTest, ARestartOfManyRowsReadsTheirFilesInTurnOnOneReader) {
    GatedCrc& gated = Gate();
    gated.LetAllThrough();
    std::vector<int> rows;
    std::vector<std::string> files;
    for (int n = 1; n <= 4; ++n) {
        const FileTaskRecord task = SendTask(n, std::string(100000 + n, 'm'), TaskError);
        rows.push_back(task.FileIndex);
        files.push_back(task.FileTask.GetSrcFilePath());
    }
    Post(MailboxOutbox, rows, &UserTaskCommands::Restart, &gated);
    ASSERT_TRUE(Settled());

    EXPECT_EQ(gated.Files(), files);
    EXPECT_EQ(gated.MostAtOnce(), 1) << "files were read side by side";
    const std::vector<std::thread::id> threads = gated.Threads();
    ASSERT_EQ(threads.size(), rows.size());
    for (const std::thread::id& id : threads) EXPECT_EQ(id, threads[0]) << "a read had a thread of its own";
    EXPECT_NE(threads[0], commands.Id());
    for (const int row : rows) EXPECT_EQ(State(row), TaskWaiting);
}

namespace {
// The line of a restart whose read was called off, at level 1.
std::string CalledOffLine(const FileTaskRecord& task) {
    return "[信息] 计算文件[" + task.FileTask.GetSrcFilePath() + "]的CRC32校验值已取消";
}
std::string FailedLine(const FileTaskRecord& task) {
    return "计算文件[" + task.FileTask.GetSrcFilePath() + "]的CRC32校验值失败";
}
}  // namespace

// Two rows restarted: the first one's read under way (held at its first chunk),
// the second's waiting behind it. A stop or a delete of one of them goes ahead of
// the reads and calls that read alone off: the task stays as the stop or delete
// left it, the restart says the read was called off (no failure, no box), a read
// waiting is never made; the other row is read and goes out again.
TEST_F(UserTaskCommandsTest, AStopOrDeleteOfATaskCallsOffItsRestartsReadAloneWaitingOrUnderWay) {
    struct Case {
        const char* what;
        void (UserTaskCommands::*command)();
        bool ofTheReadUnderWay;
        int stateAfter;
    };
    const Case cases[] = {
        {"a stop of the task whose read waits", &UserTaskCommands::Stop, false, TaskStopped},
        {"a stop of the task whose read is under way", &UserTaskCommands::Stop, true, TaskStopped},
        {"a delete of the task whose read waits", &UserTaskCommands::Delete, false, TaskDeleted},
        {"a delete of the task whose read is under way", &UserTaskCommands::Delete, true, TaskDeleted},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatedCrc& gated = Gate();
        const FileTaskRecord first = SendTask(++n, std::string(100000, 'f'), TaskError);
        const FileTaskRecord second = SendTask(++n, std::string(100000, 's'), TaskError);
        const FileTaskRecord& target = c.ofTheReadUnderWay ? first : second;
        const FileTaskRecord& kept = c.ofTheReadUnderWay ? second : first;
        Boxes();
        Post(MailboxOutbox, {first.FileIndex, second.FileIndex}, &UserTaskCommands::Restart, &gated);
        ASSERT_TRUE(gated.WaitBegun(1, kWait)) << "the restart never read its file";

        Post(MailboxOutbox, {target.FileIndex}, c.command);
        ASSERT_TRUE(WaitUntil([&] { return State(target.FileIndex) == c.stateAfter; }, kWait))
            << "the command waited for the read";
        EXPECT_EQ(gated.Files().size(), 1u) << "the read of the second row went on while the first held";
        gated.LetAllThrough();
        ASSERT_TRUE(Settled());

        EXPECT_EQ(State(target.FileIndex), c.stateAfter) << "the restart changed the task after the read was called off";
        EXPECT_EQ(State(kept.FileIndex), TaskWaiting);
        const std::vector<std::string> read = gated.Files();
        EXPECT_EQ(std::count(read.begin(), read.end(), second.FileTask.GetSrcFilePath()), c.ofTheReadUnderWay ? 1 : 0)
            << "a read called off while it waited was made";
        EXPECT_TRUE(Logged(CalledOffLine(target)));
        EXPECT_FALSE(Logged(CalledOffLine(kept)));
        EXPECT_FALSE(Logged(FailedLine(target)));
        EXPECT_FALSE(Logged("重添文件任务，文件[" + target.FileTask.GetSrcFilePath() + "]"));
        EXPECT_TRUE(Logged("重置发送任务为初始状态[" + kept.FileTask.GetSrcFilePath() + "]"));
        EXPECT_TRUE(Boxes().empty());
        StopWaitingTasks();   // out of the next case's way
    }
}

// At the exit the restarts' reads are called off, the one under way and the one
// waiting, and so is a restart's read given after: no task changes, and each
// restart says its read was called off, at level 1, with no box and no failure.
TEST_F(UserTaskCommandsTest, AtTheExitARestartsReadIsCalledOffNotFailed) {
    GatedCrc& gated = Gate();
    const FileTaskRecord first = SendTask(1, std::string(100000, 'f'), TaskError);
    const FileTaskRecord second = SendTask(2, std::string(100000, 's'), TaskStopped);
    const FileTaskRecord later = SendTask(3, std::string(100000, 'l'), TaskError);
    Boxes();
    Post(MailboxOutbox, {first.FileIndex, second.FileIndex}, &UserTaskCommands::Restart, &gated);
    ASSERT_TRUE(gated.WaitBegun(1, kWait)) << "the restart never read its file";

    UserTaskCommands::StopReads(true);
    Post(MailboxOutbox, {later.FileIndex}, &UserTaskCommands::Restart, &gated);
    gated.LetAllThrough();
    const bool settled = Settled();
    UserTaskCommands::StopReads(false);
    ASSERT_TRUE(settled);

    EXPECT_EQ(gated.Files().size(), 1u) << "a read called off while it waited was made";
    for (const FileTaskRecord* task : {&first, &second, &later}) {
        SCOPED_TRACE(task->FileTask.GetSrcFilePath());
        EXPECT_EQ(State(task->FileIndex), task->State);
        EXPECT_TRUE(Logged(CalledOffLine(*task)));
        EXPECT_FALSE(Logged(FailedLine(*task)));
    }
    EXPECT_TRUE(Boxes().empty());
}
