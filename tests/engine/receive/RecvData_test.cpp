// From a waiting receive task to a checked file under its final name: the
// request and where it starts, the blocks, the CRC32 check or the decompression
// before the file is published, and what the hub and the main window hear.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/receive/RecvCompletions.h"
#include "engine/receive/RecvRequest.h"
#include "engine/taskchanges/LinkTaskChanges.h"
#include "engine/compress/FileCompressor.h"
#include "platform/FileSystem.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "tests/engine/receive/RecvFixture.h"

using namespace recv_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos;
    return n;
}

class RecvDataTest : public RecvTest {
protected:
    // The next check asks for the file from its start, and all of it arrives.
    void ExpectAskedFromTheStartAndReceivedWhole(const FileTask& t, const std::string& local,
                                                 const std::string& content) {
        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        SendData(t, content);
        EXPECT_EQ(ReadFile(local), content);
        EXPECT_EQ(Find(t).State, TaskDone);
    }
};

TEST_F(RecvDataTest, FileIsReceivedCheckedAndPublished) {
    const std::string content = compress_test::RandomBytes(3 * kMaxBlockPayload + 11, 1);
    FileTask t = Offer("C:\\out\\data.bin", content);
    const std::string local = Accept(t);
    WriteFile(local, "an older file of that name");

    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
    EXPECT_EQ(Find(t).State, TaskTransferring);
    EXPECT_TRUE(platform::PathExists(RecvTempPath(local)));

    SendData(t, content);
    FileTaskRecord r = Find(t);
    EXPECT_EQ(r.State, TaskDone);
    EXPECT_EQ(r.StatusCode, StatusDelivered);
    EXPECT_EQ(r.Percent, 100);
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_EQ(GetFileMTime(local), t.time);
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{2});
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    EXPECT_TRUE(Logged("从连接人[STA009]发来的文件[" + local + "]接收完毕"));
}

TEST_F(RecvDataTest, EmptyFileIsOneLastBlock) {
    FileTask t = Offer("C:\\out\\empty", "");
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    Deliver(DataPacket(t, 0, "", true));
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_TRUE(platform::IsRegularFile(local));
    EXPECT_EQ(ReadFile(local), "");
}

// A copy that fails its CRC32 never appears under the final name, the task is not
// done, the hub hears 5, and an older good file of that name stays.
TEST_F(RecvDataTest, CrcMismatchIsNeverPublished) {
    const std::string content = "the file the sender had";
    FileTask t = Offer("C:\\out\\c.txt", content);
    const std::string local = Accept(t);
    WriteFile(local, "previous good copy");
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    std::string mangled = content;
    mangled[4] ^= 0x20;   // one bit flipped on the way
    SendData(t, mangled);
    FileTaskRecord r = Find(t);
    EXPECT_EQ(r.State, TaskError);
    EXPECT_EQ(r.StatusCode, StatusFailedTask);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{5});
    EXPECT_EQ(ReadFile(local), "previous good copy");
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));   // the next attempt starts afresh
    EXPECT_EQ(window.Count(UM_HUB_NOTICE), 0u);
    // Its one level-3 line names the file, as every failure's does.
    EXPECT_EQ(Warnings("无压缩,CRC32校验和不同"), 1u);
    EXPECT_EQ(Warnings("不同![" + local + "]"), 1u);

    // Offered again, it is received again from the start.
    ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    ExpectAskedFromTheStartAndReceivedWhole(t, local, content);
}

TEST_F(RecvDataTest, FinalNameThatCannotBeReplacedFailsTheTask) {
    FileTask t = Offer("C:\\out\\d", "x");
    const std::string local = Accept(t);
    ASSERT_TRUE(platform::CreateDirectories(local));   // a folder of that name cannot be deleted
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    SendData(t, "x");
    EXPECT_EQ(Find(t).State, TaskError);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{5});
    EXPECT_TRUE(Logged("无法覆盖文件[" + local + "]"));
}

// An interrupted transfer continues from what the temporary file holds when it is
// this task's: after a link drop, which leaves it the task's time, and after a kill
// between a piece and its time, which leaves the kill's time but the task's mark.
// A partial file of another version, or longer than the file, starts over.
TEST_F(RecvDataTest, RequestResumesFromThePartialFileOfTheSameTask) {
    const std::string content = compress_test::RandomBytes(5 * kMaxBlockPayload, 2);
    struct Interruption {
        const char* what;
        std::string path;
        time_t timeLeft;   // added to the task's time: what the file is left with
    };
    // The link's drop last: its task goes on to the partial files of other versions.
    for (const Interruption& c : {Interruption{"killed inside a piece write", "C:\\out\\k.bin", 3600},
                                  Interruption{"link dropped", "C:\\out\\r.bin", 0}}) {
        SCOPED_TRACE(c.what);
        if (c.timeLeft && !testing_support::KeepsFileMarks(home.Root())) continue;   // the time alone decides
        FileTask t = Offer(c.path, content);
        const std::string local = Accept(t);
        const std::string temp = RecvTempPath(local);
        ASSERT_EQ(CheckQueue(), 0);
        TakeSent();
        for (uint32_t off = 0; off < 2 * kMaxBlockPayload; off += kMaxBlockPayload)
            Deliver(DataPacket(t, off, content.substr(off, kMaxBlockPayload), false));
        // The queues are cleared and the task goes back to waiting, as after a new
        // link or a restart of the station.
        g_context.m_recvQueue.ClearAll();
        g_recvTasks.ResetTaskStates();
        EXPECT_EQ(GetFileMTime(temp), t.time);
        if (c.timeLeft) {
            ASSERT_TRUE(platform::SetFileTimes(temp, t.time + c.timeLeft, t.time + c.timeLeft));
        }

        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{2 * kMaxBlockPayload});
        SendData(t, content, 2 * kMaxBlockPayload);
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_EQ(Find(t).State, TaskDone);
        if (c.timeLeft) continue;

        // A partial file of another version, or longer than the file: from 0.
        struct Case {
            std::string bytes;
            time_t mtime;
        };
        for (const Case& other : {Case{"12345", t.time + 60}, Case{content + "more", t.time}}) {
            g_recvTasks.SetTaskState(Find(t).FileIndex, TaskWaiting);
            WriteFile(temp, other.bytes);
            platform::SetFileTimes(temp, other.mtime, other.mtime);
            ASSERT_EQ(CheckQueue(), 0);
            EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
            g_context.m_recvQueue.ClearAll();
        }
    }
}

// A transfer silent for more than 180 seconds is dropped; the next queue check
// asks for the rest from what the partial file holds.
TEST_F(RecvDataTest, SilentTransferIsRequestedAgainFromWhatItHolds) {
    const std::string content = compress_test::RandomBytes(4 * kMaxBlockPayload, 5);
    FileTask t = Offer("C:\\out\\s.bin", content);
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    Deliver(DataPacket(t, 0, content.substr(0, kMaxBlockPayload), false));
    task_test::g_now += 181;
    platform::AdvanceTickCount(181000);
    g_context.RemoveTimedOutTasks();
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    EXPECT_EQ(Find(t).State, TaskWaiting);
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{kMaxBlockPayload});
    SendData(t, content, kMaxBlockPayload);
    EXPECT_TRUE(ReadFile(local) == content);
}

// A temporary file whose entry would start beyond the file: the file and the
// entry's count are cut back to nothing together.
TEST_F(RecvDataTest, RestartCutsThePartialFileAndItsCountTogether) {
    FileTask t = Offer("C:\\out\\z.bin", std::string(10000, 'z'));
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    Deliver(DataPacket(t, 0, std::string(kMaxBlockPayload, 'z'), false));
    ASSERT_EQ(g_context.m_recvQueue.RestartRecvFile(t), 0);
    FileQueueEntry entry;
    ASSERT_EQ(g_context.m_recvQueue.GetAt(0, entry), 0);
    EXPECT_EQ(entry.doneOffset, 0u);
    EXPECT_EQ(entry.buffered, 0u);
    SendData(t, std::string(10000, 'z'));   // from 0 again: every block in place
    EXPECT_EQ(ReadFile(local), std::string(10000, 'z'));
}

// A receive folder that cannot be made refuses the file: the task ends in error,
// the hub hears 8 (refused), the log says which folder, and nothing is asked for.
TEST_F(RecvDataTest, AReceiveFolderThatCannotBeMadeRefusesTheFile) {
    FileTask t = Offer("C:\\out\\nofolder.txt", "x");
    const std::string local = Accept(t);
    const std::string folder = ExtractFileDir(local);
    std::filesystem::remove_all(folder);
    WriteFile(folder, "a file where the folder would be");
    TakeSent();

    ASSERT_EQ(CheckQueue(), 0);
    const Sent sent = TakeSent();
    EXPECT_TRUE(sent.requests.empty());
    EXPECT_EQ(sent.statuses, std::vector<int>{StatusDestRefused});
    EXPECT_EQ(Find(t).State, TaskError);
    EXPECT_EQ(Find(t).StatusCode, StatusDestRefused);
    EXPECT_EQ(Warnings("创建接收文件目录[" + folder + "]失败"), 1u);
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
}

TEST_F(RecvDataTest, QueueCheckPacesRequestsAndRefusesForeignTasks) {
    FileTask a = Offer("C:\\out\\a", "a");
    FileTask b = Offer("C:\\out\\b", "b");
    Accept(a);
    Accept(b);
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(g_context.CheckRecvQue(), 0);   // the same second: nothing
    EXPECT_EQ(TakeSent().requests.size(), 1u);
    EXPECT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests.size(), 1u);

    g_context.m_config.USERID = "STA002";
    g_context.m_recvQueue.ClearAll();
    g_recvTasks.ResetTaskStates();
    EXPECT_EQ(CheckQueue(), -1);
    EXPECT_TRUE(Logged("接收任务源目的方[STA001]不是本方小站号[STA002]"));
}

// Something happens while the message thread prepares a request: once the
// temporary file is open (its entry taken in, not yet claimed), the engine reads
// its clock, and this clock runs the action at that moment, once.
std::string g_onceOpen;   // the temporary file whose opening is the seam
std::function<void()> g_meanwhile;
time_t RunOnceTheTemporaryFileIsOpen() {
    if (!g_onceOpen.empty() && platform::PathExists(g_onceOpen)) {
        g_onceOpen.clear();
        std::exchange(g_meanwhile, nullptr)();
    }
    return task_test::FakeNow();
}

// The receive check with the action at the seam; whether it ran.
bool CheckQueueWhileTheRequestIsPrepared(const std::string& temp, std::function<void()> action) {
    g_onceOpen = temp;
    g_meanwhile = std::move(action);
    g_context.SetClock(&RunOnceTheTemporaryFileIsOpen);
    task_test::g_now += 1;
    platform::AdvanceTickCount(1000);
    const int checked = g_context.CheckRecvQue();
    g_context.SetClock(&task_test::FakeNow);
    EXPECT_EQ(checked, 0);
    return g_onceOpen.empty();
}

TEST_F(RecvDataTest, StopWhileTheRequestIsPreparedKeepsTheTaskStoppedAndAsksForNothing) {
    const std::string content = "stopped before it was asked for";
    FileTask t = Offer("C:\\out\\stop.txt", content);
    const std::string local = Accept(t);
    const int fileIndex = Find(t).FileIndex;
    ASSERT_TRUE(CheckQueueWhileTheRequestIsPrepared(RecvTempPath(local), [fileIndex] {
        FileTaskRecord now;
        TaskStamp seen;   // as the user's command reads the task and then stops it
        g_recvTasks.GetTask(fileIndex, now, &seen);
        g_recvTasks.SetTaskStateFrom(seen, TaskStopped);
    })) << "the stop never came: the seam no longer sits inside the request";

    EXPECT_EQ(Find(t).State, TaskStopped);
    const Sent sent = TakeSent();
    EXPECT_TRUE(sent.requests.empty());
    EXPECT_TRUE(sent.statuses.empty());
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    EXPECT_EQ(CheckQueue(), 0);   // a stopped task is not taken up again
    EXPECT_TRUE(TakeSent().requests.empty());

    // Offered again after the user's restart, it is requested and received whole.
    ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    ExpectAskedFromTheStartAndReceivedWhole(t, local, content);
}

// Two real drops at one offset; while the third request is being made, a late
// block of the dropped stream meets its entry, not yet open to blocks. That block
// is a stray one, not a drop: the third drop, and the end of the task, come only
// with the third real one.
TEST_F(RecvDataTest, ABlockMeetingARequestBeingMadeIsNoDrop) {
    const std::string content = compress_test::RandomBytes(5 * kMaxBlockPayload, 28);
    FileTask t = Offer("C:\\out\\held.bin", content);
    const std::string local = Accept(t);
    auto block = [&](uint32_t i) { DeliverBlock(t, content, i); };
    ASSERT_EQ(CheckQueue(), 0);
    block(0);
    block(2);   // block 1 missing: the first drop at 3607
    platform::AdvanceTickCount(RecvHold::kQuietMs);
    ASSERT_EQ(CheckQueue(), 0);
    block(2);   // the hub starts from the wrong block: the second drop at 3607
    ASSERT_EQ(Find(t).State, TaskWaiting);
    platform::AdvanceTickCount(RecvHold::kQuietMs);
    ASSERT_TRUE(CheckQueueWhileTheRequestIsPrepared(RecvTempPath(local), [&] { block(3); }));
    EXPECT_EQ(Find(t).State, TaskTransferring);
    EXPECT_EQ(CountLines(LogLines(), "不在文件所在的位置"), 0u);

    block(2);   // the third real drop at 3607
    EXPECT_EQ(Find(t).State, TaskError);
    EXPECT_EQ(CountLines(LogLines(), "数据块3次不在文件所在的位置[3607]"), 1u);
    const Sent sent = TakeSent();
    EXPECT_EQ(sent.requests, (std::vector<uint32_t>{0, kMaxBlockPayload, kMaxBlockPayload}));
    EXPECT_EQ(sent.statuses, (std::vector<int>{StatusAtHub, StatusAtHub, StatusFailedTask}));
}

// One block left out of a live stream: the station drops the transfer and asks
// again from its file; the rest of the dropped stream, still coming, meets the new
// request before that request's own stream has begun. Those blocks are late, not
// out of place: nothing more is dropped, the hub hears 1 once, and the file
// arrives with 2.
TEST_F(RecvDataTest, LateBlocksOfTheDroppedStreamMeetingTheNextRequestAreNoDrops) {
    const std::string content = compress_test::RandomBytes(6 * kMaxBlockPayload, 29);
    FileTask t = Offer("C:\\out\\late.bin", content);
    const std::string local = Accept(t);
    auto block = [&](uint32_t i) { DeliverBlock(t, content, i); };
    ASSERT_EQ(CheckQueue(), 0);
    block(0);
    block(2);   // block 1 left out
    platform::AdvanceTickCount(RecvHold::kQuietMs);
    ASSERT_EQ(CheckQueue(), 0);   // asked again from 3607
    for (uint32_t i = 3; i <= 5; ++i) block(i);   // the dropped stream goes on to its end
    EXPECT_EQ(Find(t).State, TaskTransferring);
    SendData(t, content, kMaxBlockPayload);
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_TRUE(ReadFile(local) == content);
    const Sent sent = TakeSent();
    EXPECT_EQ(sent.requests, (std::vector<uint32_t>{0, kMaxBlockPayload}));
    EXPECT_EQ(sent.statuses, (std::vector<int>{StatusAtHub, StatusDelivered}));
}

// The data thread's side of a request being made: once the request has claimed
// its task and before its entry is open to blocks, action runs on another thread
// (as the data thread or the command thread would), and the request goes on when
// it is done. Whether it ran.
bool CheckQueueWithClaimMeeting(std::function<void()> action) {
    testing_support::Signal claimed;
    testing_support::Signal done;
    std::atomic<bool> atSeam{false};
    std::atomic<bool> ran{false};
    std::thread other([&] {
        if (!claimed.Wait(testing_support::kResultWaitMs) || !atSeam) return;
        action();
        ran = true;
        done.Set();
    });
    g_requestClaimedSeam.Set([&](const FileTask&) {
        atSeam = true;
        claimed.Set();
        EXPECT_TRUE(done.Wait(testing_support::kResultWaitMs)) << "the other thread never finished";
    });
    const int checked = [] {
        task_test::g_now += 1;
        platform::AdvanceTickCount(1000);
        return g_context.CheckRecvQue();
    }();
    g_requestClaimedSeam.Clear();
    claimed.Set();   // lets the other thread end when the seam was never reached
    other.join();
    EXPECT_EQ(checked, 0);
    return ran;
}

// One block left out: the transfer is dropped and the task waits until its
// stream is quiet. The next request has claimed the task but not yet opened its
// entry when a late block of the dropped stream arrives on the data thread: it
// is let go, not refused with 8 (a final word that would end the hub's new
// stream and the sender's task), and the file arrives from the partial file.
TEST_F(RecvDataTest, ALateBlockMeetingAClaimedRequestIsLetGoAndTheFileStillArrives) {
    const std::string content = compress_test::RandomBytes(6 * kMaxBlockPayload, 31);
    FileTask t = Offer("C:\\out\\claimed.bin", content);
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    DeliverBlock(t, content, 0);
    DeliverBlock(t, content, 2);   // block 1 left out: dropped at 3607
    ASSERT_EQ(Find(t).State, TaskWaiting);
    platform::AdvanceTickCount(RecvHold::kQuietMs);

    ASSERT_TRUE(CheckQueueWithClaimMeeting([&] {
        EXPECT_EQ(Find(t).State, TaskTransferring) << "the seam is no longer between the claim and the entry";
        DeliverBlock(t, content, 3);
    }));
    EXPECT_EQ(Find(t).State, TaskTransferring);
    Sent sent = TakeSent();
    EXPECT_EQ(sent.statuses, std::vector<int>{StatusAtHub});
    EXPECT_EQ(sent.requests, (std::vector<uint32_t>{0, kMaxBlockPayload}));

    SendData(t, content, kMaxBlockPayload);
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
}

// The queues are cleared (the link's end, a connect) after the request has
// claimed its task and before its entry is open: no request goes, and the task,
// which nothing else would move on, waits to be asked for again.
TEST_F(RecvDataTest, QueuesClearedUnderAClaimedRequestLeaveTheTaskWaitingToAskAgain) {
    const std::string content = "cleared under the claim";
    FileTask t = Offer("C:\\out\\cleared.txt", content);
    const std::string local = Accept(t);
    ASSERT_TRUE(CheckQueueWithClaimMeeting([] { g_context.m_recvQueue.ClearAll(); }));
    EXPECT_EQ(Find(t).State, TaskWaiting);
    const Sent sent = TakeSent();
    EXPECT_TRUE(sent.requests.empty());
    EXPECT_TRUE(sent.statuses.empty());
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);

    g_context.m_recvCursor = -1;
    ExpectAskedFromTheStartAndReceivedWhole(t, local, content);
}

// A request the link never carried (it ended with the request in the word queue)
// leaves its transfer open until the link's end, which sends the task back to
// waiting; the next check asks again.
TEST_F(RecvDataTest, RequestTheLinkNeverCarriedIsMadeAgainAfterTheLinksEnd) {
    const std::string content = "asked for twice";
    FileTask t = Offer("C:\\out\\again.txt", content);
    const std::string local = Accept(t);
    link.Accept(false);
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
    link.Accept(true);
    EXPECT_EQ(Find(t).State, TaskTransferring);
    ReturnReceivesAtLinkEnd(g_context);
    EXPECT_EQ(Find(t).State, TaskWaiting);
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);

    g_context.m_recvCursor = -1;
    ExpectAskedFromTheStartAndReceivedWhole(t, local, content);
}

// A block of a task the station does not know is refused with 8. One of a task it
// knows, with no transfer open to it, is let go without a word to the hub: a task
// waited for comes with its own request (one level-1 line says what was let go),
// and a finished one has said all it will.
TEST_F(RecvDataTest, BlocksOfUnknownTasksAreRefusedThoseOfKnownTasksWithoutATransferLetGo) {
    FileTask t = Offer("C:\\out\\u", "u");
    Deliver(DataPacket(t, 0, "u", true));   // no such task
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDestRefused});
    const std::string local = Accept(t);
    Deliver(DataPacket(t, 0, "u", true));   // waiting, not asked for yet
    EXPECT_TRUE(TakeSent().statuses.empty());
    EXPECT_EQ(Find(t).State, TaskWaiting);
    EXPECT_EQ(CountLines(LogLines(), "到达时没有打开的接收文件"), 1u);

    ExpectAskedFromTheStartAndReceivedWhole(t, local, "u");
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
    Deliver(DataPacket(t, 0, "u", true));   // done
    EXPECT_TRUE(TakeSent().statuses.empty());
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_EQ(CountLines(LogLines(), "到达时没有打开的接收文件"), 1u);
}

TEST_F(RecvDataTest, HubNoticeAndProgramUpdateAreHandedToTheMainWindow) {
    FileTask notice = Offer("C:\\hub\\通知.txt", "notice");
    notice.SetSrcId("#HUB#");
    notice.Flag = FileFlagNotice;
    FileTask update = Offer("C:\\hub\\mirvo", "program");
    update.SetSrcId("#HUB#");
    update.Flag = FileFlagUpdate;
    for (const FileTask& t : {notice, update}) {
        Accept(t);
        ASSERT_EQ(CheckQueue(), 0);
        SendData(t, t.Flag == FileFlagNotice ? "notice" : "program");
        EXPECT_EQ(Find(t).State, TaskDone);
    }
    std::vector<std::string> notices;
    int newVersions = 0;
    for (auto& m : window.Take()) {
        if (m.message == UM_HUB_NOTICE && m.Payload<std::string>()) notices.push_back(*m.Payload<std::string>());
        if (m.message == UM_NEW_VERSION) ++newVersions;
    }
    EXPECT_EQ(notices, std::vector<std::string>{home.Root() + "/HUB/通知.txt"});
    EXPECT_EQ(newVersions, 1);
    EXPECT_EQ(g_context.GetNewVersionFile(), home.Root() + "/HUB/mirvo");
}

TEST(DecompressedPathTest, OnlyANameEndingInBz2HasADecompressedFile) {
    std::string out;
    EXPECT_TRUE(DecompressedPath("/in/a.txt.bz2", out));
    EXPECT_EQ(out, "/in/a.txt");
    for (const char* path : {"/in/a.txt", "/in/a.BZ2", "/in/.bz2", ".bz2", "/in/bz2"}) {
        EXPECT_FALSE(DecompressedPath(path, out)) << path;
        EXPECT_EQ(out, "");
    }
}

// A ".bz2" is decompressed from its temporary file; only a decompressed file with
// the sender's CRC32 is published and reported, and only then.
TEST_F(RecvDataTest, CompressedFileIsPublishedOnlyAfterItsDecompressionPassed) {
    const std::string original = compress_test::TextBytes(200000, 3);
    const std::string src = home.Root() + "/orig";
    WriteFile(src, original);
    ASSERT_EQ(CompressFile(src.c_str(), (src + ".bz2").c_str(), nullptr), 0);
    const std::string bz2 = ReadFile(src + ".bz2");

    for (bool good : {true, false}) {
        SCOPED_TRACE(good);
        FileTask t = Offer(good ? "C:\\out\\g.txt.bz2" : "C:\\out\\b.txt.bz2", bz2);
        t.Options = kOptionCompressed;
        t.FileSize = static_cast<uint32_t>(original.size());
        t.Crc32 = good ? Crc(original) : Crc(original) ^ 1u;
        const std::string local = Accept(t);
        std::string plain;
        ASSERT_TRUE(DecompressedPath(local, plain));
        ASSERT_EQ(CheckQueue(), 0);
        TakeSent();
        SendData(t, bz2);
        // Complete, but neither done nor reported while the decompression waits.
        EXPECT_EQ(Find(t).State, TaskTransferring);
        EXPECT_TRUE(TakeSent().statuses.empty());
        EXPECT_FALSE(platform::PathExists(local));
        // A reconnect meanwhile does not fetch it again.
        g_recvTasks.ResetTaskStates();
        EXPECT_EQ(CheckQueue(), 0);
        EXPECT_TRUE(TakeSent().requests.empty());

        ASSERT_TRUE(DriveCompression());
        FileTaskRecord r = Find(t);
        if (good) {
            EXPECT_EQ(r.State, TaskDone);
            EXPECT_EQ(r.CompressState, CompressJobDone);
            EXPECT_EQ(TakeSent().statuses, std::vector<int>{2});
            EXPECT_TRUE(ReadFile(plain) == original);
            EXPECT_EQ(GetFileMTime(plain), t.time);
            EXPECT_TRUE(ReadFile(local) == bz2);
        } else {
            EXPECT_EQ(r.State, TaskError);
            EXPECT_EQ(TakeSent().statuses, std::vector<int>{5});
            EXPECT_FALSE(platform::PathExists(plain));
            EXPECT_FALSE(platform::PathExists(local));
            EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
            EXPECT_TRUE(Logged("解压后,CRC32校验和不同"));
            EXPECT_TRUE(Logged("不同![" + plain + "]")) << "the line names the file";
        }
    }
}

}  // namespace

namespace {

// A block that is not where the file stands drops the transfer and sends the task
// back to waiting; the hub hears 1 (the file waits for this station), which stops
// its feed without ending the task. Blocks of that transfer still on their way are
// let go silently and hold the new request back until they have stopped; the
// request then starts from what the partial file holds.
TEST_F(RecvDataTest, BlockOutOfPlaceAsksAgainFromThePartialFileOnceItsBlocksStop) {
    const std::string content = compress_test::RandomBytes(6 * kMaxBlockPayload, 26);
    FileTask t = Offer("C:\\out\\place.bin", content);
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
    auto block = [&](uint32_t i) { DeliverBlock(t, content, i); };
    block(0);
    block(2);   // block 1 went missing
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    EXPECT_EQ(Find(t).State, TaskWaiting);
    EXPECT_EQ(ReadFile(RecvTempPath(local)), content.substr(0, kMaxBlockPayload));

    // The rest of that transfer arrives, a second apart; no request meanwhile.
    for (uint32_t i = 3; i <= 5; ++i) {
        block(i);
        EXPECT_EQ(CheckQueue(), 0);
    }
    Sent quiet = TakeSent();
    EXPECT_EQ(quiet.statuses, std::vector<int>{StatusAtHub});
    EXPECT_TRUE(quiet.requests.empty());
    EXPECT_EQ(CountLines(LogLines(), "当前接收文件句柄不存在"), 0u);

    // Quiet for long enough: one request, from the partial file's size.
    platform::AdvanceTickCount(RecvHold::kQuietMs);
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{kMaxBlockPayload});
    SendData(t, content, kMaxBlockPayload);
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{2});
}

// The receive folder removed under a running transfer: the file cannot be
// finished, which a new request would not mend. The task ends in error with status
// code 5, a level-3 line names the file and the reason, and the hub hears 5 once,
// however many blocks of the transfer still arrive.
TEST_F(RecvDataTest, FileThatCannotBeWrittenEndsTheTaskOnceWithTheReason) {
    const std::string content = compress_test::RandomBytes(60 * kMaxBlockPayload, 27);
    FileTask t = Offer("C:\\out\\gone.bin", content);
    const std::string local = Accept(t);
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    const uint32_t half = 30 * kMaxBlockPayload;
    for (uint32_t off = 0; off < half; off += kMaxBlockPayload)
        Deliver(DataPacket(t, off, content.substr(off, kMaxBlockPayload), false));
    ASSERT_TRUE(platform::DeleteFileAt(RecvTempPath(local)));
    ASSERT_TRUE(platform::RemoveEmptyDirectory(InFolder()));
    SendData(t, content, half);

    EXPECT_EQ(TakeSent().statuses, std::vector<int>{5});
    const FileTaskRecord failed = Find(t);
    EXPECT_EQ(failed.State, TaskError);
    EXPECT_EQ(failed.StatusCode, StatusFailedTask);
    EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(CountLines(lines, "接收文件[" + RecvTempPath(local) + "]写入失败:No such file or directory"), 1u);
    EXPECT_EQ(Warnings(""), 1u) << "one failure, one level-3 line";
    EXPECT_EQ(CountLines(lines, "当前接收文件句柄不存在"), 0u);
    EXPECT_EQ(CountLines(lines, "文件数据写入缓冲区失败"), 0u);
    EXPECT_FALSE(platform::PathExists(local));

    // Late blocks of the failed transfer: no word to the hub either.
    Deliver(DataPacket(t, 0, content.substr(0, kMaxBlockPayload), false));
    EXPECT_TRUE(TakeSent().statuses.empty());
}

}  // namespace

// The link ends, or a new connect resets the tasks, just as a transfer has handed
// its whole file over to be checked and published: the file is published, the
// task is done and owes the hub its 2, and nothing asks for the file again.
TEST_F(RecvDataTest, AReceiveCompletedWhileTheLinkEndsIsReportedAndNotFetchedAgain) {
    struct Case {
        const char* name;
        std::function<void()> linkChange;
    };
    const Case cases[] = {
        {"the link's end", [] { ReturnReceivesAtLinkEnd(g_context); }},
        {"a new connect's reset", [] { ResetTasksBeforeConnect(g_context); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = compress_test::RandomBytes(2 * kMaxBlockPayload + 5, 70 + n);
        const FileTask t = Offer("C:\\out\\ended" + std::to_string(++n) + ".bin", content);
        const std::string local = Accept(t);
        ASSERT_EQ(CheckQueue(), 0);
        TakeSent();
        bool changed = false;
        g_fileHandedOverSeam.Set([&](const std::string&) {
            if (std::exchange(changed, true)) return;
            g_context.m_registered = 0;
            c.linkChange();
        });
        SendData(t, content);
        g_fileHandedOverSeam.Clear();
        ASSERT_TRUE(changed);

        const FileTaskRecord r = Find(t);
        EXPECT_EQ(r.State, TaskDone);
        EXPECT_EQ(r.OwedWord, StatusDelivered);
        EXPECT_TRUE(ReadFile(local) == content);
        g_context.OnConnectReply();   // the next log-on: the 2 goes again
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_TRUE(TakeSent().requests.empty()) << "the file was asked for again";
        HubAnswersAQuery();
        EXPECT_EQ(Find(t).OwedWord, 0);
    }
}
