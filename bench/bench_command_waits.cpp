// How long a user's stop waits behind a restart of a 2 GiB send task: the engine's
// command thread and task commands on real day databases in a temporary program
// folder, no window and no hub (the status packets go to a sink that takes them).
// The restart reads its file whole for the CRC32 (a sparse file of 2147483645
// bytes: its reads come from memory, so this is the checksum's own time, not a
// disk's); 5 ms after it the stop is posted, and the figure is the time from that
// post until the stop's change of state.
//
//   other   the stop of another task: it does not wait for the read
//   same    the stop of the task being restarted: it goes ahead of the restart's
//           read and calls it off, so it waits for no read, and neither does the
//           restart's end (before, it came after the restart, as given, and so
//           waited for the whole read)
//
//   inbox  twenty receive tasks stopped during an upload at 64 kbit/s: how long
//          a data thread waits meanwhile for the receive word lock, as a
//          transfer's end does (and when all twenty are stopped); no sender
//          waits for the upload pacing while it holds a word lock
//
// Measured on a shared 8-core machine, the inbox case, on the code before no
// sender waited for the pacing under a word lock and the stops' statuses became
// owed: the data thread waited 1138 and 3299 ms, all twenty were stopped after
// 10.9 and 11.3 s; after: 0.0 ms, all stopped after 5 to 12 ms.
//
//   bench_command_waits [--runs N]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/CommandThread.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketSink.h"
#include "platform/FileSystem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBigSize = 2147483645u;
constexpr int kRows = 20;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class TakingSink : public PacketSink {
public:
    bool SendPacketBytes(const void*, int) override { return true; }
};

const char* NameOfState(int) { return ""; }

int State(int fileIndex) {
    FileTaskRecord r;
    return g_sendTasks.GetTask(fileIndex, r) == 0 ? r.State : -1;
}

// A send task of path as the scan makes it, in the given state.
int AddTask(const std::string& path, int state) {
    const platform::FileInfo info = platform::GetFileInfo(path);
    FileTaskRecord r;
    r.FileTask.SetSrcId("A1");
    r.FileTask.SetDestId("B2");
    r.FileTask.SetSrcFilePath(path);
    r.FileTask.Date = g_context.TodayDate();
    r.FileTask.Length = r.FileTask.FileSize = static_cast<uint32_t>(info.size);
    r.FileTask.time = static_cast<int32_t>(info.mtime);
    r.FileTask.Crc32 = WholeFileCrc(path).value_or(0);
    if (g_sendTasks.AddTask(r) != 0 || g_sendTasks.SetTaskState(r.FileIndex, state) != 0) return -1;
    return r.FileIndex;
}

void Post(CommandThread& commands, std::vector<int> tasks, void (UserTaskCommands::*command)()) {
    UserTaskCommands::Post(commands, std::make_shared<UserTaskCommands>(MailboxOutbox, std::move(tasks), &NameOfState),
                           command);
}

bool WaitFor(int fileIndex, int state, int timeoutMs) {
    const Clock::time_point begin = Clock::now();
    while (State(fileIndex) != state) {
        if (MsSince(begin) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

struct Figures {
    double stopMs = 0;      // from the stop's post to its change
    double restartMs = 0;   // from the restart's post to its change
};

// A restart of the big task, and 5 ms later a stop of stopped (the big task or another).
Figures StopBehindRestart(CommandThread& commands, int big, int stopped) {
    g_sendTasks.SetTaskState(big, TaskError);
    g_sendTasks.SetTaskState(stopped, stopped == big ? TaskError : TaskAtHub);
    const Clock::time_point restart = Clock::now();
    Post(commands, {big}, &UserTaskCommands::Restart);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Clock::time_point stop = Clock::now();
    Post(commands, {stopped}, &UserTaskCommands::Stop);
    Figures f;
    if (!WaitFor(stopped, TaskStopped, 600000)) std::printf("  the stop never took effect\n");
    f.stopMs = MsSince(stop);
    while (commands.Done() != commands.Posted()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    f.restartMs = MsSince(restart);
    return f;
}

void Report(const char* what, const std::vector<Figures>& runs) {
    std::printf("%-6s stop's delay after its post (the restart's whole time):", what);
    for (const Figures& f : runs) std::printf(" %8.1f ms (%.0f)", f.stopMs, f.restartMs);
    std::printf("\n");
}

int AddReceive(int n) {
    FileTaskRecord r;
    r.Direction = TaskDirRecv;
    r.FileTask.SetSrcId("B2");
    r.FileTask.SetDestId("A1");
    r.FileTask.SetSrcFilePath("/b2/out/file" + std::to_string(n) + ".txt");
    r.FileTask.Date = g_context.TodayDate();
    r.FileTask.Length = r.FileTask.FileSize = 1000;
    r.SetLocalPath("/tmp/in/file" + std::to_string(n) + ".txt");
    if (g_recvTasks.AddTask(r) != 0) return -1;
    return r.FileIndex;
}

bool AllStopped(const std::vector<int>& tasks) {
    for (int fileIndex : tasks) {
        FileTaskRecord r;
        if (g_recvTasks.GetTask(fileIndex, r) != 0 || r.State != TaskStopped) return false;
    }
    return true;
}

struct InboxFigures {
    double dataWaitMs = 0;   // the data thread's wait for the receive word lock
    double stopMs = 0;       // from the stop's post until all rows are stopped
};

InboxFigures InboxStopDuringUpload(CommandThread& commands, const std::vector<int>& tasks) {
    for (int fileIndex : tasks) g_recvTasks.SetTaskState(fileIndex, TaskWaiting);
    auto command = std::make_shared<UserTaskCommands>(MailboxInbox, tasks, &NameOfState);
    const Clock::time_point posted = Clock::now();
    commands.Post([command] { command->Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    InboxFigures f;
    std::thread data([&f] {
        const Clock::time_point asked = Clock::now();
        TaskWord word(g_recvTasks.WordLock());
        f.dataWaitMs = MsSince(asked);
    });
    data.join();
    while (!AllStopped(tasks)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    f.stopMs = MsSince(posted);
    while (commands.Done() != commands.Posted()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return f;
}

// The upload: full blocks, paced at the rate, until the flag drops.
void Upload(const std::atomic<bool>& uploading) {
    std::vector<uint8_t> block(kMaxSendPacketLength - 4, 0);
    block[0] = PKT_FILE_DATA;
    block[1] = PKT_FLAG_CHECKSUM;
    for (size_t i = kPacketHeaderSize; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
    while (uploading) g_context.SendPacket(block.data(), static_cast<int>(block.size()));
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    char folder[] = "/tmp/bench_command_waits.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;
    const std::string program = root + "/prog";
    std::filesystem::create_directories(program);
    setenv("MIRVO_HOME", program.c_str(), 1);
    TakingSink sink;
    {
        g_mainLog.SetFile("bench.log");
        g_context.SetProgramDir(program);
        g_context.m_config.USERID = "A1";
        if (g_context.InitSystemVariables() != 0 || g_sendTasks.Init(TaskDirSend) != 0 ||
            g_recvTasks.Init(TaskDirRecv) != 0) {
            std::printf("cannot set the engine up\n");
            return 1;
        }
        g_context.MaxIPUpSpeed = 1000000000;   // no pacing: the stop's own time only
        g_context.SetPacketSink(&sink);
        g_context.m_registered = 1;
        g_context.m_running.Set(1);

        const std::string bigPath = root + "/big.bin";
        const int fd = ::open(bigPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0 || ::ftruncate(fd, kBigSize) != 0) std::printf("cannot make %s\n", bigPath.c_str());
        ::close(fd);
        const std::string smallPath = root + "/small.txt";
        if (FILE* f = std::fopen(smallPath.c_str(), "wb")) {
            std::fputs("small", f);
            std::fclose(f);
        }
        const int big = AddTask(bigPath, TaskError);
        const int other = AddTask(smallPath, TaskAtHub);
        std::printf("restart of a %u-byte file\n", kBigSize);

        CommandThread commands(&g_context);
        commands.Start();
        std::vector<Figures> others, same;
        for (int run = 0; run < runs; ++run) {
            others.push_back(StopBehindRestart(commands, big, other));
            same.push_back(StopBehindRestart(commands, big, big));
        }
        Report("other", others);
        Report("same", same);

        g_context.MaxIPUpSpeed = 64000;
        std::vector<int> rows;
        for (int n = 0; n < kRows; ++n) rows.push_back(AddReceive(n));
        std::atomic<bool> uploading{true};
        std::thread upload(Upload, std::cref(uploading));
        std::printf("inbox  data thread's wait for the receive word lock while %d rows are stopped (all stopped after):",
                    kRows);
        for (int run = 0; run < runs; ++run) {
            const InboxFigures f = InboxStopDuringUpload(commands, rows);
            std::printf(" %8.1f ms (%.0f ms)", f.dataWaitMs, f.stopMs);
        }
        std::printf("\n");
        uploading = false;
        upload.join();
        commands.Finish();
        commands.Join();
        g_context.m_running.Set(0);
        g_context.SetPacketSink(nullptr);
        g_context.m_sendQueue.ClearAll();
        g_context.m_recvQueue.ClearAll();
    }
    std::filesystem::remove_all(root);
    return 0;
}
