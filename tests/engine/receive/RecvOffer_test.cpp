// Offers of files (type 31): where an accepted file goes, which offers are
// refused and with what, names from the hub that would leave the receive folder,
// and offers of tasks the station already holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/filequeue/PartialFile.h"
#include "engine/receive/RecvCompletions.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "platform/FileSystem.h"
#include "tests/engine/FixedTimeZone.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "tests/engine/receive/RecvFixture.h"

using namespace recv_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class RecvOfferTest : public RecvTest {};

TEST_F(RecvOfferTest, AcceptedOfferWaitsInTheFolderOfTheContactsRule) {
    FileTask t = Offer("C:\\out\\报表.txt", "abc", "月\\a\\");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    FileTaskRecord r = Find(t);
    ASSERT_GE(r.FileIndex, 1);
    EXPECT_EQ(r.State, TaskWaiting);
    EXPECT_EQ(r.Direction, TaskDirRecv);
    EXPECT_EQ(r.Hidden, 0);
    EXPECT_EQ(r.GetLocalPath(), InFolder() + "/月/a/报表.txt");
    EXPECT_TRUE(platform::IsDirectory(InFolder() + "/月/a"));
    EXPECT_EQ(r.StartTime, static_cast<int32_t>(task_test::g_now));
    EXPECT_TRUE(TakeSent().statuses.empty());   // the request follows from the queue check

    // A business type's file goes to the type's folder.
    FileTask b = Offer("C:\\out\\b.txt", "b", "", "日报");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(b)), 0);
    EXPECT_EQ(Find(b).GetLocalPath(), home.Root() + "/biz/b.txt");

    // 126 bytes is the longest path the rule may give (127 is refused below).
    FileTask edge = Offer("C:\\" + std::string(126 - InFolder().size() - 1, 'e'), "e");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(edge)), 0);
    EXPECT_EQ(Find(edge).GetLocalPath().size(), 126u);
}

// Who may send, and which paths the station can take: every refusal is answered,
// logged, and leaves no task and no folder behind.
TEST_F(RecvOfferTest, RefusedOffersAreAnsweredAndStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(FileTask&)> change;
        int status;
        const char* line;
    };
    const std::string longName(140, 'x');
    const Case cases[] = {
        {"unknown contact", [](FileTask& t) { t.SetSrcId("STA777"); }, 8, "收到联系人[STA777]的文件任务，拒绝接收"},
        {"unknown business type", [](FileTask& t) { t.SetType("周报"); }, 16, "收到业务类型周报的文件任务"},
        {"type without the contact",
         [](FileTask&) { g_context.m_advnInfos[0].LinkUsers = {"STA008"}; }, 16,
         "收到业务类型[日报]的文件任务，联系人[STA009],拒绝接收"},
        {"path of 127 bytes",
         [&](FileTask& t) { SetRaw(t.SrcFilePath, "C:\\" + std::string(127 - InFolder().size() - 5, 'n')); }, 8,
         "接收任务路径超过[128]字节长度"},
        {"empty folder rule", [](FileTask&) { g_context.m_linkUsers[0].RecvPath.clear(); }, 8,
         "目的用户配置的接收路径首字符为空,请检查连接人[STA009]配置"},
        {"compressed without .bz2", [](FileTask& t) { t.Options = kOptionCompressed; }, 8, "没有.bz2后缀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTask t = Offer("C:\\out\\r.txt", "abc", "sub");
        if (std::string(c.what).find("type") != std::string::npos) t.SetType("日报");
        c.change(t);
        ClearLog();
        EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), -1);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{c.status});
        EXPECT_FALSE(Held(t));
        EXPECT_TRUE(Logged(c.line));
        EXPECT_FALSE(platform::PathExists(InFolder() + "/sub"));
        g_context.m_advnInfos[0].LinkUsers = {"STA009"};
        g_context.m_linkUsers[0].RecvPath = home.Root() + "/in/<USERID>/<YYYYMMDD>";
    }
}

// Names the hub sends are never trusted to stay inside the receive folder.
TEST_F(RecvOfferTest, HostileNamesAreRefusedBeforeAnythingIsCreated) {
    struct Case {
        std::string srcFilePath;
        std::string subDir;
        uint8_t flag;
    };
    const std::string unterminated(128, 'a');
    const Case cases[] = {
        {"C:\\out\\..", "", 0},
        {"C:\\out\\.", "", 0},
        {"C:\\out\\", "", 0},
        {"..", "", 0},
        {"C:\\out\\a.txt", "..", 0},
        {"C:\\out\\a.txt", "..\\..\\etc", 0},
        {"C:\\out\\a.txt", "a\\..\\..\\b", 0},
        {"C:\\out\\a.txt", "a/../../b", 0},
        {"C:\\out\\a.txt", "\\etc", 0},
        {"C:\\out\\a.txt", "/etc", 0},
        {"C:\\out\\a.txt", "D:\\etc", 0},
        {"C:\\out\\a.txt", "a\\.\\b", 0},
        {"C:\\out\\\x81\x20.txt", "", 0},        // a lead byte with no trail: does not decode
        {"C:\\out\\a.txt", "\xFF\xFF", 0},
        {unterminated, "", 0},                    // no terminating zero in the field
        {"C:\\out\\..", "", FileFlagUpdate},      // the hub folder is no exception
        {"..\\..\\prog\\x", "", FileFlagNotice},  // (its last part is a plain name: see below)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.srcFilePath + " | " + c.subDir);
        FileTask t = Offer("C:\\out\\a.txt", "abc");
        SetRaw(t.SrcFilePath, c.srcFilePath);
        SetRaw(t.SubDir, c.subDir);
        t.Flag = c.flag;
        const int result = g_context.OnFileTaskPacket(OfferPacket(t));
        if (c.flag == FileFlagNotice) {
            // Only the last part of the sender's path is used: "x" lands in the hub folder.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Find(t).GetLocalPath(), home.Root() + "/HUB/x");
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{8});
        EXPECT_FALSE(Held(t));
    }
    EXPECT_TRUE(Logged("收到的文件任务名称不合法"));
    // Nothing was made outside the folders the rules name.
    EXPECT_FALSE(platform::PathExists(home.Root() + "/etc"));
    EXPECT_FALSE(platform::PathExists(home.Root() + "/in/etc"));
    EXPECT_FALSE(platform::PathExists(home.Root() + "/in/STA009/b"));
    EXPECT_FALSE(platform::PathExists(InFolder()));
}

TEST_F(RecvOfferTest, UpdatesAndNoticesGoToTheHubFolderFromAnySender) {
    FileTask t = Offer("C:\\新版\\mirvo.exe", "exe");
    t.SetSrcId("STA555");   // no contact
    t.Flag = FileFlagUpdate;
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    FileTaskRecord r = Find(t);
    EXPECT_EQ(r.GetLocalPath(), home.Root() + "/HUB/mirvo.exe");
    EXPECT_EQ(r.Hidden, 1);
    EXPECT_TRUE(platform::IsDirectory(home.Root() + "/HUB"));
}

// The hub's own files: its folder, or for a business type the type's folder.
TEST_F(RecvOfferTest, FilesFromTheHubItself) {
    FileTask plain = Offer("C:\\h\\p.txt", "p", "s");
    plain.SetSrcId("#HUB#");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(plain)), 0);
    EXPECT_EQ(Find(plain).GetLocalPath(), home.Root() + "/HUB/s/p.txt");
    EXPECT_EQ(Find(plain).Hidden, 1);

    FileTask typed = Offer("C:\\h\\t.txt", "t", "", "日报");
    typed.SetSrcId("#HUB#");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(typed)), 0);
    EXPECT_EQ(Find(typed).GetLocalPath(), home.Root() + "/biz/t.txt");

    typed.SetType("周报");
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(typed)), -1);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{16});
}

// A contact that forces the date files a file dated today that arrives before the
// time point under yesterday's date.
TEST_F(RecvOfferTest, ForcedDateBeforeTheTimePoint) {
    UtcTimeZone utc;
    g_context.m_linkUsers[0].ForceDate = 1;
    g_context.m_linkUsers[0].ForceHourMinPoint = 300;
    const time_t midnight = task_test::g_now - task_test::g_now % 86400;
    const std::string today = std::to_string(task_test::Ymd(midnight));
    const std::string yesterday = std::to_string(task_test::Ymd(midnight - 86400));
    for (int minute : {2 * 60 + 59, 3 * 60 + 1}) {
        task_test::g_now = midnight + minute * 60;
        FileTask t = Offer("C:\\out\\f" + std::to_string(minute), "x");
        ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
        EXPECT_EQ(ExtractFileName(ExtractFileDir(Find(t).GetLocalPath())), minute < 180 ? yesterday : today);
    }
}

// The same task offered again: what the station does depends on how it stands.
TEST_F(RecvOfferTest, KnownTaskOfferedAgain) {
    const std::string content = "delivered content";
    FileTask t = Offer("C:\\out\\k.txt", content);
    ASSERT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    FileTaskRecord r = Find(t);
    const std::string local = r.GetLocalPath();

    // Being received: left alone, no answer.
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_TRUE(Logged("文件任务[" + local + "]正在处理!"));
    EXPECT_TRUE(TakeSent().statuses.empty());
    SendData(t, content);
    ASSERT_EQ(Find(t).State, TaskDone);
    TakeSent();

    // Done and unchanged: answered delivered, nothing received.
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{2});
    EXPECT_EQ(Find(t).State, TaskDone);

    // Done, but the file was changed by hand (same size, same time): received again.
    WriteFile(local, std::string(content.size(), 'Z'));
    platform::SetFileTimes(local, t.time, t.time);
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_EQ(Find(t).State, TaskWaiting);
    EXPECT_TRUE(TakeSent().statuses.empty());

    // Failed or stopped: received again; the user's deleted file likewise.
    for (int state : {TaskError, TaskStopped}) {
        g_recvTasks.SetTaskState(r.FileIndex, state);
        EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
        EXPECT_EQ(Find(t).State, TaskWaiting);
    }
}

// A station stopped with the whole file in its partial file asks for it from its
// end once it runs again; the hub's empty last block completes it, and the file's
// check then reads it all. The hub's offer of the task, arriving on the message
// thread while the data thread checks, finds the task being handled: it is not
// set going again, the file is published once and not fetched anew.
TEST_F(RecvOfferTest, OfferMeetingACompletePartialBeingCheckedDoesNotStartItOver) {
    const std::string content = compress_test::RandomBytes(3 * kMaxBlockPayload + 7, 61);
    const FileTask t = Offer("C:\\out\\whole.bin", content);
    const std::string local = Accept(t);
    const std::string temp = RecvTempPath(local);
    WriteFile(temp, content);
    std::FILE* partial = std::fopen(temp.c_str(), "ab");
    ASSERT_TRUE(partial);
    MarkPartial(partial, t);   // where the file system keeps no marks, the time says it
    std::fclose(partial);
    ASSERT_TRUE(platform::SetFileTimes(temp, t.time, t.time));
    ASSERT_EQ(CheckQueue(), 0);
    ASSERT_EQ(TakeSent().requests, std::vector<uint32_t>{static_cast<uint32_t>(content.size())});

    testing_support::Signal handedOver, checkGoesOn;
    g_fileHandedOverSeam.Set([&](const std::string& at) {
        if (at != temp) return;
        handedOver.Set();
        checkGoesOn.Wait(60000);
    });
    std::thread dataThread([&] { Deliver(DataPacket(t, static_cast<uint32_t>(content.size()), "", true)); });
    const bool held = handedOver.Wait(60000);
    if (held) {
        EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    }
    checkGoesOn.Set();
    dataThread.join();
    g_fileHandedOverSeam.Clear();
    ASSERT_TRUE(held) << "the completion never reached its seam";

    EXPECT_TRUE(Logged("文件任务[" + local + "]正在处理!"));
    EXPECT_FALSE(Logged("文件任务在其它状态时,无条件重新接收数据文件"));
    const FileTaskRecord r = Find(t);
    EXPECT_EQ(r.State, TaskDone);
    EXPECT_EQ(r.StatusCode, StatusDelivered);
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_TRUE(TakeSent().requests.empty()) << "the whole file was asked for again";
}

}  // namespace

namespace {

const char* NoName(int) { return ""; }

}  // namespace

// The user restarts a file it received; the hub offers it again at once (before
// any answer of its to the station's query). The offer receives it again whatever
// the old copy is, which stays until the new file replaces it; the offer settles
// the restart's 1. A file the user changed meanwhile is replaced all the same.
TEST_F(RecvOfferTest, ARestartedReceivedFileComesAgainOnTheNextOfferHoweverSoonItComes) {
    for (const bool changedByHand : {false, true}) {
        SCOPED_TRACE(changedByHand);
        const std::string content = changedByHand ? "the file as sent, again" : "the file as sent";
        const FileTask t = Offer(changedByHand ? "C:\\out\\again2.txt" : "C:\\out\\again.txt", content);
        const std::string local = Accept(t);
        ASSERT_EQ(CheckQueue(), 0);
        SendData(t, content);
        ASSERT_EQ(Find(t).State, TaskDone);
        if (changedByHand) WriteFile(local, "edited by the user");
        TakeSent();

        UserTaskCommands(MailboxInbox, {Find(t).FileIndex}, &NoName).Restart();
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusAtHub});
        EXPECT_EQ(Find(t).State, TaskAtHub);
        EXPECT_TRUE(platform::IsRegularFile(local)) << "the old copy stays until the new one replaces it";

        EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
        EXPECT_EQ(Find(t).State, TaskWaiting);
        EXPECT_EQ(Find(t).OwedWord, 0) << "the offer is the hub's answer to the 1";
        EXPECT_TRUE(TakeSent().statuses.empty()) << "no 2 for a file about to be received again";
        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        SendData(t, content);
        EXPECT_EQ(Find(t).State, TaskDone);
        EXPECT_TRUE(ReadFile(local) == content);
    }
}

// An offer that meets a task whose stop the hub has not been heard to read is
// answered with the stop, and the task stays stopped; once the hub's answer to a
// later query settles the stop, an offer receives the task again.
TEST_F(RecvOfferTest, AnOfferCrossingAStopIsAnsweredWithTheStop) {
    const FileTask t = Offer("C:\\out\\stopped.txt", "stopped content");
    Accept(t);
    UserTaskCommands(MailboxInbox, {Find(t).FileIndex}, &NoName).Stop();
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusTerminated});

    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_EQ(Find(t).State, TaskStopped);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusTerminated});

    HubAnswersAQuery();
    EXPECT_EQ(Find(t).OwedWord, 0);
    EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
    EXPECT_EQ(Find(t).State, TaskWaiting);
}
