// The day task database under load: adding, updating and loading many tasks in
// one day's file, per operation, at several database sizes, so growth with the
// task count shows. A whole-file rewrite per change is timed beside it as the
// reference a record-in-place design avoids.
//
// Usage: bench_task_array [count ...]   (default 10000 50000 100000)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "platform/RecordFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

FileTaskRecord MakeTask(int n) {
    FileTaskRecord r;
    r.FileTask.SetSrcId("STA001");
    r.FileTask.SetDestId("STA009");
    r.FileTask.SetSrcFilePath("/发送/日报/报表" + std::to_string(n) + ".txt");
    r.FileTask.SetType("日报");
    r.FileTask.Length = r.FileTask.FileSize = 1000 + static_cast<uint32_t>(n);
    r.FileTask.Crc32 = static_cast<uint32_t>(n) * 2654435761u;
    return r;
}

void Row(const char* what, int count, double seconds) {
    std::printf("  %-34s %9.2f us/op  %9.3f s total\n", what, seconds * 1e6 / count, seconds);
}

template <class F>
double Time(int count, F&& op) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) op(i);
    return Seconds(start);
}

void Run(const std::string& root, int count) {
    std::string home = root + "/n" + std::to_string(count);
    platform::CreateDirectories(home);
    setenv("MIRVO_HOME", home.c_str(), 1);
    std::printf("%d tasks\n", count);

    std::vector<FileTaskRecord> tasks;
    tasks.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) tasks.push_back(MakeTask(i));

    TaskArray db;
    if (db.Init(TaskDirSend) != 0) {
        std::printf("  Init failed\n");
        return;
    }
    Row("AddTask (new record, synced)", count, Time(count, [&](int i) { db.AddTask(tasks[i]); }));
    Row("AddTask again (duplicate)", count, Time(count, [&](int i) {
            FileTaskRecord again = MakeTask(i);
            db.AddTask(again);
        }));
    Row("SetTaskState (record written)", count,
        Time(count, [&](int i) { db.SetTaskState(tasks[i].FileIndex, TaskTransferring); }));
    Row("SetPercent 50 (memory)", count, Time(count, [&](int i) { db.SetPercent(tasks[i].FileIndex, 50); }));
    Row("SetTransSpeed (memory)", count,
        Time(count, [&](int i) { db.SetTransSpeed(tasks[i].FileIndex, 1000 + i); }));
    Row("SetPercent 100 (record written)", count,
        Time(count, [&](int i) { db.SetPercent(tasks[i].FileIndex, 100); }));
    FileTaskRecord out;
    Row("GetTaskByKey", count, Time(count, [&](int i) { db.GetTaskByKey(tasks[i].FileTask, out); }));
    int slot = -1;
    Row("GetNextUnDoneTask", count, Time(count, [&](int) { db.GetNextUnDoneTask(slot, slot, out); }));

    std::string file = db.GetFileName();
    auto start = Clock::now();
    TaskArray reloaded;
    int loaded = reloaded.Init(TaskDirSend) == 0 ? reloaded.GetSize() : -1;
    Row("Init (load), per record", count, Seconds(start));
    std::printf("  loaded %d records, file %lld bytes\n", loaded,
                static_cast<long long>(platform::GetFileInfo(file).size));

    // Reference: the bare system calls of one record write, without the sync.
    platform::RecordFile raw;
    Row("open+pwrite+close, no sync (ref)", count, Time(count, [&](int i) {
            raw.Open(file, false);
            raw.WriteAt(8 + static_cast<int64_t>(i) * 652, &tasks[static_cast<size_t>(i)], 652);
            raw.Close();
        }));

    // Reference: rewriting the whole file for one change (temporary file, sync,
    // rename). Doing that for every change costs this times the number of
    // changes, and the file grows with each new task: quadratic in the count.
    std::string content;
    platform::ReadWholeFile(file, content);
    const int rewrites = 5;
    double one = Time(rewrites, [&](int) { platform::WriteWholeFileAtomic(file + ".copy", content); }) / rewrites;
    std::printf("  whole-file rewrite (ref)           %9.2f ms each; for %d adds ~%.0f s (n^2/2 records written)\n",
                one * 1e3, count, one * count / 2);
    platform::DeleteFileAt(file + ".copy");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10000, 50000, 100000};
    char tmpl[] = "/tmp/bench-task-array-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl;
    for (int count : counts) {
        std::string prog = root + "/n" + std::to_string(count);
        Run(root, count);
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(prog, entries);
        for (const auto& e : entries) platform::DeleteFileAt(prog + "/" + e.name);
        platform::RemoveEmptyDirectory(prog);
    }
    platform::RemoveEmptyDirectory(root);
    return 0;
}
