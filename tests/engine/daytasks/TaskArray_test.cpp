// The day task database in use: adding, the setters and what reaches the file,
// lookups, the reconnect reset, the compression update and the refusals of a
// database that is not initialised.
#include <functional>
#include <set>
#include <thread>

#include "platform/FileSystem.h"
#include "tests/engine/daytasks/TaskArrayFixture.h"

using namespace task_test;
using testing_support::ReadFile;

// A new database file holds only an 8-byte header of two 32-bit fields. The first must equal the
// fixed value checked below. The second starts at 1 and moves to 2 when the first task takes file
// index 2. Each record then adds 652 bytes after the header.
TEST_F(TaskArrayTest, FirstTaskOfANewDatabaseGetsIndexTwoAndSlotZero) {
    auto db = Open(TaskDirSend);
    std::string path = TodayFile(1);
    EXPECT_EQ(db->GetFileName(), path);
    EXPECT_EQ(ReadFile(path).size(), 8u);
    EXPECT_EQ(HeaderField(path, 0), 20110112);
    EXPECT_EQ(HeaderField(path, 1), 1);

    FileTaskRecord task = MakeTask(1);
    // Drains whatever Init posted, so the two messages counted below come only from AddTask.
    window.Take();
    ASSERT_EQ(db->AddTask(task), 0);
    // AddTask writes the numbers it assigns back into the caller's record. That is why the whole
    // 652-byte record, indices included, can be compared with slot 0 of the file.
    EXPECT_EQ(task.FileIndex, 2);
    EXPECT_EQ(task.RecordIndex, 0);
    EXPECT_EQ(ReadFile(path).size(), 8u + 652u);
    EXPECT_EQ(HeaderField(path, 1), 2);
    FileTaskRecord stored = Stored(path, 0);
    EXPECT_EQ(Bytes(&stored, 652), Bytes(&task, 652));

    auto messages = window.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_TASK_CHANGED);
    // The changed-task message carries the file index in wParam and the direction in lParam; 1 is
    // the send mode the file name was built from.
    EXPECT_EQ(messages[0].wParam, 2u);
    EXPECT_EQ(messages[0].lParam, 1);
    EXPECT_EQ(messages[1].message, UM_REFRESH_COUNTS);
}

// Each case spoils one field of an otherwise valid task. The task must be refused with -1 and must
// leave its own line in the log.
TEST_F(TaskArrayTest, InvalidTasksAreRefused) {
    auto db = Open(TaskDirSend);
    struct {
        void (*spoil)(FileTaskRecord&);
        const char* line;
    } const cases[] = {
        {[](FileTaskRecord& r) { r.FileTask.SrcId[0] = 0; }, "文件任务中源用户ID无效!"},
        {[](FileTaskRecord& r) { r.FileTask.DestID[0] = 0; }, "文件任务中目标用户ID无效!"},
        {[](FileTaskRecord& r) { r.FileTask.SrcFilePath[0] = 0; }, "文件任务源文件路径无效!"},
        {[](FileTaskRecord& r) { std::memset(r.FileTask.SubDir, 'a', 128); }, "文件任务中文本字段缺少结束符!"},
    };
    // A fresh task per case, so each refusal is caused only by the one field that case spoils.
    for (const auto& c : cases) {
        FileTaskRecord task = MakeTask(1);
        c.spoil(task);
        EXPECT_EQ(db->AddTask(task), -1) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    EXPECT_EQ(db->GetSize(), 0);
    // Nothing from the refused tasks reached the file: it is still the 8-byte header alone.
    EXPECT_EQ(ReadFile(TodayFile(1)).size(), 8u);
}

// Some setters change only the in-memory copy; others rewrite the record at once. A rewrite stores
// the whole record, so earlier memory-only changes land with it.
TEST_F(TaskArrayTest, WrittenChangesReachTheFileAtOnceOthersWithTheNextWrite) {
    auto db = Open(TaskDirSend);
    FileTaskRecord task = MakeTask(1);
    ASSERT_EQ(db->AddTask(task), 0);
    const int id = task.FileIndex;
    std::string path = TodayFile(1);
    // Reads slot 0 back from disk each time, so every check sees the file and not the database's
    // memory.
    auto fileCopy = [&] { return Stored(path, 0); };

    // Memory only.
    g_now += 5;
    // The clock was moved 5 seconds first, so the StateTime seen later shows one of these calls
    // stamped the record with the fake clock.
    EXPECT_EQ(db->SetStatusCode(id, 0x1234), 0);
    EXPECT_EQ(db->SetTransSpeed(id, 4096), 0);
    EXPECT_EQ(db->SetTaskSentFlag(id, 1), 0);
    EXPECT_EQ(db->SetPercent(id, 50), 0);
    EXPECT_EQ(db->TouchTask(id), 0);
    // Still byte-identical to the record as added: none of the five calls above wrote to disk.
    FileTaskRecord unchanged = fileCopy();
    EXPECT_EQ(Bytes(&task, 652), Bytes(&unchanged, 652)) << "memory-only changes reached the file";

    // A written change carries them along.
    EXPECT_EQ(db->SetStartTime(id, 1111), 0);
    FileTaskRecord f = fileCopy();
    EXPECT_EQ(f.StatusCode, 0x1234);
    EXPECT_EQ(f.TransSpeed, 4096);
    EXPECT_EQ(f.SentFlag, 1);
    EXPECT_EQ(f.Percent, 50);
    EXPECT_EQ(f.StartTime, 1111);
    // StateTime holds the clock after the 5-second move, written together with the start time.
    EXPECT_EQ(f.StateTime, static_cast<int32_t>(g_now));

    // Each of these is written on its own.
    struct {
        // Each entry pairs one written change with a check made on the record read back from disk
        // straight after it.
        const char* what;
        std::function<int()> change;
        std::function<bool(const FileTaskRecord&)> seen;
    } const written[] = {
        {"state", [&] { return db->SetTaskState(id, TaskTransferring); },
         [](const FileTaskRecord& r) { return r.State == TaskTransferring; }},
        {"finish", [&] { return db->SetFinishTime(id, 2222); },
         [](const FileTaskRecord& r) { return r.FinishTime == 2222; }},
        {"compress", [&] { return db->SetCompressState(id, 2); },
         [](const FileTaskRecord& r) { return r.CompressState == 2; }},
        {"percent 100", [&] { return db->SetPercent(id, 100); },
         [](const FileTaskRecord& r) { return r.Percent == 100; }},
        {"path", [&] { return db->ChangeSrcFilePath(id, "/发送/新名.txt"); },
         [](const FileTaskRecord& r) { return r.FileTask.GetSrcFilePath() == "/发送/新名.txt"; }},
        {"local path", [&] { return db->ChangeLocalPath(id, "/收/新目录/x.txt"); },
         [](const FileTaskRecord& r) { return r.GetLocalPath() == "/收/新目录/x.txt"; }},
    };
    // Percent 100 is in this list while 50 was memory-only, so reaching 100 is what makes a
    // percent change go to disk.
    for (const auto& w : written) {
        EXPECT_EQ(w.change(), 0) << w.what;
        EXPECT_TRUE(w.seen(fileCopy())) << w.what;
    }

    // Every write went to the task's own record.
    f = fileCopy();
    // After all these writes the record is still in slot 0 under the same file index, and the file
    // did not grow.
    EXPECT_EQ(f.RecordIndex, 0);
    EXPECT_EQ(f.FileIndex, id);
    EXPECT_EQ(ReadFile(path).size(), 8u + 652u);
}

TEST_F(TaskArrayTest, LocalPathThatDoesNotFitItsFieldLeavesTheRecordAsItWas) {
    auto db = Open(TaskDirRecv);
    FileTaskRecord task = MakeTask(1, TaskDirRecv);
    ASSERT_TRUE(task.SetLocalPath("/收/old.txt"));
    ASSERT_EQ(db->AddTask(task), 0);
    // Reads the local path through GetTask, so each check sees what the database holds now.
    auto stored = [&] {
        FileTaskRecord r;
        EXPECT_EQ(db->GetTask(task.FileIndex, r), 0);
        return r.GetLocalPath();
    };
    // The field holds 130 bytes and its terminator; a Chinese character takes two.
    std::string tooLong = "/aa";
    // At two bytes a character this is 3 + 64 × 2 = 131 bytes, one more than the field takes.
    for (int i = 0; i < 64; ++i) tooLong += "收";
    EXPECT_EQ(db->ChangeLocalPath(task.FileIndex, tooLong), -1);
    EXPECT_EQ(db->ChangeLocalPath(task.FileIndex, "/bad\xff"), -1);   // not UTF-8
    EXPECT_EQ(stored(), "/收/old.txt");
    // 1 + 129 = 130 bytes, exactly the field's capacity, so this path is accepted; one byte more
    // is refused.
    const std::string fits = "/" + std::string(129, 'a');
    EXPECT_EQ(db->ChangeLocalPath(task.FileIndex, fits), 0);
    EXPECT_EQ(db->ChangeLocalPath(task.FileIndex, fits + "b"), -1);
    EXPECT_EQ(stored(), fits);
    // An unknown file index is refused even with a path that fits.
    EXPECT_EQ(db->ChangeLocalPath(999, fits), -1);
}

// Each case states its return value and how many changed-task and count-refresh messages reach the
// window. A call that changes nothing, or is refused, posts nothing.
TEST_F(TaskArrayTest, SettersPostWhatTheWindowMustShow) {
    auto db = Open(TaskDirRecv);
    FileTaskRecord task = MakeTask(1, TaskDirRecv);
    ASSERT_EQ(db->AddTask(task), 0);
    const int id = task.FileIndex;
    // The cases share one task and run in order, so each state change starts from the state the
    // case before it left.
    struct {
        const char* what;
        std::function<int()> call;
        int result;
        size_t changed, counts;
    } const cases[] = {
        {"same state", [&] { return db->SetTaskState(id, TaskWaiting); }, 0, 0, 0},
        {"to transferring", [&] { return db->SetTaskState(id, TaskTransferring); }, 0, 1, 0},
        {"to at hub", [&] { return db->SetTaskState(id, TaskAtHub); }, 0, 1, 1},
        {"to done", [&] { return db->SetTaskState(id, TaskDone); }, 0, 1, 1},
        {"to error", [&] { return db->SetTaskState(id, TaskError); }, 0, 1, 0},
        {"to waiting", [&] { return db->SetTaskState(id, TaskWaiting); }, 0, 1, 1},
        {"state above 7", [&] { return db->SetTaskState(id, 8); }, -1, 0, 0},
        {"percent", [&] { return db->SetPercent(id, 30); }, 0, 1, 0},
        {"same percent", [&] { return db->SetPercent(id, 30); }, 0, 0, 0},
        {"negative percent", [&] { return db->SetPercent(id, -1); }, -1, 0, 0},
        {"speed", [&] { return db->SetTransSpeed(id, 10); }, 0, 1, 0},
        {"negative speed", [&] { return db->SetTransSpeed(id, -5); }, -1, 0, 0},
        {"status code", [&] { return db->SetStatusCode(id, 7); }, 0, 0, 0},
        {"unknown index", [&] { return db->SetTaskState(12345, TaskDone); }, -1, 0, 0},
        {"unknown index percent", [&] { return db->SetPercent(12345, 10); }, -1, 0, 0},
    };
    // Going by the table, a count refresh follows moves to at-hub, to done, and from error back to
    // waiting. Moves to transferring or error do not refresh the counts, and a status code posts
    // no message.
    for (const auto& c : cases) {
        window.Take();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(window.Count(UM_TASK_CHANGED), c.changed) << c.what;
        EXPECT_EQ(window.Count(UM_REFRESH_COUNTS), c.counts) << c.what;
        // Every changed-task message names the task's file index and the receive direction.
        for (auto& m : window.Take()) {
            if (m.message != UM_TASK_CHANGED) continue;
            EXPECT_EQ(m.wParam, static_cast<uintptr_t>(id));
            EXPECT_EQ(m.lParam, TaskDirRecv);
        }
    }
    FileTaskRecord r;
    ASSERT_EQ(db->GetTask(id, r), 0);
    EXPECT_EQ(r.Percent, 30);
}

// Moving to done forces the percent to 100, and moving back to waiting sets it to 0, whatever it
// was.
TEST_F(TaskArrayTest, StatePercentRules) {
    auto db = Open(TaskDirSend);
    FileTaskRecord task = MakeTask(1);
    ASSERT_EQ(db->AddTask(task), 0);
    FileTaskRecord r;
    db->SetPercent(task.FileIndex, 40);
    db->SetTaskState(task.FileIndex, TaskDone);
    db->GetTask(task.FileIndex, r);
    EXPECT_EQ(r.Percent, 100);
    db->SetTaskState(task.FileIndex, TaskWaiting);
    db->GetTask(task.FileIndex, r);
    EXPECT_EQ(r.Percent, 0);
}

// Adding a task the database already holds gives it no new slot or number. The existing record is
// reset to waiting, with its sent flag and status code cleared. A task that is transferring is
// left alone and only logged.
TEST_F(TaskArrayTest, AddingATaskAgainRearmsItUnlessItIsTransferring) {
    auto db = Open(TaskDirSend);
    FileTaskRecord first = MakeTask(1);
    ASSERT_EQ(db->AddTask(first), 0);
    db->SetTaskState(first.FileIndex, TaskError);
    db->SetStatusCode(first.FileIndex, 9);
    db->SetTaskSentFlag(first.FileIndex, 1);
    db->SetStartTime(first.FileIndex, 555);

    // Clears the messages of the setters above, so exactly the two from the repeated add are
    // counted.
    window.Take();
    FileTaskRecord again = MakeTask(1);
    EXPECT_EQ(db->AddTask(again), 0);
    EXPECT_EQ(db->GetSize(), 1);
    EXPECT_EQ(ReadFile(TodayFile(1)).size(), 8u + 652u);
    FileTaskRecord r = Stored(TodayFile(1), 0);
    EXPECT_EQ(r.FileIndex, first.FileIndex);
    EXPECT_EQ(r.State, TaskWaiting);
    EXPECT_EQ(r.SentFlag, 0);
    EXPECT_EQ(r.StatusCode, 0);
    // Only the state, sent flag and status code are reset; the start time of 555 set earlier
    // survives.
    EXPECT_EQ(r.StartTime, 555);   // the rest keeps its values
    auto messages = window.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_TASK_CHANGED);
    EXPECT_EQ(messages[0].wParam, static_cast<uintptr_t>(first.FileIndex));
    EXPECT_EQ(messages[1].message, UM_REFRESH_COUNTS);

    // With the task transferring, the repeated add below must return 0 and keep both the state and
    // the status code 9.
    db->SetTaskState(first.FileIndex, TaskTransferring);
    db->SetStatusCode(first.FileIndex, 9);
    window.Take();
    EXPECT_EQ(db->AddTask(again), 0);
    db->GetTask(first.FileIndex, r);
    EXPECT_EQ(r.State, TaskTransferring);
    EXPECT_EQ(r.StatusCode, 9);
    // Even left unchanged, the transferring task still gets one changed-task message, and the log
    // names its path.
    EXPECT_EQ(window.Count(UM_TASK_CHANGED), 1u);
    EXPECT_TRUE(Logged("任务已经在队列中[/发送/报表1.txt]!"));
}

// A send task compressed and then queued again goes back to its source, to be
// compressed anew, and stays findable under the bytes it now carries: a second
// scan of the same file must not double it, and the hub's packets about the
// re-announced task must find it.
TEST_F(TaskArrayTest, CompressedTaskQueuedAgainReturnsToItsSourceAndStaysFindable) {
    // The first record stands for a compressed copy: a .bz2 path, compress state 4 and done. The
    // plain source added next, with the same Length, must take over that record rather than add
    // one.
    auto db = Open(TaskDirSend);
    FileTaskRecord compressed = MakeTask(1);
    compressed.FileTask.Options = kOptionCompressed;
    ASSERT_TRUE(compressed.FileTask.SetSrcFilePath("/发送/报表1.txt.bz2"));
    compressed.CompressState = 4;
    ASSERT_EQ(db->AddTask(compressed), 0);
    db->SetTaskState(compressed.FileIndex, TaskDone);

    // Same number as the compressed record, so Length, Crc32 and the other fields match; only the
    // path differs.
    FileTaskRecord source = MakeTask(1);   // same Length as the compressed record
    source.FileTask.Options = kOptionCompressed;
    ASSERT_EQ(db->AddTask(source), 0);
    ASSERT_EQ(db->GetSize(), 1);
    FileTaskRecord r;
    ASSERT_EQ(db->GetTask(compressed.FileIndex, r), 0);
    EXPECT_EQ(r.FileTask.GetSrcFilePath(), "/发送/报表1.txt");
    EXPECT_EQ(r.CompressState, 1);
    EXPECT_EQ(r.State, TaskWaiting);
    // After the merge the first 473 bytes of the stored FileTask equal the source's, so its key is
    // now the source's.
    EXPECT_EQ(Bytes(&r.FileTask, 473), Bytes(&source.FileTask, 473));

    FileTaskRecord found;
    // The source's key finds the merged record, and a third add of the same file keeps one record
    // in one slot.
    EXPECT_EQ(db->GetTaskByKey(source.FileTask, found), 0);
    EXPECT_EQ(found.FileIndex, compressed.FileIndex);
    FileTaskRecord third = source;
    EXPECT_EQ(db->AddTask(third), 0);
    EXPECT_EQ(db->GetSize(), 1);
    EXPECT_EQ(ReadFile(TodayFile(1)).size(), 8u + 652u);
}

// Five tasks take slots 0 to 4. Each must be found by its key, by FindFileIndex and by its slot,
// and all three must give the same file index.
TEST_F(TaskArrayTest, LookupsByKeyIndexAndPosition) {
    auto db = Open(TaskDirSend);
    std::vector<FileTaskRecord> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(MakeTask(i));
        ASSERT_EQ(db->AddTask(tasks.back()), 0);
    }
    for (const auto& t : tasks) {
        FileTaskRecord r;
        EXPECT_EQ(db->GetTaskByKey(t.FileTask, r), 0);
        EXPECT_EQ(r.FileIndex, t.FileIndex);
        int index = 0;
        EXPECT_EQ(db->FindFileIndex(t.FileTask, index), 0);
        EXPECT_EQ(index, t.FileIndex);
        EXPECT_EQ(db->GetAt(t.RecordIndex, r), 0);
        EXPECT_EQ(r.FileIndex, t.FileIndex);
    }
    FileTaskRecord other = MakeTask(99), r;
    int index = 0;
    EXPECT_EQ(db->GetTaskByKey(other.FileTask, r), -1);
    // Unlike GetTaskByKey, FindFileIndex reports an unknown key by returning 0 and setting the
    // index to -1.
    EXPECT_EQ(db->FindFileIndex(other.FileTask, index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(db->GetAt(5, r), -1);
    EXPECT_EQ(db->GetAt(-1, r), -1);
    // The stamp filled by GetTaskByKey names the task found, and SetTaskStateFrom can act on it at
    // once.
    TaskStamp seen;
    ASSERT_EQ(db->GetTaskByKey(tasks[3].FileTask, r, &seen), 0);
    EXPECT_EQ(seen.FileIndex(), tasks[3].FileIndex);
    EXPECT_EQ(db->SetTaskStateFrom(seen, TaskError), 0);
    db->GetTask(tasks[3].FileIndex, r);
    EXPECT_EQ(r.State, TaskError);

    // A reserved number is skipped by the next task.
    int group = 0;
    // GetNewFileIndex hands out the next free number without a task. The five tasks took
    // consecutive numbers, so the reserved one is the last plus 1.
    EXPECT_EQ(db->GetNewFileIndex(group), 0);
    EXPECT_EQ(group, tasks.back().FileIndex + 1);
    FileTaskRecord next = MakeTask(50);
    db->AddTask(next);
    // The reserved number is not reused: the next task is given one more than it.
    EXPECT_EQ(next.FileIndex, group + 1);
    // The results show 1 counts as a valid file index and 0 does not.
    EXPECT_EQ(TaskArray::IsValidFileIndex(1), 1);
    EXPECT_EQ(TaskArray::IsValidFileIndex(0), 0);
}

// Slots 0 to 3 are undone except slot 2, which is done. Each step gives the slot the walk starts
// after and the slot it must land on.
TEST_F(TaskArrayTest, UndoneWalkStartsOverWhenTheCursorIsLastOrGone) {
    auto db = Open(TaskDirSend);
    std::vector<FileTaskRecord> t(4);
    for (int i = 0; i < 4; ++i) {
        t[i] = MakeTask(i);
        ASSERT_EQ(db->AddTask(t[i]), 0);
    }
    db->SetTaskState(t[2].FileIndex, TaskDone);
    EXPECT_EQ(db->GetUnDoneTaskSize(), 3);
    struct {
        int last, expected;
    } const steps[] = {{0, 1}, {1, 3}, {3, 0}, {2, 0}, {-1, 0}, {77, 0}};
    // From 0 the walk finds 1; from 1 it skips done slot 2 to find 3. From 3, the last slot, it
    // starts over at 0. Slot 2, holding a done task, and the out-of-range -1 and 77 also start it
    // at 0.
    for (const auto& s : steps) {
        int slot = -5;
        FileTaskRecord r;
        EXPECT_EQ(db->GetNextUnDoneTask(s.last, slot, r), 0) << s.last;
        EXPECT_EQ(slot, s.expected) << s.last;
        EXPECT_EQ(r.RecordIndex, s.expected);
    }
    // Once every task is done, both the first and the next undone lookup return -1.
    for (auto& x : t) db->SetTaskState(x.FileIndex, TaskDone);
    int slot;
    FileTaskRecord r;
    EXPECT_EQ(db->GetFirstUnDoneTask(slot, r), -1);
    EXPECT_EQ(db->GetNextUnDoneTask(0, slot, r), -1);
}

// A change decided from a copy is made only while the task is as that copy
// was read: every change of state takes a new number, so a task stopped and
// started again, reset for a new connection or queued again is another task
// for such a change, though its state is the one read. The change and what goes
// with it land together, and the window hears of it with the task as it left it.
TEST_F(TaskArrayTest, AChangeDecidedFromACopyIsMadeOnlyWhileTheTaskIsAsRead) {
    // Each case reads a task with its stamp and runs something in between. It then tries to move
    // the task to done from that stamp: 0 means the move was made, 1 means the task changed since
    // the read.
    auto db = Open(TaskDirSend);
    // A second database on the same clock, initialised later in receive mode, to show a stamp from
    // one database is refused by another.
    auto other = std::make_unique<TaskArray>();
    other->SetClock(&FakeNow);
    struct Case {
        const char* what;
        std::function<void(TaskArray&, int)> meanwhile;   // between the read and the change
        int result;
    } const cases[] = {
        {"nothing", [](TaskArray&, int) {}, 0},
        {"a stop and a restart",
         [](TaskArray& d, int i) {
             // The state ends as it was read, yet the stop and restart each took a new number, so
             // the old stamp no longer matches.
             d.SetTaskState(i, TaskStopped);
             d.SetTaskState(i, TaskWaiting);
         },
         1},
        {"a reset for a new connection", [](TaskArray& d, int) { d.ResetTaskStates(); }, 1},
        {"the same task queued again",
         [](TaskArray& d, int i) {
             FileTaskRecord again;
             d.GetTask(i, again);
             d.AddTask(again);
         },
         1},
        {"progress, speed and an announcement",
         [](TaskArray& d, int i) {
             d.SetPercent(i, 50);
             d.SetTransSpeed(i, 900);
             d.SetTaskSentFlag(i, 1);
             d.TouchTask(i);
         },
         0},
    };
    // Each case adds its own task, so a spent stamp or a state change from one case does not
    // affect the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTaskRecord task = MakeTask(++n);
        ASSERT_EQ(db->AddTask(task), 0);
        FileTaskRecord copy;
        TaskStamp seen;
        ASSERT_EQ(db->GetTask(task.FileIndex, copy, &seen), 0);
        EXPECT_EQ(seen.State(), TaskWaiting);
        // Runs the case's work between reading the stamp and trying the change.
        c.meanwhile(*db, task.FileIndex);
        // Drains the messages of the in-between work, so only what SetTaskStateFrom posts is
        // checked.
        window.Take();
        TaskStamp moved;
        EXPECT_EQ(db->SetTaskStateFrom(seen, TaskMove{.state = TaskDone, .statusCode = 2, .finishTime = 1700000060},
                                       &moved),
                  c.result);
        FileTaskRecord after;
        TaskStamp now;
        ASSERT_EQ(db->GetTask(task.FileIndex, after, &now), 0);
        // A refused move must leave state, status code and finish time untouched and post nothing.
        if (c.result != 0) {
            EXPECT_EQ(after.State, TaskWaiting);
            EXPECT_EQ(after.StatusCode, 0);
            EXPECT_EQ(after.FinishTime, 0);
            EXPECT_TRUE(window.Take().empty());
            continue;
        }
        EXPECT_EQ(after.State, TaskDone);
        EXPECT_EQ(after.StatusCode, 2);
        EXPECT_EQ(after.FinishTime, 1700000060);
        EXPECT_TRUE(moved == now);
        // A successful move returns the task's new stamp, equal to a fresh read and with a higher
        // change number than the stamp it came from.
        EXPECT_GT(moved.Change(), seen.Change());
        // The finish time is on disk straight after the move, so it was written in the same step
        // as the state.
        EXPECT_EQ(Stored(TodayFile(1), after.RecordIndex).FinishTime, 1700000060) << "written with the state";
        auto messages = window.Take();
        ASSERT_FALSE(messages.empty());
        // The first message carries a payload with the new stamp and the whole record as the move
        // left it.
        const auto* change = messages[0].Payload<TaskStateChange>();
        ASSERT_NE(change, nullptr);
        EXPECT_TRUE(change->stamp == moved);
        EXPECT_EQ(Bytes(&change->record, 652), Bytes(&after, 652));
        // Once moved, the copy it was decided from is spent.
        EXPECT_EQ(db->SetTaskStateFrom(seen, TaskWaiting), 1);
        EXPECT_EQ(db->SetTaskSentFlagFrom(seen, 1), 1);
        // The fresh stamp from the reread still lets a sent-flag change through.
        EXPECT_EQ(db->SetTaskSentFlagFrom(now, 1), 0);
    }
    // A stamp of another database, or none, moves nothing.
    FileTaskRecord task = MakeTask(++n);
    ASSERT_EQ(db->AddTask(task), 0);
    TaskStamp seen;
    ASSERT_EQ(db->GetTask(task.FileIndex, task, &seen), 0);
    ASSERT_EQ(other->Init(TaskDirRecv), 0);
    EXPECT_EQ(other->SetTaskStateFrom(seen, TaskError), -1);
    // A default-constructed stamp names no task and is refused with -1, not 1.
    EXPECT_EQ(db->SetTaskStateFrom(TaskStamp(), TaskError), -1);
    // The same state again changes only what goes with it, and spends no copy.
    ASSERT_EQ(db->SetTaskSentFlag(task.FileIndex, 1), 0);
    // Moving to the state the task already has returns 0 and clears the sent flag. It takes no new
    // number, so the same stamp works again on the next line.
    EXPECT_EQ(db->SetTaskStateFrom(seen, TaskMove{.state = TaskWaiting, .unsent = true}), 0);
    ASSERT_EQ(db->GetTask(task.FileIndex, task), 0);
    EXPECT_EQ(task.SentFlag, 0);
    EXPECT_EQ(db->SetTaskStateFrom(seen, TaskError), 0);
}

// A send task sent again from its source: the state, the source path (and the key
// it is found by) and the compression state change in one move, written together,
// or not at all when the task changed since it was read.
TEST_F(TaskArrayTest, AMoveCarriesTheSourcePathAndCompressionStateWithTheState) {
    // One move from a stamp changes the state, the source path and the compression state together.
    // If the stamp is stale, or the path cannot be stored, none of them change.
    auto db = Open(TaskDirSend);
    FileTaskRecord task = MakeTask(1);
    ASSERT_TRUE(task.FileTask.SetSrcFilePath("/out/a.txt.bz2"));
    task.FileTask.Options = kOptionCompressed;
    ASSERT_EQ(db->AddTask(task), 0);
    // The task becomes compressed and at the hub before its stamp is read.
    ASSERT_EQ(db->SetCompressState(task.FileIndex, 4), 0);
    ASSERT_EQ(db->SetTaskState(task.FileIndex, TaskAtHub), 0);
    FileTaskRecord copy;
    TaskStamp seen;
    ASSERT_EQ(db->GetTask(task.FileIndex, copy, &seen), 0);
    const std::string source = "/out/a.txt";
    // The move a resend would make: back to waiting and unsent, with the source path and compress
    // state 1.
    const TaskMove again{.state = TaskWaiting, .unsent = true, .srcPath = &source, .compressState = 1};

    ASSERT_EQ(db->SetTaskState(task.FileIndex, TaskError), 0);   // changed meanwhile
    EXPECT_EQ(db->SetTaskStateFrom(seen, again), 1);
    FileTaskRecord kept;
    // Rereads the stamp after the stale move, so the unencodable-path check below fails only on
    // the path.
    ASSERT_EQ(db->GetTask(task.FileIndex, kept, &seen), 0);
    EXPECT_EQ(kept.FileTask.GetSrcFilePath(), "/out/a.txt.bz2");
    EXPECT_EQ(kept.CompressState, 4);

    const std::string unencodable = "/out/\xff\xfe";
    // A path that cannot be encoded is refused with -1 before anything changes, even with a fresh
    // stamp.
    EXPECT_EQ(db->SetTaskStateFrom(seen, TaskMove{.state = TaskWaiting, .srcPath = &unencodable}), -1);
    ASSERT_EQ(db->GetTask(task.FileIndex, kept), 0);
    EXPECT_EQ(kept.State, TaskError) << "a path that cannot be stored moves nothing";

    // The fresh stamp is still unspent, because the refused move changed nothing.
    ASSERT_EQ(db->SetTaskStateFrom(seen, again), 0);
    FileTaskRecord after;
    ASSERT_EQ(db->GetTask(task.FileIndex, after), 0);
    EXPECT_EQ(after.State, TaskWaiting);
    EXPECT_EQ(after.FileTask.GetSrcFilePath(), source);
    EXPECT_EQ(after.CompressState, 1);
    FileTaskRecord byKey;
    // The key now follows the new source path, so the task is found under it.
    ASSERT_EQ(db->GetTaskByKey(after.FileTask, byKey), 0);
    EXPECT_EQ(byKey.FileIndex, task.FileIndex);
    const FileTaskRecord stored = Stored(TodayFile(1), after.RecordIndex);
    EXPECT_EQ(stored.FileTask.GetSrcFilePath(), source);
    EXPECT_EQ(stored.CompressState, 1);
    EXPECT_EQ(stored.State, TaskWaiting);
}

// The reset differs by direction, so each mode builds its own database with five tasks, one per
// state, all marked sent.
TEST_F(TaskArrayTest, ReconnectResetKeepsSendTasksAtTheHub) {
    int states[] = {TaskWaiting, TaskTransferring, TaskAtHub, TaskDone, TaskError};
    for (int mode : {TaskDirSend, TaskDirRecv}) {
        auto db = Open(mode);
        std::vector<int> ids;
        for (int i = 0; i < 5; ++i) {
            // Adding 10 × mode keeps the task numbers of the two modes apart.
            FileTaskRecord t = MakeTask(i + 10 * mode, mode);
            ASSERT_EQ(db->AddTask(t), 0);
            db->SetTaskState(t.FileIndex, states[i]);
            db->SetTaskSentFlag(t.FileIndex, 1);
            ids.push_back(t.FileIndex);
        }
        window.Take();
        EXPECT_EQ(db->ResetTaskStates(), 0);
        // Waiting and transferring tasks go back to waiting; done and error stay. At-hub stays
        // only for send tasks and returns to waiting for receive tasks.
        int expected[] = {TaskWaiting, TaskWaiting, mode == TaskDirSend ? TaskAtHub : TaskWaiting, TaskDone,
                          TaskError};
        size_t waiting = 0;
        for (int i = 0; i < 5; ++i) {
            FileTaskRecord r;
            db->GetTask(ids[i], r);
            EXPECT_EQ(r.State, expected[i]) << mode << "/" << i;
            // The sent flag is cleared just on the tasks that end up waiting.
            EXPECT_EQ(r.SentFlag, r.State == TaskWaiting ? 0 : 1);
            waiting += r.State == TaskWaiting;
        }
        // Every task that ends up waiting posts a changed-task message, including the one that was
        // already waiting.
        EXPECT_EQ(window.Count(UM_TASK_CHANGED), waiting);
        // Send leaves two waiting and one at the hub; receive leaves three waiting. So both count
        // 3 undone, with done and error left out of the count.
        EXPECT_EQ(db->GetUnDoneTaskSize(), mode == TaskDirSend ? 3 : 3);
    }
}

// Five tasks share one source. UpdateCompressedTask, given the key of one group-send task and
// group 9, must repoint just the tasks of group 9 at the compressed file, both in memory and on
// disk.
TEST_F(TaskArrayTest, CompressionPointsEveryTaskOfAGroupAtTheCompressedFile) {
    auto db = Open(TaskDirSend);
    // Each task differs only in receiver, options and group; MakeTask(1) gives all of them the
    // same source file.
    auto make = [&](const char* dest, uint32_t options, int group) {
        FileTaskRecord t = MakeTask(1);
        t.FileTask.SetDestId(dest);
        t.FileTask.Options = options;
        t.GroupIndex = group;
        EXPECT_EQ(db->AddTask(t), 0);
        return t;
    };
    FileTaskRecord g1 = make("A", kOptionCompressed | kOptionGroupSend, 9);
    FileTaskRecord g2 = make("B", kOptionCompressed | kOptionGroupSend, 9);
    FileTaskRecord otherGroup = make("C", kOptionCompressed | kOptionGroupSend, 10);
    FileTaskRecord single = make("D", kOptionCompressed, 0);
    FileTaskRecord plain = make("A", 0, 0);

    FileTask compressed = g1.FileTask;
    ASSERT_TRUE(compressed.SetSrcFilePath("/发送/报表1.txt.bz2"));
    compressed.Length = 77;
    window.Take();
    // The compressed FileTask carries a new path and a Length of 77, so the updated tasks get a
    // new key.
    ASSERT_EQ(db->UpdateCompressedTask(g1.FileTask, 9, compressed, 4), 0);
    // One changed-task message for each of the two group-9 tasks and none for the others.
    EXPECT_EQ(window.Count(UM_TASK_CHANGED), 2u);
    for (const FileTaskRecord* t : {&g1, &g2, &otherGroup, &single, &plain}) {
        bool changed = t == &g1 || t == &g2;
        FileTaskRecord mem, file = Stored(TodayFile(1), t->RecordIndex);
        db->GetTask(t->FileIndex, mem);
        // Memory and disk must agree for all five, whether changed or not.
        EXPECT_EQ(Bytes(&mem, 652), Bytes(&file, 652));
        EXPECT_EQ(mem.FileTask.Length, changed ? 77u : t->FileTask.Length);
        EXPECT_EQ(mem.CompressState, changed ? 4 : 0);
        FileTaskRecord byKey;
        EXPECT_EQ(db->GetTaskByKey(mem.FileTask, byKey), 0);
        EXPECT_EQ(byKey.FileIndex, t->FileIndex);
        if (changed) {
            // The old key no longer finds an updated task, because the key now uses the compressed
            // file's fields.
            EXPECT_EQ(db->GetTaskByKey(t->FileTask, byKey), -1);
        }
    }
    // A task to one contact matches by its receiver.
    FileTask single2 = compressed;
    // A task to one contact with no group-send option is matched by its receiver, "D" here, with
    // group 0.
    single2.Options = kOptionCompressed;
    single.FileTask.SetDestId("D");
    ASSERT_TRUE(single2.SetDestId("D"));
    EXPECT_EQ(db->UpdateCompressedTask(single.FileTask, 0, single2, 4), 0);

    FileTask nothing = MakeTask(42).FileTask;
    nothing.Options = kOptionCompressed;
    // No task matches a source never added, so the call returns -1 and logs the line checked
    // below.
    EXPECT_EQ(db->UpdateCompressedTask(nothing, 0, compressed, 4), -1);
    EXPECT_TRUE(Logged("此文件任务可能被删除!"));
}

// Every operation on a database that was never initialised must return -1 and write exactly one
// warning line. The bang flag picks which of the two texts it must end with, the one with the
// exclamation mark.
TEST_F(TaskArrayTest, EveryOperationRefusesWhenNotInitialised) {
    TaskArray db;   // never initialised
    FileTaskRecord r = MakeTask(1);
    FileTask t = r.FileTask;
    int i = 0;
    struct {
        const char* what;
        std::function<int()> call;
        bool bang;
    } const cases[] = {
        {"AddTask", [&] { return db.AddTask(r); }, false},
        {"SetTaskState", [&] { return db.SetTaskState(2, 1); }, false},
        {"SetTaskStateFrom", [&] { return db.SetTaskStateFrom(TaskStamp(), 1); }, false},
        {"SetTaskSentFlagFrom", [&] { return db.SetTaskSentFlagFrom(TaskStamp(), 1); }, false},
        {"SetStatusCode", [&] { return db.SetStatusCode(2, 1); }, false},
        {"TouchTask", [&] { return db.TouchTask(2); }, false},
        {"SetTaskSentFlag", [&] { return db.SetTaskSentFlag(2, 1); }, false},
        {"SetStartTime", [&] { return db.SetStartTime(2, 1); }, true},
        {"SetFinishTime", [&] { return db.SetFinishTime(2, 1); }, true},
        {"SetPercent", [&] { return db.SetPercent(2, 1); }, true},
        {"SetTransSpeed", [&] { return db.SetTransSpeed(2, 1); }, true},
        {"SetCompressState", [&] { return db.SetCompressState(2, 1); }, true},
        {"ChangeSrcFilePath", [&] { return db.ChangeSrcFilePath(2, "/a"); }, true},
        {"GetTask", [&] { return db.GetTask(2, r); }, true},
        {"GetAt", [&] { return db.GetAt(0, r); }, true},
        {"GetTaskByKey", [&] { return db.GetTaskByKey(t, r); }, true},
        {"FindFileIndex", [&] { return db.FindFileIndex(t, i); }, true},
        {"GetFirstUnDoneTask", [&] { return db.GetFirstUnDoneTask(i, r); }, true},
        {"GetNextUnDoneTask", [&] { return db.GetNextUnDoneTask(0, i, r); }, true},
        {"GetNewFileIndex", [&] { return db.GetNewFileIndex(i); }, false},
        {"ResetTaskStates", [&] { return db.ResetTaskStates(); }, true},
        {"CarryOver", [&] { return db.CarryOver(); }, true},
        {"UpdateCompressedTask", [&] { return db.UpdateCompressedTask(t, 0, t, 4); }, true},
    };
    // The log is cleared before each call, so the single line read back belongs to that call.
    for (const auto& c : cases) {
        ClearLog();
        EXPECT_EQ(c.call(), -1) << c.what;
        auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        std::string expected = c.bang ? "文件任务库未初始化，请重起程序!" : "文件任务库未初始化，请重起程序";
        EXPECT_TRUE(lines[0].ends_with("[警告] " + expected)) << c.what << ": " << lines[0];
    }
    EXPECT_EQ(db.GetSize(), 0);
}

// Four threads each add 50 tasks with distinct numbers and update them at once. The file, reread
// by a new database, must hold 200 records in order with 200 different file indices.
TEST_F(TaskArrayTest, ThreadsAddingAndUpdatingAtOnceKeepNumbersUnique) {
    auto db = Open(TaskDirSend);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 50; ++i) {
                FileTaskRecord t = MakeTask(k * 1000 + i);
                if (db->AddTask(t) != 0) continue;
                db->SetPercent(t.FileIndex, 50);
                db->SetTaskState(t.FileIndex, TaskTransferring);
                int slot;
                FileTaskRecord r;
                db->GetNextUnDoneTask(t.RecordIndex, slot, r);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Destroys the shared database before reopening, so the new one reads the file as the threads
    // left it.
    db.reset();
    auto again = Open(TaskDirSend);
    auto all = All(*again);
    ASSERT_EQ(all.size(), 200u);
    std::set<int> ids;
    for (size_t i = 0; i < all.size(); ++i) {
        // Each record read back sits in the slot its RecordIndex names.
        EXPECT_EQ(all[i].RecordIndex, static_cast<int>(i));
        ids.insert(all[i].FileIndex);
    }
    EXPECT_EQ(ids.size(), 200u);
}
