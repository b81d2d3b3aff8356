// The send-folder scan on real folders, through the driver and the folder scan:
// flags, sub-folders, path and size limits, business types, yesterday's folder,
// and files that are still written, changed, unreadable or gone.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine/Utils.h"
#include "engine/config/AdvnWorkList.h"
#include "platform/TextCodec.h"
#include "tests/engine/send/ScanFixture.h"

using namespace scan_test;

namespace {

// Pass(0) runs the driver without moving the driven tick count.
class SendFolderScanTest : public ScanTest {
protected:
    // A pass of the driver once the folders' intervals have passed.
    void Pass(uint32_t ms = 60000) {
        platform::AdvanceTickCount(ms);
        context.ScanAllSendFolders();
    }
};

}  // namespace

TEST_F(SendFolderScanTest, FlaggedFilesOfTheFolderAndItsSubFoldersBecomeTasks) {
    // The send path has surrounding spaces and a doubled trailing slash. The tasks' paths still
    // come out as plain out/k2/... paths.
    CLinkUserInfo& k2 = AddContact("k0002", "  " + out + "/k2//  ");
    k2.SubDir = 1;
    const std::string a = Write(out + "/k2/a.txt", "first file");
    const std::string deep = Write(out + "/k2/x/y/深.txt", "deeper");
    const std::string unflagged = Write(out + "/k2/b.txt");
    Flag(a);
    Flag(deep);

    Pass();

    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    const FileTaskRecord& r = tasks[0];
    const FileTask& t = r.FileTask;
    EXPECT_EQ(t.GetSrcFilePath(), a);
    // The record holds the path in wire form; GetSrcFilePath returns the local form that was
    // written.
    EXPECT_EQ(Text(t.SrcFilePath, sizeof t.SrcFilePath), platform::WirePathFromLocal(a));
    EXPECT_EQ(Text(t.SrcId, 64), "k0001");
    EXPECT_EQ(Text(t.DestID, 64), "k0002");
    EXPECT_EQ(Text(t.SubDir, 128), "");
    EXPECT_EQ(Text(t.type, 64), "");
    EXPECT_EQ(t.Date, 20240315);
    // 10 is the byte length of "first file". Length and FileSize both hold it.
    EXPECT_EQ(t.Length, 10u);
    EXPECT_EQ(t.FileSize, 10u);
    EXPECT_EQ(t.time, static_cast<int32_t>(GetFileMTime(a)));
    EXPECT_EQ(t.Crc32, Crc("first file"));
    EXPECT_EQ(uint32_t{t.Options}, 0u);
    EXPECT_EQ(t.Flag, 0);
    EXPECT_EQ(r.State, TaskWaiting);
    EXPECT_EQ(r.Direction, TaskDirSend);
    EXPECT_EQ(r.GroupIndex, 0);
    EXPECT_EQ(r.Hidden, 0);
    // A file two folders down carries the folders between, in wire form, without
    // separators at either end.
    EXPECT_EQ(tasks[1].FileTask.GetSrcFilePath(), deep);
    // The wire form separates folders with a backslash.
    EXPECT_EQ(Text(tasks[1].FileTask.SubDir, 128), "x\\y");
    EXPECT_EQ(tasks[1].FileTask.Crc32, Crc("deeper"));

    EXPECT_FALSE(Exists(a + ".ok"));
    EXPECT_FALSE(Exists(deep + ".ok"));
    // A file without a flag is neither made a task nor touched.
    EXPECT_TRUE(Exists(unflagged));
    EXPECT_TRUE(log.Contains("CRC32校验值[0x"));
    EXPECT_TRUE(log.Contains("发送的文件修改时间日期为["));

    // Without SubDir the sub-folders are left alone.
    k2.SubDir = 0;
    // With SubDir now 0, this file in x keeps its flag and makes no third task.
    const std::string later = Write(out + "/k2/x/later.txt");
    Flag(later);
    Pass();
    EXPECT_EQ(Tasks().size(), 2u);
    EXPECT_TRUE(Exists(later + ".ok"));
}

TEST_F(SendFolderScanTest, AFolderIsScannedEveryIntervalAndAMissingOneIsCreated) {
    CLinkUserInfo& k2 = AddContact("k0002", out + "/k2");
    k2.SendScanFreq = 2;
    // A pass at the start tick creates the missing folder and records kStartTick as its last scan.
    Pass(0);
    EXPECT_TRUE(platform::IsDirectory(out + "/k2"));
    EXPECT_EQ(k2.LastScanTick, kStartTick);

    const std::string a = Write(out + "/k2/a.txt");
    Flag(a);
    // One millisecond short of the two-minute interval: nothing yet. The next millisecond makes
    // the folder due.
    Pass(2 * 60000 - 1);
    EXPECT_TRUE(Tasks().empty());
    Pass(1);
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{a});

    // A send folder that is a file is reported and skipped.
    AddContact("k0003", Write(out + "/plain"));
    // The interval restarts at each scan, so a full two minutes is needed again before the plain
    // file is reached and reported.
    Pass(2 * 60000);
    EXPECT_TRUE(log.Contains("[" + out + "/plain]不是一个目录"));
}

TEST_F(SendFolderScanTest, AFlagOlderThanItsFileWaitsForAFlagOfItsOwn) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt");
    const std::string flag = Flag(a);
    const time_t written = GetFileMTime(a);
    ASSERT_TRUE(platform::SetFileTimes(flag, written - 10, written - 10));

    // out.size() + 4 is the length of out + "/k2/". A flag 10 s older than its file is ignored and
    // kept.
    context.ScanSendFolder(out + "/k2", 0, 1, static_cast<int>(out.size()) + 4, 0);
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));

    // Once the flag is 1 s newer than the file, the file is taken and the flag is deleted.
    ASSERT_TRUE(platform::SetFileTimes(flag, written + 1, written + 1));
    context.ScanSendFolder(out + "/k2", 0, 1, static_cast<int>(out.size()) + 4, 0);
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{a});
    EXPECT_FALSE(Exists(flag));
}

TEST_F(SendFolderScanTest, AFlagInOtherCaseIsTakenAndDeletedAsFound) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt");
    const std::string flag = Write(a + ".OK", "");

    Pass();
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{a});
    EXPECT_FALSE(Exists(flag));
    // So the next scan does not offer the file again.
    Pass();
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_FALSE(log.Contains("任务已经在队列中"));
}

TEST_F(SendFolderScanTest, AFlagWithoutItsFileIsReportedAtEveryScanAndKept) {
    AddContact("k0002", out + "/k2");
    const std::string a = out + "/k2/a.txt";
    const std::string flag = Write(a + ".ok", "");

    // Each pass logs the orphan flag once, hence two messages, and the flag is never deleted.
    Pass();
    Pass();
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_EQ(log.Matching("文件[" + a + "]的OK标志存在，但是源文件不存在").size(), 2u);

    // Once the file is there with a flag of its own, it is sent once.
    Write(a, "late");
    Flag(a);
    // Two passes give one task, because the first pass deletes the new flag.
    Pass();
    Pass();
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{a});
}

TEST_F(SendFolderScanTest, PathLimitsCountBytesOfTheHubCodePage) {
    CLinkUserInfo& k2 = AddContact("k0002", out + "/len");
    const std::string folder = out + "/len";
    const int root = static_cast<int>(folder.size()) + 1;
    // A path of the given length in GBK bytes; with chinese, a tail of Chinese
    // characters that take 2 bytes there and 3 in UTF-8.
    auto PathOf = [&](size_t gbkBytes, char fill, bool chinese) {
        size_t chineseChars = chinese ? 10 : 0;
        return folder + "/" + std::string(gbkBytes - folder.size() - 1 - 2 * chineseChars, fill) +
               (chinese ? std::string("报表报表报表报表报表") : std::string());
    };
    const struct {
        int compress;
        size_t bytes;
        char fill;
        bool chinese;
        const char* refusal;   // null: accepted
    } cases[] = {
        {0, 126, 'a', false, nullptr},
        {0, 127, 'a', false, "文件名["},
        {0, 126, 'c', true, nullptr},
        {1, 122, 'b', false, nullptr},
        {1, 123, 'b', false, "压缩后文件名["},
        {0, 128, 'a', false, "文件名["},
        {1, 128, 'b', false, "文件名["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "compress " << c.compress << ", " << c.bytes << " bytes");
        k2.Compress = static_cast<uint8_t>(c.compress);
        const std::string path = PathOf(c.bytes, c.fill, c.chinese);
        Write(path);
        const std::string flag = Flag(path);
        const size_t before = Tasks().size();
        // Calls AddSendTask directly, with root as the folder length plus one separator. This
        // bypasses the scan's timing.
        context.AddSendTask(path, 0, 1, root, flag, 0);
        if (!c.refusal) {
            ASSERT_EQ(Tasks().size(), before + 1);
            const FileTask t = Tasks().back().FileTask;
            EXPECT_EQ(t.GetSrcFilePath(), path);
            // A compressed contact's task carries kOptionCompressed.
            EXPECT_EQ(uint32_t{t.Options}, c.compress ? kOptionCompressed : 0u);
            EXPECT_FALSE(Exists(flag));
        } else {
            EXPECT_EQ(Tasks().size(), before);
            EXPECT_TRUE(Exists(flag));
            // A refused file keeps its flag, and its CRC is never logged, so the limit is checked
            // before any read.
            EXPECT_TRUE(log.Contains(std::string(c.refusal) + path + "]长度超过[128]位"));
            // Refused before the file is read.
            EXPECT_FALSE(log.Contains("文件[" + path + "]CRC32校验值"));
        }
    }
}

TEST_F(SendFolderScanTest, TheLargestFileIs2147483645Bytes) {
    AddContact("k0002", out + "/big");
    // A checksum of the first block only: reading two gigabytes of zeros would
    // show nothing more.
    ScriptedCrc crc;
    // The first read is real and every later one returns 0, which ends the checksum after one
    // chunk of the sparse file.
    crc.script = [](int read) { return read == 0 ? ScriptedCrc::kRealRead : 0L; };
    context.m_scanCrc = &crc;
    const struct {
        int64_t size;
        bool accepted;
    } cases[] = {{2147483646, false}, {2147483645, true}};
    for (const auto& c : cases) {
        const std::string path = out + "/big/f" + std::to_string(c.size);
        Write(path, "");
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        const std::string flag = Flag(path);
        context.AddSendTask(path, 0, 1, static_cast<int>(out.size()) + 5, flag, 0);
        EXPECT_EQ(Exists(flag), !c.accepted) << c.size;
    }
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0].FileTask.Length, 2147483645u);
    EXPECT_EQ(Tasks()[0].FileTask.FileSize, 2147483645u);
    EXPECT_TRUE(log.Contains("发送的文件大小超过2G，最大不能超过2G"));
}

TEST_F(SendFolderScanTest, ABusinessTypeFileGoesToEachLinkedContact) {
    // Three contacts with empty send paths, so only the business types' folders hold files.
    for (const char* id : {"k0002", "k0003", "k0004"}) AddContact(id, "");
    // The group type (MultSend 1) is pushed first, so its three tasks come before the three of the
    // per-contact type.
    for (int mult : {1, 0}) {
        CAdvnInfo a;
        a.AdvnName = mult ? "群发报表" : "报表";
        a.SendPath = out + (mult ? "/group" : "/each");
        a.LinkUsers = {"k0002", "k0003", "k0004"};
        a.LinkUserCount = 3;
        a.MultSend = mult;
        context.m_advnInfos.push_back(a);
        Flag(Write(a.SendPath + "/r.txt", "report"));
    }
    // One entry per contact for a folder named by contact, that contact alone.
    CAdvnInfo per;
    per.AdvnName = "回单";
    per.SendPath = out + "/<USERID>/ret";
    per.LinkUsers = {"k0002", "k0003"};
    per.LinkUserCount = 2;
    context.m_advnInfos.push_back(per);
    Flag(Write(out + "/k0003/ret/h.txt"));
    context.ExpandAdvnPathRules();
    // Four entries: the two fixed types, plus one expanded "<USERID>" entry for each of k0002 and
    // k0003.
    ASSERT_EQ(context.m_advnWork.size(), 4u);

    Pass();

    auto tasks = Tasks();
    // Seven tasks: three group tasks, three per-contact tasks, and one from k0003's ret folder.
    // k0002's ret folder holds no file.
    ASSERT_EQ(tasks.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FileTaskRecord& g = tasks[i];
        EXPECT_EQ(g.FileTask.GetType(), "群发报表");
        EXPECT_EQ(g.FileTask.GetDestId(), context.m_linkUsers[i].UserID);
        EXPECT_EQ(uint32_t{g.FileTask.Options}, kOptionGroupSend);
        // All three group tasks share one GroupIndex of at least 1; the per-contact type's tasks
        // have 0.
        EXPECT_EQ(g.GroupIndex, tasks[0].GroupIndex);
        const FileTaskRecord& e = tasks[3 + i];
        EXPECT_EQ(e.FileTask.GetType(), "报表");
        EXPECT_EQ(e.FileTask.GetDestId(), context.m_linkUsers[i].UserID);
        EXPECT_EQ(uint32_t{e.FileTask.Options}, 0u);
        EXPECT_EQ(e.GroupIndex, 0);
    }
    EXPECT_GE(tasks[0].GroupIndex, 1);
    // The group's number is one the database will not hand to a task.
    for (const auto& r : tasks) EXPECT_NE(r.FileIndex, tasks[0].GroupIndex);
    EXPECT_EQ(tasks[6].FileTask.GetDestId(), "k0003");
    EXPECT_EQ(tasks[6].FileTask.GetType(), "回单");
    // The group file's flag is deleted once all three of its tasks are made.
    EXPECT_FALSE(Exists(out + "/group/r.txt.ok"));
}

TEST_F(SendFolderScanTest, ABusinessTypeWithoutContactsKeepsItsFlag) {
    CAdvnInfo a;
    a.AdvnName = "空";
    a.SendPath = out + "/none";
    // Pushed straight into the work list with no linked contacts, so the scan has nobody to send
    // to.
    context.m_advnWork.push_back(a);
    const std::string flag = Flag(Write(out + "/none/r.txt"));
    Pass();
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_TRUE(log.Contains("业务类型[空]没有连接人"));
}

TEST_F(SendFolderScanTest, BeforeTheTimePointYesterdaysFolderIsScannedToo) {
    CLinkUserInfo& k2 = AddContact("k0002", out + "/k2/<YYYYMMDD>");
    k2.ReplaceDate = 1;
    // The time point 600 means that before 06:00 the folder of the day before is scanned as well
    // as today's.
    k2.ReplaceHourMinPoint = 600;
    const std::string today = Write(out + "/k2/20240315/t.txt");
    const std::string yesterday = Write(out + "/k2/20240314/y.txt");
    Flag(today);
    Flag(yesterday);

    g_now = At(2024, 3, 15, 6, 1);
    // At 06:01 only 20240315 is scanned, so only today's file becomes a task.
    Pass();
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{today});

    Flag(today);
    g_now = At(2024, 3, 15, 5, 59);
    // At 05:59 both folders are scanned. The yesterday file gets Date 20240314, and its SubDir is
    // empty because the date folder is the send folder itself. Today's re-flagged file is logged
    // as already queued, and no third task is made.
    Pass();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1].FileTask.GetSrcFilePath(), yesterday);
    EXPECT_EQ(tasks[1].FileTask.Date, 20240314);
    EXPECT_EQ(Text(tasks[1].FileTask.SubDir, 128), "");
    // Today's file was offered again with today's date: the same task, queued again.
    EXPECT_EQ(tasks[0].FileTask.Date, 20240315);
    EXPECT_TRUE(log.Contains("任务已经在队列中[" + today + "]"));
}

TEST_F(SendFolderScanTest, AFileStillOpenForWritingWaitsForItsWriter) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt", "part one,");
    // This descriptor keeps the file open for writing while its flag is written.
    int writer = ::open(a.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const std::string flag = Flag(a);

    // The open writer makes the scan log the still-being-written message and keep the flag.
    Pass();
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_TRUE(log.Contains("文件[" + a + "]正在写入,暂不发送"));

    // The writer goes on after the flag: the flag is older than the file now, and
    // the file waits for a new one.
    ASSERT_EQ(::write(writer, " part two", 9), 9);
    ::close(writer);
    // The flag is set 1 s older than the file's new modification time, so it no longer counts.
    ASSERT_TRUE(platform::SetFileTimes(flag, GetFileMTime(a) - 1, GetFileMTime(a) - 1));
    Pass();
    EXPECT_TRUE(Tasks().empty());

    Flag(a);
    Pass();
    Pass();
    auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    // 18 bytes: the 9 of "part one," plus the 9 of " part two". The checksum covers both.
    EXPECT_EQ(tasks[0].FileTask.Length, 18u);
    EXPECT_EQ(tasks[0].FileTask.Crc32, Crc("part one, part two"));
}

TEST_F(SendFolderScanTest, AFileChangedWhileReadIsLeftForTheNextScan) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt", "v1");
    const std::string flag = Flag(a);
    ScriptedCrc crc;
    // The first read rewrites the file with longer content, so the file changes while its checksum
    // is computed.
    crc.script = [&](int read) {
        if (read == 0) {
            std::string grown = "v1 and more";
            testing_support::WriteFile(a, grown);
        }
        return ScriptedCrc::kRealRead;
    };
    context.m_scanCrc = &crc;

    // The changed file is refused with the still-being-written message, and its flag is kept for a
    // later scan.
    context.AddSendTask(a, 0, 1, static_cast<int>(out.size()) + 4, flag, 0);
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_TRUE(log.Contains("文件[" + a + "]正在写入,暂不发送"));
}

TEST_F(SendFolderScanTest, AFileWhoseChecksumCannotBeReadIsRefusedAndKeepsItsFlag) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt", "unreadable");
    const std::string flag = Flag(a);
    ScriptedCrc crc;
    // Every read fails with EIO, so no checksum can be computed.
    crc.script = [](int) {
        errno = EIO;
        return -1L;
    };
    context.m_scanCrc = &crc;

    Pass();
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_TRUE(log.Contains("计算文件[" + a + "]的CRC32校验值失败"));

    // Readable again: one task, with its checksum.
    crc.script = nullptr;
    Pass();
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0].FileTask.Crc32, Crc("unreadable"));
}

TEST_F(SendFolderScanTest, AFileGoneBeforeItIsReadLeavesNoTask) {
    AddContact("k0002", out + "/k2");
    const std::string a = Write(out + "/k2/a.txt");
    const std::string flag = Flag(a);
    // The walk saw the flag; the file went before the task was made.
    ::unlink(a.c_str());
    context.AddSendTask(a, 0, 1, static_cast<int>(out.size()) + 4, flag, 0);
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(Exists(flag));
    EXPECT_TRUE(log.Contains("文件[" + a + "]不存在"));
}
