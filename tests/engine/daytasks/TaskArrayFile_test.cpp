// The day task database on disk: reload across processes, the restart rules,
// the day change, the backup, and files damaged by crashes or bad bytes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "engine/TransferContext.h"
#include "engine/config/FileCleanup.h"
#include "platform/FileSystem.h"
#include "platform/RecordFile.h"
#include "tests/engine/daytasks/TaskArrayFixture.h"

using namespace task_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Compares records as raw 652-byte images, so a difference in any field or in a reserved byte
// shows up, reported by record position. The size ASSERT returns early, so the loop never reads
// past the shorter vector.
void ExpectSameRecords(const std::vector<FileTaskRecord>& a, const std::vector<FileTaskRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(Bytes(&a[i], 652), Bytes(&b[i], 652)) << "record " << i;
}

// What a database would hold after loading: the records checked for the
// invariants that the rest of the engine relies on.
void ExpectSoundDatabase(TaskArray& db) {
    // Two sets catch repeats: insert().second is false when a FileIndex or a slot (RecordIndex)
    // was already seen among the loaded records.
    std::set<int> ids, slots;
    for (int i = 0; i < db.GetSize(); ++i) {
        FileTaskRecord r;
        ASSERT_EQ(db.GetAt(i, r), 0);
        EXPECT_GE(r.FileIndex, 1);
        EXPECT_TRUE(ids.insert(r.FileIndex).second) << "duplicate FileIndex " << r.FileIndex;
        EXPECT_TRUE(slots.insert(r.RecordIndex).second) << "duplicate slot " << r.RecordIndex;
        // A state above 7 is one the loader must have refused. The damaged-file case that writes
        // 0xEE into State relies on this bound.
        EXPECT_LE(r.State, 7);
        EXPECT_TRUE(RecordTextTerminated(r));
    }
}

}  // namespace

// The six tasks get FileIndex 2 to 7 in a fresh file, which is why the state calls below use
// numbers 2 to 7 rather than loop positions.
TEST_F(TaskArrayTest, TasksOfTwoProcessesComeBackIdentical) {
    std::vector<FileTaskRecord> first;
    {
        auto db = Open(TaskDirRecv);
        for (int i = 0; i < 6; ++i) {
            FileTaskRecord t = MakeTask(i, TaskDirRecv);
            ASSERT_TRUE(t.SetLocalPath("/收件/报表" + std::to_string(i) + ".txt"));
            t.FileTask.Options = (i % 2) ? kOptionCompressed : 0;
            t.FileTask.Flag = static_cast<uint8_t>(i % 3);
            t.Hidden = i == 5;
            ASSERT_EQ(db->AddTask(t), 0);
        }
        db->SetTaskState(2, TaskTransferring);
        db->SetStartTime(2, 1700000100);
        db->SetStatusCode(3, 12);
        db->SetPercent(3, 100);
        db->SetTaskState(3, TaskDone);
        db->SetFinishTime(3, 1700000200);
        db->SetTaskState(4, TaskAtHub);
        db->SetCompressState(5, 2);
        // The path of task 6 is changed after it was added. The by-key lookup after the reload
        // still finds it, so the stored key follows the new path.
        db->ChangeSrcFilePath(6, "/发送/改名.txt");
        db->SetTaskState(7, TaskStopped);
        // The snapshot is taken while the first database is still open. The reopen must match it
        // byte for byte, so every setter above has to have reached the file, not only memory.
        first = All(*db);
    }
    std::vector<FileTaskRecord> second;
    {
        auto db = Open(TaskDirRecv);
        ExpectSameRecords(All(*db), first);
        for (const auto& r : first) {
            FileTaskRecord byKey;
            EXPECT_EQ(db->GetTaskByKey(r.FileTask, byKey), 0);
            EXPECT_EQ(byKey.FileIndex, r.FileIndex);
        }
        for (int i = 10; i < 13; ++i) {
            FileTaskRecord t = MakeTask(i, TaskDirRecv);
            ASSERT_EQ(db->AddTask(t), 0);
            // Numbering continues from the header's last issued number, giving 8, 9 and 10, and
            // the slots follow the six loaded records at 6, 7 and 8.
            EXPECT_EQ(t.FileIndex, 8 + (i - 10));
            EXPECT_EQ(t.RecordIndex, 6 + (i - 10));
        }
        db->SetTaskState(9, TaskError);
        second = All(*db);
    }
    auto db = Open(TaskDirRecv);
    ExpectSameRecords(All(*db), second);
    // Header field 1 holds the highest FileIndex issued so far, 10 after the three new tasks.
    EXPECT_EQ(HeaderField(TodayFile(2), 1), 10);
    // Done, stopped and error tasks are left out of the undone count.
    EXPECT_EQ(db->GetUnDoneTaskSize(), 6);   // transferring, at the hub, two waiting, two new waiting
}

TEST_F(TaskArrayTest, RestartSendsUnfinishedSendTasksAgainAndKeepsReceiveStates) {
    int states[] = {TaskWaiting, TaskTransferring, TaskAtHub, TaskDone, TaskStopped};
    for (int mode : {TaskDirSend, TaskDirRecv}) {
        std::vector<FileTaskRecord> before;
        {
            auto db = Open(mode);
            for (int i = 0; i < 5; ++i) {
                FileTaskRecord t = MakeTask(i, mode);
                ASSERT_EQ(db->AddTask(t), 0);
                // SentFlag is set to 1 first, so that a reset to 0 on reload can be seen.
                db->SetTaskSentFlag(t.FileIndex, 1);
                // The waiting case passes through TaskError first, so every task, the waiting one
                // included, ends with a call that changes its state.
                db->SetTaskState(t.FileIndex, states[i] == TaskWaiting ? TaskError : states[i]);
                db->SetTaskState(t.FileIndex, states[i]);
            }
            before = All(*db);
        }
        auto db = Open(mode);
        auto after = All(*db);
        ASSERT_EQ(after.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            // The check relies on TaskWaiting, TaskTransferring and TaskAtHub being a numeric
            // range. A send task at the hub comes back waiting with SentFlag 0, while a receive
            // task at the hub keeps its state and flag.
            bool resent = mode == TaskDirSend && (states[i] >= TaskWaiting && states[i] <= TaskAtHub);
            EXPECT_EQ(after[i].State, resent ? TaskWaiting : states[i]) << mode << "/" << i;
            EXPECT_EQ(after[i].SentFlag, resent ? 0 : 1) << mode << "/" << i;
        }
        // Both modes count three: in send mode these are three reset waiting tasks, and in receive
        // mode they are waiting, transferring and at hub.
        EXPECT_EQ(db->GetUnDoneTaskSize(), 3);
        // Load-time changes stay in memory.
        FileTaskRecord stored = Stored(TodayFile(mode), 2);
        // Slot 2 is the at-hub task. The file still holds TaskAtHub even in send mode, where
        // memory now says waiting.
        EXPECT_EQ(stored.State, TaskAtHub);
    }
}

TEST_F(TaskArrayTest, VersionIsCheckedOnlyWhenTheFileHoldsRecords) {
    std::string path = TodayFile(1);
    // The 8-byte header is an int32 version followed by an int32 last issued number. A wrong
    // version with no records is accepted and rewritten, and the number 40 is kept, so the next
    // task gets 41.
    int32_t header[2] = {12345, 40};
    WriteFile(path, Bytes(header, 8));
    {
        auto db = Open(TaskDirSend);
        EXPECT_EQ(db->GetSize(), 0);
        EXPECT_EQ(HeaderField(path, 0), 20110112);   // rewritten
        FileTaskRecord t = MakeTask(1);
        ASSERT_EQ(db->AddTask(t), 0);
        EXPECT_EQ(t.FileIndex, 41);
    }
    std::string data = ReadFile(path);
    // Flipping one bit of the version byte, with a record present, makes the load fail; the -1
    // passed to Open is the Init result expected.
    data[0] ^= 1;
    WriteFile(path, data);
    auto db = Open(TaskDirSend, -1);
    EXPECT_TRUE(Logged("读任务库文件版本信息无效[" + path + "],请删除该历史文件任务库后再重启程序"));
    FileTaskRecord t = MakeTask(2);
    // After a failed Init, adding a task is refused and nothing is written.
    EXPECT_EQ(db->AddTask(t), -1);
    EXPECT_EQ(ReadFile(path), data);   // left for the user to move aside

    // A file shorter than its header is given a new one.
    WriteFile(path, "abc");
    auto fresh = Open(TaskDirSend);
    EXPECT_EQ(ReadFile(path).size(), 8u);
    EXPECT_TRUE(Logged("重写版本信息"));
}

// Unfinished tasks are carried, and finished ones that still owe the hub a word
// (a stop's 18 the hub has not been heard to read), with the word.
TEST_F(TaskArrayTest, DayChangeCarriesUnfinishedTasksOfTheLastSevenDays) {
    const time_t today = g_now;
    // g_now is the clock the fixture's databases read, so opening with it set a day back picks
    // yesterday's file name.
    g_now = today - 86400;   // the database opens on yesterday
    auto db = Open(TaskDirSend);
    std::string yesterdayFile = db->GetFileName();
    EXPECT_EQ(yesterdayFile, FileOf(1, g_now));
    struct {
        int daysOld;
        int state;
        bool carried;
        int owed = 0;
    } const cases[] = {
        {6, TaskWaiting, true},  {7, TaskWaiting, false}, {0, TaskDone, false},
        {1, TaskAtHub, true},    {0, TaskError, false},   {0, TaskTransferring, true},
        {0, TaskStopped, true, 18}, {0, TaskStopped, false},
    };
    std::vector<FileTaskRecord> expected;
    int i = 0;
    for (const auto& c : cases) {
        FileTaskRecord t = MakeTask(i++);
        t.FileTask.Date = Ymd(today - c.daysOld * 86400);
        ASSERT_EQ(db->AddTask(t), 0);
        db->SetTaskState(t.FileIndex, c.state);
        if (c.owed) {
            FileTaskRecord read;
            TaskStamp seen;
            ASSERT_EQ(db->GetTask(t.FileIndex, read, &seen), 0);
            // The stamp from GetTask lets SetTaskStateFrom apply the move only to that same task.
            // It keeps the state and records the owed word.
            ASSERT_EQ(db->SetTaskStateFrom(seen, TaskMove{.state = c.state, .owe = c.owed}), 0);
        }
        FileTaskRecord now;
        db->GetTask(t.FileIndex, now);
        // The expected copy is read after every change, so the carried record must equal the
        // in-memory one byte for byte, stamp effects included.
        if (c.carried) expected.push_back(now);
    }
    // The last issued number is read from yesterday's header; the day change must copy it into
    // today's file.
    int lastIndex = HeaderField(yesterdayFile, 1);

    g_now = today;
    ASSERT_EQ(db->CarryOver(), 0);
    std::string todayFile = TodayFile(1);
    EXPECT_EQ(db->GetFileName(), todayFile);
    // Four cases are carried, so today's file is 8 + 4*652 = 2616 bytes.
    EXPECT_EQ(ReadFile(todayFile).size(), 8 + expected.size() * 652);
    EXPECT_EQ(HeaderField(todayFile, 1), lastIndex);
    for (size_t j = 0; j < expected.size(); ++j) {
        FileTaskRecord stored = Stored(todayFile, static_cast<int>(j)), mem;
        EXPECT_EQ(Bytes(&stored, 652), Bytes(&expected[j], 652));   // as they were
        ASSERT_EQ(db->GetAt(static_cast<int>(j), mem), 0);
        // Carried records get fresh slots 0, 1, 2 and so on in their old order, but keep their
        // FileIndex.
        EXPECT_EQ(mem.RecordIndex, static_cast<int>(j));
        EXPECT_EQ(mem.FileIndex, expected[j].FileIndex);
    }
    // All eight records remain in yesterday's file; the day change copies tasks and deletes none.
    EXPECT_EQ(ReadFile(yesterdayFile).size(), 8 + 8 * 652u);   // the old day keeps everything

    FileTaskRecord next = MakeTask(100);
    ASSERT_EQ(db->AddTask(next), 0);
    // The new task's number follows yesterday's highest, so numbers are not reused across the
    // change while some are still free.
    EXPECT_EQ(next.FileIndex, lastIndex + 1);
    EXPECT_EQ(next.RecordIndex, static_cast<int>(expected.size()));

    // A second day-change signal on the same day leaves today's file alone.
    db->SetTaskState(next.FileIndex, TaskDone);
    // The second CarryOver keeps the now-done task and does not rewrite the file: the count and
    // the size both stay at n+1.
    ASSERT_EQ(db->CarryOver(), 0);
    EXPECT_EQ(db->GetSize(), static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(ReadFile(todayFile).size(), 8 + (expected.size() + 1) * 652);

    auto reloaded = Open(TaskDirSend);
    EXPECT_EQ(reloaded->GetSize(), static_cast<int>(expected.size()) + 1);
}

// A day change leaves a finished task behind; when the numbers have run out, a
// new task may get that task's number. It is a new task all the same: a stamp read
// of the old one does not match it.
TEST_F(TaskArrayTest, ANewTaskUnderADeadTasksNumberIsNoneOfTheOldStamps) {
    const time_t today = g_now;
    g_now = today - 86400;
    auto db = Open(TaskDirSend);
    FileTaskRecord dead = MakeTask(1);
    ASSERT_EQ(db->AddTask(dead), 0);
    ASSERT_EQ(db->SetTaskState(dead.FileIndex, TaskError), 0);
    const int32_t exhausted = INT32_MAX;
    {
        platform::RecordFile file;
        ASSERT_TRUE(file.Open(db->GetFileName(), false));
        // Writing INT32_MAX over header offset 4 marks the counter as used up; the Init that
        // follows reads this value back from the file.
        ASSERT_TRUE(file.WriteAt(4, &exhausted, 4));
    }
    ASSERT_EQ(db->Init(TaskDirSend), 0);   // the count as the header has it
    FileTaskRecord below = MakeTask(3);   // waiting, carried: holds every lower number
    ASSERT_EQ(db->AddTask(below), 0);
    ASSERT_LT(below.FileIndex, dead.FileIndex);
    FileTaskRecord read;
    TaskStamp stamp;
    // The stamp is taken from the dead task before the day change and is used after its number has
    // passed to a new task.
    ASSERT_EQ(db->GetTask(dead.FileIndex, read, &stamp), 0);

    g_now = today;
    ASSERT_EQ(db->CarryOver(), 0);
    ASSERT_EQ(db->GetSize(), 1) << "a task in error is not carried";
    FileTaskRecord born = MakeTask(2);
    born.State = TaskError;
    ASSERT_EQ(db->AddTask(born), 0);
    // With the counter exhausted, the number comes from the lowest one no loaded task holds, which
    // is the dead task's, since `below` holds the lower ones.
    ASSERT_EQ(born.FileIndex, dead.FileIndex) << "the lowest free number";
    // Return value 1 means the stale stamp was refused, and the state check below shows born was
    // not touched.
    EXPECT_EQ(db->SetTaskStateFrom(stamp, TaskWaiting), 1);
    FileTaskRecord now;
    ASSERT_EQ(db->GetTask(born.FileIndex, now), 0);
    EXPECT_EQ(now.State, TaskError);
}

TEST_F(TaskArrayTest, BackupMovesTheFileAsideAndStopsTheDatabase) {
    auto db = Open(TaskDirRecv);
    FileTaskRecord t = MakeTask(1, TaskDirRecv);
    ASSERT_EQ(db->AddTask(t), 0);
    std::string path = TodayFile(2);
    std::string content = ReadFile(path);
    // BackupFile renames today's file and leaves this database unusable until it is initialised
    // again.
    ASSERT_EQ(db->BackupFile(), 0);
    EXPECT_FALSE(platform::PathExists(path));
    struct tm local {};
    localtime_r(&g_now, &local);
    char stamp[16];
    // The backup name is the day file plus ".bak" plus the local time as HHMMSS, taken from the
    // fixture's clock.
    strftime(stamp, sizeof stamp, "%H%M%S", &local);
    EXPECT_EQ(ReadFile(path + ".bak" + stamp), content);

    ClearLog();
    FileTaskRecord r;
    EXPECT_EQ(db->GetTask(t.FileIndex, r), -1);
    EXPECT_EQ(db->SetTaskState(t.FileIndex, TaskDone), -1);
    FileTaskRecord again = MakeTask(2, TaskDirRecv);
    EXPECT_EQ(db->AddTask(again), -1);
    // Each of the three refused calls logs one line, and none of them recreates the day file.
    EXPECT_EQ(LogLines().size(), 3u);
    EXPECT_TRUE(Logged("文件任务库未初始化，请重起程序"));
    EXPECT_FALSE(platform::PathExists(path));

    // Restarted and backed up again within the same second (twice): each earlier
    // backup stays, and each new name is one the clean-up recognises.
    const std::string first = path + ".bak" + stamp;
    // Every restart reopens the same day file at the same fake second, so the backups get "-1" and
    // then "-2" appended rather than overwriting the first.
    for (const std::string suffix : {"-1", "-2"}) {
        auto restarted = Open(TaskDirRecv);
        FileTaskRecord more = MakeTask(3, TaskDirRecv);
        ASSERT_EQ(restarted->AddTask(more), 0);
        const std::string again = ReadFile(path);
        ASSERT_EQ(restarted->BackupFile(), 0);
        EXPECT_EQ(ReadFile(first), content);
        EXPECT_EQ(ReadFile(first + suffix), again);
        // The second argument is the day-file prefix of receive databases, the same "recv" as in
        // dayName.
        EXPECT_TRUE(IsTaskDatabaseName(std::filesystem::path(first + suffix).filename().string(), "recv")) << suffix;
    }
}

// A database keeps its day files in the folder it is given: the engine's own two
// follow the program folder the engine is set to, any other keeps to the
// process's program folder.
TEST_F(TaskArrayTest, DayFilesLieInTheFolderTheDatabaseIsGiven) {
    const std::string elsewhere = home.Root() + "/elsewhere";
    ASSERT_TRUE(platform::CreateDirectories(elsewhere));
    const std::string dayName = "/recv" + std::to_string(Ymd(g_now));

    // g_recvTasks takes its folder from g_context. The clock and folder are put back afterwards so
    // the later tests see the defaults.
    g_context.SetProgramDir(elsewhere);
    g_recvTasks.SetClock(&FakeNow);
    EXPECT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    EXPECT_EQ(g_recvTasks.GetFileName(), elsewhere + dayName);
    EXPECT_TRUE(platform::PathExists(elsewhere + dayName));
    // Backing up also closes the global database, and its return value is not needed here.
    g_recvTasks.BackupFile();   // leaves it closed, as the other tests expect it
    g_recvTasks.SetClock(&CTransferContext::SystemClock);
    g_context.SetProgramDir("");

    // After the program folder is reset, a fixture-opened database uses the process's program
    // folder.
    auto own = Open(TaskDirRecv);
    EXPECT_EQ(own->GetFileName(), home.ProgramDir() + dayName);
    EXPECT_TRUE(platform::PathExists(home.ProgramDir() + dayName));
}

// --- damaged files -------------------------------------------------------------------------

class DamagedFileTest : public TaskArrayTest {
protected:
    // This is the path of today's receive file and the four records as loaded before any damage.
    std::string path;
    std::vector<FileTaskRecord> good;

    void SetUp() override {
        TaskArrayTest::SetUp();
        path = TodayFile(2);
        auto db = Open(TaskDirRecv);
        for (int i = 0; i < 4; ++i) {
            FileTaskRecord t = MakeTask(i, TaskDirRecv);
            ASSERT_EQ(db->AddTask(t), 0);
        }
        good = All(*db);
    }

    // Patch reads the whole file, replaces n bytes at offset and writes it back. The ASSERT stops
    // a patch from reaching past the end.
    void Patch(size_t offset, const void* bytes, size_t n) {
        std::string data = ReadFile(path);
        ASSERT_LE(offset + n, data.size());
        std::memcpy(data.data() + offset, bytes, n);
        WriteFile(path, data);
    }
    // Gives the file offset of a field in a record slot, after the 8-byte header. For example,
    // At(2, 476) = 8 + 2*652 + 476 = 1788, the FileIndex of the third record.
    static size_t At(int slot, size_t field) { return 8 + static_cast<size_t>(slot) * 652 + field; }
};

TEST_F(DamagedFileTest, TruncatedMidRecordLoadsTheWholeRecordsAndAppendsInPlace) {
    // This keeps two whole records plus the first 300 bytes of the third.
    std::filesystem::resize_file(path, 8 + 2 * 652 + 300);
    auto db = Open(TaskDirRecv);
    ExpectSameRecords(All(*db), {good[0], good[1]});
    EXPECT_TRUE(Logged("300字节不完整的任务记录"));
    FileTaskRecord t = MakeTask(10, TaskDirRecv);
    ASSERT_EQ(db->AddTask(t), 0);
    // The partial tail is ignored, so the new task takes slot 2 and the file ends exactly after
    // three records.
    EXPECT_EQ(t.RecordIndex, 2);
    EXPECT_EQ(ReadFile(path).size(), 8 + 3 * 652u);
    auto reloaded = Open(TaskDirRecv);
    ExpectSameRecords(All(*reloaded), {good[0], good[1], t});
}

TEST_F(DamagedFileTest, BadRecordsAreSkippedOrRenumberedAndNothingIsOverwritten) {
    const uint8_t badState = 0xEE;
    const int32_t zero = 0, dup = good[0].FileIndex, lowHeader = 1;
    const std::string noTerminator(64, 'x'), zeros(652, '\0');
    // Each case names its damage, the slots that still load, the slot that gets a new FileIndex,
    // and a fragment of the log line the loader must write.
    struct {
        const char* what;
        std::function<void()> damage;
        std::vector<int> loaded;   // slots that load
        int renumberedSlot;        // -1 for none
        const char* line;
    } const cases[] = {
        {"state above 7", [&] { Patch(At(1, 482), &badState, 1); }, {0, 2, 3}, -1, "第[1]条任务记录无效(任务状态无效)"},
        {"no sender", [&] { Patch(At(0, 0), &zero, 1); }, {1, 2, 3}, -1, "文件任务中源用户ID无效"},
        {"type without terminator", [&] { Patch(At(2, 404), noTerminator.data(), 64); }, {0, 1, 3}, -1,
         "结束符"},
        {"zeroed record", [&] { Patch(At(3, 0), zeros.data(), 652); }, {0, 1, 2}, -1, "第[3]条任务记录无效"},
        {"duplicate FileIndex", [&] { Patch(At(2, 476), &dup, 4); }, {0, 1, 2, 3}, 2, "无效或重复"},
        {"FileIndex 0", [&] { Patch(At(1, 476), &zero, 4); }, {0, 1, 2, 3}, 1, "无效或重复"},
        {"header index too low", [&] { Patch(4, &lowHeader, 4); }, {0, 1, 2, 3}, -1, "任务库索引信息[1]无效"},
    };
    // The pristine image is restored before each case, so damages never add up.
    const std::string pristine = ReadFile(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, pristine);
        ClearLog();
        c.damage();
        int maxBefore = 0;
        {
            auto db = Open(TaskDirRecv);
            EXPECT_TRUE(Logged(c.line));
            ExpectSoundDatabase(*db);
            auto loaded = All(*db);
            ASSERT_EQ(loaded.size(), c.loaded.size());
            for (size_t k = 0; k < loaded.size(); ++k) {
                int slot = c.loaded[k];
                EXPECT_EQ(loaded[k].RecordIndex, slot);
                FileTaskRecord expected = good[slot];
                // A renumbered record gets a number above every good one. Apart from FileIndex it
                // must be byte-identical to what was written.
                if (slot == c.renumberedSlot) {
                    EXPECT_GT(loaded[k].FileIndex, good.back().FileIndex);
                    expected.FileIndex = loaded[k].FileIndex;
                }
                EXPECT_EQ(Bytes(&loaded[k], 652), Bytes(&expected, 652)) << "slot " << slot;
                maxBefore = std::max(maxBefore, static_cast<int>(loaded[k].FileIndex));
            }
            // A new task takes a fresh number and the next slot: nothing it writes
            // lands on a record that was there.
            FileTaskRecord t = MakeTask(20, TaskDirRecv);
            ASSERT_EQ(db->AddTask(t), 0);
            // The new task always goes to slot 4, past the damaged or skipped records, so slot 3
            // of the zeroed case is not reused.
            EXPECT_EQ(t.RecordIndex, 4);
            // maxBefore is the highest number loaded, a renumbered record included.
            EXPECT_GT(t.FileIndex, maxBefore);
        }
        auto reloaded = Open(TaskDirRecv);
        ExpectSoundDatabase(*reloaded);
        EXPECT_EQ(reloaded->GetSize(), static_cast<int>(c.loaded.size()) + 1);
        ClearLog();
        // The third open logs no invalid or duplicate number, which shows that the renumbering was
        // written back to the file.
        auto third = Open(TaskDirRecv);   // a repair is stored: the next load is clean
        EXPECT_FALSE(Logged("无效或重复"));
    }
}

// A header that claims every number is used, and a record whose number repeats
// another's: the record still loads, under the lowest number no task holds, as the
// history's reader (which takes every sound record) shows it.
TEST_F(DamagedFileTest, RepeatedNumberLoadsEvenWhenTheHeaderClaimsAllNumbersUsed) {
    // The header claims every number is used while record 2 repeats record 0's number, so the
    // repeat must be given a number from the free ones below.
    const int32_t exhausted = INT32_MAX, dup = good[0].FileIndex;
    Patch(4, &exhausted, 4);
    Patch(At(2, 476), &dup, 4);
    std::set<int> numbers;
    {
        auto db = Open(TaskDirRecv);
        ExpectSoundDatabase(*db);
        const auto loaded = All(*db);
        ASSERT_EQ(loaded.size(), 4u);
        // All four numbers must differ after the load.
        for (const auto& r : loaded) EXPECT_TRUE(numbers.insert(r.FileIndex).second) << r.FileIndex;
        EXPECT_EQ(loaded[2].RecordIndex, 2);
        EXPECT_GE(loaded[2].FileIndex, 1);
    }
    auto reloaded = Open(TaskDirRecv);
    EXPECT_EQ(All(*reloaded).size(), 4u);
}

TEST_F(DamagedFileTest, RandomByteFlipsNeverBreakTheLoad) {
    const std::string pristine = ReadFile(path);
    // The fixed seed makes every round reproducible.
    std::mt19937 rng(20240131);
    for (int round = 0; round < 300; ++round) {
        std::string data = pristine;
        int flips = 1 + static_cast<int>(rng() % 12);
        // XOR with a value from 1 to 255 always changes the byte it hits.
        for (int f = 0; f < flips; ++f) data[rng() % data.size()] ^= static_cast<char>(1 + rng() % 255);
        // Every fifth round the file is also cut to a random length shorter than it was.
        if (round % 5 == 0) data.resize(rng() % data.size());
        WriteFile(path, data);
        // A load may fail only when the version bytes changed and at least one full record
        // follows. A shorter file gets a new header, and any other damage must be skipped or
        // repaired.
        bool versionIntact = data.size() < 8 + 652 || data.compare(0, 4, pristine, 0, 4) == 0;
        TaskArray db;
        db.SetClock(&FakeNow);
        int result = db.Init(TaskDirRecv);
        EXPECT_EQ(result, versionIntact ? 0 : -1) << "round " << round;
        if (result != 0) continue;
        ExpectSoundDatabase(db);
        FileTaskRecord t = MakeTask(50, TaskDirRecv);
        // Every load that succeeds must still accept a new task.
        EXPECT_EQ(db.AddTask(t), 0) << "round " << round;
    }
}

// An append that fails keeps its slot: the next task goes after it, and the
// failed one reaches its own slot with its next write.
TEST_F(DamagedFileTest, FailedAppendKeepsItsSlot) {
    auto db = Open(TaskDirRecv);
    std::string aside = path + ".aside";
    std::filesystem::rename(path, aside);
    // A directory under the file's name makes the open fail, whatever the process's rights.
    std::filesystem::create_directory(path);   // the file cannot be opened, even by root
    FileTaskRecord lost = MakeTask(30, TaskDirRecv);
    EXPECT_EQ(db->AddTask(lost), -1);
    EXPECT_TRUE(Logged("新增任务，打开文件任务库失败"));
    // The failed append was still given slot 4.
    EXPECT_EQ(lost.RecordIndex, 4);
    std::filesystem::remove(path);
    std::filesystem::rename(aside, path);

    FileTaskRecord next = MakeTask(31, TaskDirRecv);
    ASSERT_EQ(db->AddTask(next), 0);
    // The next task is written at slot 5, beyond the unwritten slot 4.
    EXPECT_EQ(next.RecordIndex, 5);
    {
        auto meanwhile = Open(TaskDirRecv);   // the hole reads as a damaged record
        // A fresh reader skips slot 4 as a damaged record and sees five tasks.
        EXPECT_EQ(meanwhile->GetSize(), 5);
    }
    // This state change is the lost task's next write and lands in slot 4, filling the hole.
    ASSERT_EQ(db->SetTaskState(lost.FileIndex, TaskTransferring), 0);
    auto reloaded = Open(TaskDirRecv);
    auto all = All(*reloaded);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].FileIndex, lost.FileIndex);
    EXPECT_EQ(all[4].State, TaskTransferring);
    EXPECT_EQ(all[5].FileIndex, next.FileIndex);
}

// A process killed while it adds tasks loses none that it had added.
TEST_F(TaskArrayTest, KilledWriterLosesNoRecordAlreadyWritten) {
    {
        // The parent creates today's send file first, so the child opens an existing file on the
        // same fake day.
        auto db = Open(TaskDirSend);
    }
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child adds tasks without end and reports each index through the pipe only after AddTask
    // succeeded. Every third task is also rewritten, so the kill can land during either an append
    // or an update.
    if (child == 0) {
        close(pipeFd[0]);
        TaskArray db;
        db.SetClock(&FakeNow);
        if (db.Init(TaskDirSend) != 0) _exit(2);
        for (int i = 0;; ++i) {
            FileTaskRecord t = MakeTask(i);
            if (db.AddTask(t) != 0) _exit(3);
            if (i % 3 == 0) db.SetTaskState(t.FileIndex, TaskAtHub);
            if (write(pipeFd[1], &i, sizeof i) != sizeof i) _exit(4);
        }
    }
    close(pipeFd[1]);
    int done = -1, value;
    while (done < 60 && read(pipeFd[0], &value, sizeof value) == sizeof value) done = value;
    // The parent kills the child once index 60 has been reported, or once the pipe reaches end of
    // file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(pipeFd[0], &value, sizeof value) == sizeof value) done = value;
    close(pipeFd[0]);
    // The child must have been killed. An exit code of 2, 3 or 4 would mean its own write or init
    // failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    auto db = Open(TaskDirSend);
    ExpectSoundDatabase(*db);
    auto all = All(*db);
    // There may be more records than reported, since a task can be written before the kill stops
    // its report.
    ASSERT_GE(static_cast<int>(all.size()), done + 1);
    for (size_t i = 0; i < all.size(); ++i) {
        FileTaskRecord expected = MakeTask(static_cast<int>(i));
        EXPECT_EQ(Bytes(&all[i].FileTask, 473), Bytes(&expected.FileTask, 473)) << i;
        // A fresh file numbers tasks from 2, so task i has number i+2 and slot i.
        EXPECT_EQ(all[i].FileIndex, static_cast<int>(i) + 2);
        EXPECT_EQ(all[i].RecordIndex, static_cast<int>(i));
    }
}
