// One task, several threads: the window's commands (carried out on the command
// thread) and the engine's steps meeting on a task's state, each held at the
// point where they meet by a seam (the engine's clock as the send queue opens a
// file, the database's clock while a state change is written, the command's own
// read of the task), and the
// finished-task actions reading the reports of a restart only after its second
// end. The window is real and so is the engine; a recording link stands for the
// hub and gets every packet the station sends. The link is not the window's, so
// its word thread sends nothing: the test sends what the word queue holds, on its
// own thread, when it looks at what the station said.
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/CommandThread.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressElmt.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketSink.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"
#include "support/CommandSeams.h"
#include "support/InterfaceRecorder.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "tasks/FinishedTaskActions.h"
#include "tasks/TaskCommands.h"
#include "tests/engine/compress/CompressTestSupport.h"

using namespace uitest;
using compress_test::RandomBytes;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kFileTime = 1700000000;

// Every packet the station sends, decoded back to header and plain payload.
class RecordingLink : public PacketSink {
public:
    bool SendPacketBytes(const void* packet, int length) override {
        Bytes plain(kPacketBufferSize);
        if (CTransferContext::CheckPacket(packet, length, plain.data(), static_cast<int>(plain.size())) != 0) return true;
        plain.resize(kPacketHeaderSize + ReadPacketHeader(plain.data()).sentLength);
        std::function<void()> hold;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_holdType && plain[0] == m_holdType && plain.size() >= 12 + sizeof m_holdTask &&
                std::memcmp(plain.data() + 12, &m_holdTask, sizeof m_holdTask) == 0) {
                hold = std::exchange(m_hold, {});
                m_holdType = 0;
            }
        }
        if (hold) hold();   // the packet is not on the link until this returns
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.push_back(std::move(plain));
        return true;
    }
    // The next packet of that type about task waits on its way to the link while
    // action runs, on the sending thread, once.
    void HoldNext(uint8_t type, const FileTask& task, std::function<void()> action) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdType = type;
        m_holdTask = task;
        m_hold = std::move(action);
    }
    // Every packet about one task: its type, and a status packet's code after 33.
    std::vector<int> Sequence(const FileTask& task) {
        g_context.m_words.SendAll();
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int> found;
        for (const Bytes& p : m_sent) {
            if (p.size() < 12 + sizeof task || std::memcmp(p.data() + 12, &task, sizeof task) != 0) continue;
            found.push_back(p[0]);
            if (p[0] == PKT_TASK_STATUS) found.push_back(p[485]);
        }
        return found;
    }
    // The packets of one type about one task, in the order sent.
    std::vector<Bytes> Of(uint8_t type, const FileTask& task) {
        g_context.m_words.SendAll();
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Bytes> found;
        for (const Bytes& p : m_sent)
            if (p[0] == type && p.size() >= 12 + sizeof task && std::memcmp(p.data() + 12, &task, sizeof task) == 0)
                found.push_back(p);
        return found;
    }

private:
    std::mutex m_lock;
    std::vector<Bytes> m_sent;
    uint8_t m_holdType = 0;
    FileTask m_holdTask{};
    std::function<void()> m_hold;
};

// A clock that, armed, runs an action at its next reading on one thread, once:
// the moment a step of the engine or the database reads the time is the seam.
// Every other reading, and every other thread, gets the time as it is.
struct ClockSeam {
    std::mutex lock;
    std::thread::id thread;
    std::function<void()> action;
    bool fired = false;

    void Arm(std::thread::id on, std::function<void()> what) {
        std::lock_guard<std::mutex> guard(lock);
        thread = on;
        action = std::move(what);
        fired = false;
    }
    time_t Read() {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (std::this_thread::get_id() == thread) {
                run = std::exchange(action, {});
                if (run) fired = true;
            }
        }
        if (run) run();
        return time(nullptr);
    }
    bool Fired() {
        std::lock_guard<std::mutex> guard(lock);
        return fired;
    }
};

ClockSeam g_engineClock;   // the engine's (CTransferContext::Now)
ClockSeam g_dbClock;       // the task databases'
time_t EngineClock() { return g_engineClock.Read(); }
time_t DatabaseClock() { return g_dbClock.Read(); }


uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

template <class Packet>
Bytes BytesOf(const Packet& packet) {
    const auto* b = reinterpret_cast<const uint8_t*>(&packet);
    return Bytes(b, b + sizeof packet);
}

// The hub asks for a send task's file from its start.
void Request(const FileTask& task) {
    FileRequestPacket p = MakeFileTaskPacket<FileRequestPacket>(PKT_FILE_REQUEST, kFileTaskFlags, task);
    p.offset = 0;
    g_context.OnHubFileRequest(BytesOf(p));
}

class TaskStateRacesTest : public TaskFixture {
protected:
    ~TaskStateRacesTest() override {
        g_context.m_registered = 0;
        g_context.SetPacketSink(g_context.GetHubLink());
        g_context.SetClock(&CTransferContext::SystemClock);
        g_sendTasks.SetClock(nullptr);
        g_recvTasks.SetClock(nullptr);
        g_engineClock.Arm({}, {});
        g_dbClock.Arm({}, {});
    }

    // A quiet window whose packets go to the recording link, as if registered.
    CMainFrame& Start(const std::string& extraLines = "") {
        CMainFrame& f = StartQuiet(extraLines);
        g_context.SetPacketSink(&link);
        g_context.m_registered = 1;
        g_context.SetClock(&EngineClock);
        g_sendTasks.SetClock(&DatabaseClock);
        g_recvTasks.SetClock(&DatabaseClock);
        return f;
    }

    std::string Out(const std::string& name) { return folder.Root() + "/out/b2/" + name; }
    std::string In(const std::string& name) { return folder.Root() + "/in/b2/" + name; }

    // A waiting send task of a file that exists, as the scanner makes it.
    FileTaskRecord SendTask(const std::string& name, const std::string& content, int state = TaskWaiting) {
        const std::string path = Out(name);
        platform::CreateDirectories(ExtractFileDir(path));
        testing_support::WriteFile(path, content);
        platform::SetFileTimes(path, kFileTime, kFileTime);
        FileTaskRecord r = SendRecord("B2", path, static_cast<uint32_t>(content.size()));
        r.FileTask.Crc32 = Crc(content);
        return Task(g_sendTasks, AddTask(r, state));
    }
    // A waiting receive task of content from B2.
    FileTaskRecord RecvTask(const std::string& name, const std::string& content) {
        FileTaskRecord r = RecvRecord("B2", In(name), static_cast<uint32_t>(content.size()));
        r.FileTask.Crc32 = Crc(content);
        return Task(g_recvTasks, AddTask(r, TaskWaiting));
    }
    static FileTaskRecord Task(TaskArray& db, int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ(db.GetTask(fileIndex, r), 0);
        return r;
    }

    // The hub offers a file (again).
    static void Offer(const FileTaskRecord& task) {
        g_context.OnFileTaskPacket(BytesOf(MakeFileTaskPacket<FileTaskPacket>(PKT_FILE_TASK, kFileTaskFlags, task.FileTask)));
    }
    // The whole of content as one block flagged last, as the hub sends a small file.
    static void LastBlock(const FileTaskRecord& task, const std::string& content) {
        FileDataHead head = MakeFileTaskPacket<FileDataHead>(PKT_FILE_DATA, kLastDataBlockFlags, task.FileTask);
        head.header.sentLength = static_cast<uint16_t>(kDataPacketHeadSize - kPacketHeaderSize + content.size());
        head.offset = 0;
        Bytes p = BytesOf(head);
        p.insert(p.end(), content.begin(), content.end());
        g_context.OnFileDataPacket(p);
    }
    // A receive task asked for and received whole.
    static void Receive(const FileTaskRecord& task, const std::string& content) {
        ASSERT_EQ(g_context.RequestFile(task.FileIndex), 0);
        LastBlock(task, content);
    }
    // The send-data thread's work, done here: blocks of the active sends until none
    // is left.
    static void SendBlocks() {
        for (int guard = 0; guard < 1000 && g_context.m_sendQueue.GetCount() > 0; ++guard) g_context.SendFileData();
    }

    std::vector<int> Statuses(const FileTaskRecord& task) {
        std::vector<int> codes;
        for (const Bytes& p : link.Of(PKT_TASK_STATUS, task.FileTask)) codes.push_back(p[485]);
        return codes;
    }
    size_t Blocks(const FileTaskRecord& task) { return link.Of(PKT_FILE_DATA, task.FileTask).size(); }

    // The commands as the task list's menu runs them on the selected row.
    void Select(int mailbox, const FileTaskRecord& task) {
        frame->SelectMailbox(mailbox, 0);
        SelectTasks({task.FileIndex});
    }
    void Stop(int mailbox) { CTaskCommands(frame.get(), frame->View(), mailbox, frame->Commands()).Stop(); }
    void Restart(int mailbox) { CTaskCommands(frame.get(), frame->View(), mailbox, frame->Commands()).Restart(); }
    // The command thread, where the commands change the tasks.
    std::thread::id CommandThreadId() { return frame->Commands()->Id(); }

    RecordingLink link;
};

// The engine takes the task up (the hub's request claims it) right after the
// command has read it.
SeamedCommands RequestAfterTheRead(CMainFrame& frame, int mailbox) {
    return SeamedCommands(frame, mailbox, [](TaskArray& db, int fileIndex) {
        FileTaskRecord record;
        if (db.GetTask(fileIndex, record) == 0) Request(record.FileTask);
    });
}

}  // namespace

// The hub's request has read the task as waiting and opens its file; meanwhile
// the user stops the task (the hub hears 18) and starts it again. The stop's
// change is made while the request holds the send queue; its withdraw waits for
// it. The request finds the task stopped or waiting, but it is not the task it
// read: it sends nothing, and the task waits to be announced afresh.
TEST_F(TaskStateRacesTest, AStopAndARestartWhileTheRequestOpensTheFileLeaveTheTaskToBeAnnouncedAgain) {
    CMainFrame& f = Start();
    const FileTaskRecord task = SendTask("a.txt", RandomBytes(9000, 1));
    Select(CNavBar::kOutbox, task);
    bool stopped = false;
    g_engineClock.Arm(std::this_thread::get_id(), [&] {
        Stop(CNavBar::kOutbox);
        Restart(CNavBar::kOutbox);
        stopped = testing_support::WaitUntil([&] { return Task(g_sendTasks, task.FileIndex).State == TaskStopped; }, kWait);
    });
    Request(task.FileTask);
    ASSERT_TRUE(g_engineClock.Fired()) << "the seam no longer sits at the request's open";
    ASSERT_TRUE(stopped) << "the stop made no change while the request opened the file";
    ASSERT_TRUE(CommandsRun());
    SendBlocks();

    const FileTaskRecord now = Task(g_sendTasks, task.FileIndex);
    EXPECT_EQ(now.State, TaskWaiting);
    EXPECT_EQ(now.SentFlag, 0);
    EXPECT_FALSE(g_context.m_sendQueue.HasTask(task.FileTask));
    EXPECT_EQ(Blocks(task), 0u) << "the file went to a hub told that the task was stopped";
    EXPECT_EQ(Statuses(task), std::vector<int>({18}));
    EXPECT_EQ(folder.CountLog("文件任务[" + Out("a.txt") + "]的状态已经改变,不再发送文件"), 1u);
    Settle();
    SavePicture(&f, TestName());
}

// The user stops the task while the hub's request holds its file open in the send
// queue and waits to claim the task; the stop's change is written slowly, and the
// send-data thread looks at the queue meanwhile. It must find nothing to send: the
// request's entry is not a transfer until its claim has succeeded, which it never
// does.
TEST_F(TaskStateRacesTest, NoBlockOfATaskStoppedWhileTheRequestOpensItsFileLeaves) {
    CMainFrame& f = Start();
    const FileTaskRecord task = SendTask("b.txt", RandomBytes(2000, 2));   // one block, flagged last
    Select(CNavBar::kOutbox, task);

    testing_support::Signal opening, go, started;
    std::thread request([&] {
        started.Wait(kWait);
        Request(task.FileTask);
    });
    g_engineClock.Arm(request.get_id(), [&] {
        opening.Set();
        go.Wait(kWait);
    });
    started.Set();
    ASSERT_TRUE(opening.Wait(kWait)) << "the request never opened the file";
    bool held = false;
    g_dbClock.Arm(CommandThreadId(), [&] {
        go.Set();
        held = testing_support::WaitUntil([&] { return g_context.m_sendQueue.HasTask(task.FileTask) != 0; }, kWait);
        SendBlocks();
    });
    Stop(CNavBar::kOutbox);
    request.join();
    ASSERT_TRUE(CommandsRun());
    ASSERT_TRUE(g_dbClock.Fired()) << "the seam no longer sits at the stop's change";
    ASSERT_TRUE(held) << "the request never put its entry in the send queue";

    EXPECT_EQ(Blocks(task), 0u) << "a block of the stopped task reached the hub";
    EXPECT_EQ(Task(g_sendTasks, task.FileIndex).State, TaskStopped);
    EXPECT_FALSE(g_context.m_sendQueue.HasTask(task.FileTask));
    EXPECT_EQ(Statuses(task), std::vector<int>({18}));
    Settle();
    SavePicture(&f, TestName());
}

// The user restarts a task at the hub; the hub asks for the file again right
// after the command read the task, and its request claims it. The restart is
// refused (the task is transferring now), and the transfer it met goes on to the
// end: its entry stays, its blocks go out, and the task reaches the hub.
TEST_F(TaskStateRacesTest, ARestartThatMeetsTheHubsRequestLeavesTheTransferGoing) {
    CMainFrame& f = Start();
    const std::string content = RandomBytes(9000, 3);
    const FileTaskRecord task = SendTask("c.txt", content, TaskAtHub);
    Select(CNavBar::kOutbox, task);
    RequestAfterTheRead(f, CNavBar::kOutbox).Restart();
    ASSERT_TRUE(CommandsRun());

    EXPECT_EQ(Task(g_sendTasks, task.FileIndex).State, TaskTransferring);
    ASSERT_TRUE(g_context.m_sendQueue.HasTask(task.FileTask)) << "the transfer lost its entry: nothing will move it";
    EXPECT_EQ(folder.CountLog("文件任务[" + Out("c.txt") + "]的状态已经变为[传输中]，本次操作未修改此任务"), 1u);
    SendBlocks();
    EXPECT_EQ(Task(g_sendTasks, task.FileIndex).State, TaskAtHub);
    std::string sent;
    for (const Bytes& block : link.Of(PKT_FILE_DATA, task.FileTask))
        sent.append(reinterpret_cast<const char*>(block.data()) + kDataPacketHeadSize, block.size() - kDataPacketHeadSize);
    EXPECT_TRUE(sent == content);
    Settle();
    SavePicture(&f, TestName());
}

// The user stops a receive whose request has claimed the task and whose request
// (35) is on its way to the link. The stop and the request each keep their change
// and their word together: the request's word took its place in the word queue
// with the claim, the stop's comes after it and the stop waits for nothing; the
// hub hears the request first and the 18 after it, nothing of the stopped task
// follows its 18, and no entry is left to take blocks.
TEST_F(TaskStateRacesTest, AnInboxStopMeetingTheRequestOnItsWayToTheLinkComesAfterTheRequest) {
    CMainFrame& f = Start();
    const FileTaskRecord task = RecvTask("q.txt", "the file as the sender has it");
    Select(CNavBar::kInbox, task);
    CommandThread* commands = frame->Commands();
    bool met = false;
    link.HoldNext(PKT_FILE_REQUEST, task.FileTask, [&] {
        Stop(CNavBar::kInbox);
        // Until the stop waits for the request's word, or has run without waiting.
        met = testing_support::WaitUntil(
            [&] { return g_recvTasks.WordLock().Waiting() > 0 || commands->Done() == commands->Posted(); }, kWait);
    });
    ASSERT_EQ(g_context.RequestFile(task.FileIndex), 0);
    g_context.m_words.SendAll();
    ASSERT_TRUE(met) << "the stop neither ran nor waited";
    ASSERT_TRUE(CommandsRun());

    EXPECT_EQ(link.Sequence(task.FileTask), std::vector<int>({PKT_FILE_REQUEST, PKT_TASK_STATUS, StatusTerminated}));
    EXPECT_EQ(Task(g_recvTasks, task.FileIndex).State, TaskStopped);
    EXPECT_FALSE(g_context.m_recvQueue.HasTask(task.FileTask));
    Settle();
    SavePicture(&f, TestName());
}

// The send check announces a waiting task; the user stops it while the 31 is on
// its way to the link. The announcement's word is in its place before the stop's:
// the hub hears the 31, then the 18, never an 18 followed by an announcement of a
// stopped task.
TEST_F(TaskStateRacesTest, AnOutboxStopMeetingTheAnnouncementOnItsWayToTheLinkComesAfterIt) {
    CMainFrame& f = Start();
    const FileTaskRecord task = SendTask("announced.txt", "a file to be announced");
    Select(CNavBar::kOutbox, task);
    CommandThread* commands = frame->Commands();
    bool met = false;
    link.HoldNext(PKT_FILE_TASK, task.FileTask, [&] {
        Stop(CNavBar::kOutbox);
        met = testing_support::WaitUntil(
            [&] { return g_sendTasks.WordLock().Waiting() > 0 || commands->Done() == commands->Posted(); }, kWait);
    });
    g_context.m_lastSendStep.reset();
    g_context.m_sendCursor = -1;
    g_context.m_loggedOn.Set(1);
    ASSERT_EQ(g_context.CheckSendQue(), 0);
    g_context.m_loggedOn.Set(0);
    g_context.m_words.SendAll();
    ASSERT_TRUE(met) << "the stop neither ran nor waited";
    ASSERT_TRUE(CommandsRun());

    EXPECT_EQ(link.Sequence(task.FileTask), std::vector<int>({PKT_FILE_TASK, PKT_TASK_STATUS, StatusTerminated}));
    EXPECT_EQ(Task(g_sendTasks, task.FileIndex).State, TaskStopped);
    Settle();
    SavePicture(&f, TestName());
}

// The user restarts a file sent compressed, and the database already holds a task
// of its source as it is now: stopped, its compression recorded as done. That
// task is sent again, compressed afresh. The send check looks at the tasks while
// the restart's change is written: it finds the task waiting with its source to
// be compressed, never waiting with the old compression state, which would
// announce it without a compressed file behind it.
TEST_F(TaskStateRacesTest, ARestartOfAFoundTaskChangesStatePathAndCompressionInOneMove) {
    CMainFrame& f = Start();
    const std::string content = RandomBytes(5000, 6);
    const std::string path = Out("z.txt");
    platform::CreateDirectories(ExtractFileDir(path));
    testing_support::WriteFile(path, content);
    platform::SetFileTimes(path, kFileTime, kFileTime);
    FileTaskRecord r = SendRecord("B2", path, static_cast<uint32_t>(content.size()));
    r.FileTask.Crc32 = Crc(content);
    r.FileTask.Options = kOptionCompressed;
    r.FileTask.Date = g_context.TodayDate();
    const int sent = AddTask(r, TaskWaiting);
    FileTask bz2 = Task(g_sendTasks, sent).FileTask;
    bz2.SetSrcFilePath(path + ".bz2");
    bz2.Length = 120;
    ASSERT_EQ(g_sendTasks.UpdateCompressedTask(r.FileTask, 0, bz2, CompressJobDone), 0);
    g_sendTasks.SetTaskState(sent, TaskDone);
    const int found = AddTask(r, TaskStopped);
    ASSERT_NE(found, sent);
    ASSERT_EQ(g_sendTasks.SetCompressState(found, CompressJobDone), 0);
    const FileTask before = Task(g_sendTasks, found).FileTask;

    FileTaskRecord seen;
    g_dbClock.Arm(CommandThreadId(), [&] {
        seen = Task(g_sendTasks, found);
        g_context.m_sendCursor = -1;
        g_context.m_lastSendStep.reset();
        g_context.m_loggedOn.Set(1);
        g_context.CheckSendQue();
        g_context.m_loggedOn.Set(0);
    });
    frame->SelectMailbox(CNavBar::kSentBox, 0);
    SelectTasks({sent});
    Restart(CNavBar::kSentBox);
    ASSERT_TRUE(CommandsRun());
    ASSERT_TRUE(g_dbClock.Fired()) << "the seam no longer sits at the restart's change";
    ASSERT_EQ(folder.CountLog("重置发送任务为初始状态[" + path + "]"), 1u) << "the restart found no task of the source";

    EXPECT_EQ(seen.State, TaskWaiting);
    EXPECT_EQ(seen.CompressState, CompressJobWaiting) << "the check saw the task waiting with its old compression";
    EXPECT_EQ(seen.FileTask.GetSrcFilePath(), path);
    EXPECT_TRUE(link.Of(PKT_FILE_TASK, before).empty()) << "the task was announced with no compressed file behind it";
    const FileTaskRecord now = Task(g_sendTasks, found);
    EXPECT_EQ(now.State, TaskWaiting);
    EXPECT_EQ(now.SentFlag, 0);
    Settle();
    SavePicture(&f, TestName());
}

// The user stops a transfer; the stop's change is written while one of the
// engine's own steps for that transfer runs (the silence time-out, the end of a
// received file). The step read the task before the stop: it must not undo the
// stop, nor tell the hub anything after the stop's 18.
TEST_F(TaskStateRacesTest, AStopWhileTheEngineEndsTheTransferStays) {
    CMainFrame& f = Start();
    struct Case {
        const char* what;
        int direction;
        std::function<FileTaskRecord()> transfer;                // a transfer in progress
        std::function<void(const FileTaskRecord&)> step;         // the engine's step at the stop
    };
    const std::string content = "the file as the sender has it";
    const auto sending = [&](const char* name) {
        return [this, name] {
            FileTaskRecord t = SendTask(name, RandomBytes(50000, 4));
            Request(t.FileTask);
            return t;
        };
    };
    const auto receiving = [&](const char* name, bool folderInTheWay) {
        return [this, name, folderInTheWay, &content] {
            FileTaskRecord t = RecvTask(name, content);
            if (folderInTheWay) platform::CreateDirectories(In(name));
            EXPECT_EQ(g_context.RequestFile(t.FileIndex), 0);
            return t;
        };
    };
    const auto silence = [](const FileTaskRecord&) {
        const uint32_t silent = static_cast<uint32_t>(CTransferContext::kSilenceSeconds) * 1000 + 1;
        g_context.RemoveTimedOutTasks(platform::GetTickCount() + silent);
    };
    const Case cases[] = {
        {"a send the hub fell silent on", TaskDirSend, sending("s1"), silence},
        {"a receive the hub fell silent on", TaskDirRecv, receiving("r1", false), silence},
        {"a received file whose CRC32 differs", TaskDirRecv, receiving("r2", false),
         [&](const FileTaskRecord& t) {
             std::string mangled = content;
             mangled[3] ^= 0x20;
             LastBlock(t, mangled);
         }},
        {"a received file whose final name a folder holds", TaskDirRecv, receiving("r3", true),
         [&](const FileTaskRecord& t) { LastBlock(t, content); }},
        {"a received file checked and published", TaskDirRecv, receiving("r4", false),
         [&](const FileTaskRecord& t) { LastBlock(t, content); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileTaskRecord task = c.transfer();
        TaskArray& db = c.direction == TaskDirSend ? g_sendTasks : g_recvTasks;
        CFileQueue& queue = c.direction == TaskDirSend ? g_context.m_sendQueue : g_context.m_recvQueue;
        ASSERT_EQ(Task(db, task.FileIndex).State, TaskTransferring);
        const int mailbox = c.direction == TaskDirSend ? CNavBar::kOutbox : CNavBar::kInbox;
        Select(mailbox, task);
        g_dbClock.Arm(CommandThreadId(), [&] { c.step(task); });
        Stop(mailbox);
        ASSERT_TRUE(CommandsRun());
        ASSERT_TRUE(g_dbClock.Fired()) << "the seam no longer sits at the stop's change";

        EXPECT_EQ(Task(db, task.FileIndex).State, TaskStopped);
        EXPECT_EQ(Statuses(task), std::vector<int>({18}));
        EXPECT_FALSE(queue.HasTask(task.FileTask));
    }
    Settle();
    frame->SelectMailbox(CNavBar::kInbox, 0);
    SavePicture(&f, TestName());
}

namespace {

// Every engine thread reads this clock; the test moves it on between the ends.
std::atomic<time_t> g_shift{0};
time_t ShiftedClock() { return time(nullptr) + g_shift.load(); }

// The runs of the interface program, each its one argument.
std::vector<std::string> Records(const InterfaceRecorder& interface) {
    std::vector<std::string> records;
    for (const auto& run : interface.Runs()) records.push_back(run.size() == 1 ? run[0] : "?");
    return records;
}

bool RanWith(const InterfaceRecorder& interface, const QString& record) {
    const std::vector<std::string> records = Records(interface);
    return std::find(records.begin(), records.end(), record.toStdString()) != records.end();
}

}  // namespace

// A received file restarted from the inbox is offered and received again; the
// window reads the reports of that second life (waiting, transferring, done)
// only after it has ended. Its second end runs the interface program once more,
// with the second end's time, and nothing runs besides.
TEST_F(TaskStateRacesTest, ARestartReportedOnlyAfterItsSecondEndRunsTheInterfaceProgramOnceMore) {
    const InterfaceRecorder interface(folder.Root());
    CMainFrame& f = Start("IsCallInterface=1\nCallInterfacePath=" + interface.Program() + "\n");
    g_context.SetClock(&ShiftedClock);
    g_shift = 0;

    const std::string content = "the day's report";
    const FileTaskRecord task = RecvTask("report.txt", content);
    Receive(task, content);
    const QString first = CFinishedTaskActions::InterfaceRecord(Task(g_recvTasks, task.FileIndex));
    ASSERT_TRUE(WaitFor([&] { return RanWith(interface, first); }, kWait));

    // Restarted in the inbox, offered again, received again: the window reads
    // nothing meanwhile.
    Select(CNavBar::kInbox, task);
    Restart(CNavBar::kInbox);
    ASSERT_TRUE(CommandsRun());
    ASSERT_EQ(Statuses(task).back(), 1);
    g_shift = 120;
    Offer(task);
    ASSERT_EQ(Task(g_recvTasks, task.FileIndex).State, TaskWaiting);
    Receive(task, content);
    const FileTaskRecord again = Task(g_recvTasks, task.FileIndex);
    ASSERT_EQ(again.State, TaskDone);
    const QString second = CFinishedTaskActions::InterfaceRecord(again);
    ASSERT_NE(second, first);

    EXPECT_TRUE(WaitFor([&] { return RanWith(interface, second); }, kWait)) << "the second end ran nothing";
    // A later end: its run is started after every run the window started for the
    // reports before it; once none of them is still running, all have written.
    const FileTaskRecord later = RecvTask("later.txt", "x");
    Receive(later, "x");
    const QString last = CFinishedTaskActions::InterfaceRecord(Task(g_recvTasks, later.FileIndex));
    ASSERT_TRUE(WaitFor([&] { return RanWith(interface, last); }, kWait));
    ASSERT_TRUE(WaitFor([&] { return !interface.Running(); }, kWait));
    EXPECT_EQ(Records(interface),
              std::vector<std::string>({first.toStdString(), second.toStdString(), last.toStdString()}));
    SavePicture(&f, TestName());
}
