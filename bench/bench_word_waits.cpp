// How long a data thread waits for the receive word lock while the user stops
// twenty receive tasks during an upload at 64 kbit/s: the engine's command thread
// and task commands on real day databases in a temporary program folder, no
// window and no hub (the packets go to a sink that takes them). A thread stands
// for the send-data thread and keeps the upload paced at the rate; 5 ms after the
// stop is posted another stands for the data thread ending a transfer and takes
// the receive word lock, as a transfer's end does. The figures: that wait, and
// the time from the stop's post until all twenty are stopped.
//
//   bench_word_waits [--runs N]
#include <stdlib.h>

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
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketSink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 20;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class TakingSink : public PacketSink {
public:
    bool SendPacketBytes(const void*, int) override { return true; }
};

const char* NameOfState(int) { return ""; }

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

struct Figures {
    double dataWaitMs = 0;   // the data thread's wait for the receive word lock
    double stopMs = 0;       // from the stop's post until all rows are stopped
};

Figures Run(CommandThread& commands, const std::vector<int>& tasks) {
    for (int fileIndex : tasks) g_recvTasks.SetTaskState(fileIndex, TaskWaiting);
    auto command = std::make_shared<UserTaskCommands>(MailboxInbox, tasks, &NameOfState);
    const Clock::time_point posted = Clock::now();
    commands.Post([command] { command->Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Figures f;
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

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    char folder[] = "/tmp/bench_word_waits.XXXXXX";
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
        g_context.MaxIPUpSpeed = 64000;
        g_context.SetPacketSink(&sink);
        g_context.m_registered = 1;
        g_context.m_running.Set(1);
        std::vector<int> tasks;
        for (int n = 0; n < kRows; ++n) tasks.push_back(AddReceive(n));

        // The upload: full blocks, paced, for as long as the bench runs.
        std::atomic<bool> uploading{true};
        std::thread upload([&uploading] {
            std::vector<uint8_t> block(kMaxSendPacketLength - 4, 0);
            block[0] = PKT_FILE_DATA;
            block[1] = PKT_FLAG_CHECKSUM;
            for (size_t i = kPacketHeaderSize; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
            while (uploading) g_context.SendPacket(block.data(), static_cast<int>(block.size()));
        });

        CommandThread commands(&g_context);
        commands.Start();
        std::printf("inbox stop of %d rows during an upload at 64 kbit/s\n", kRows);
        std::printf("data thread's wait for the receive word lock (all rows stopped after):");
        for (int run = 0; run < runs; ++run) {
            const Figures f = Run(commands, tasks);
            std::printf(" %8.1f ms (%.0f ms)", f.dataWaitMs, f.stopMs);
        }
        std::printf("\n");
        commands.Finish();
        commands.Join();
        uploading = false;
        upload.join();
        g_context.m_running.Set(0);
        g_context.SetPacketSink(nullptr);
    }
    std::filesystem::remove_all(root);
    return 0;
}
