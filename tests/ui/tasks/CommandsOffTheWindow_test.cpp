// The window's thread never waits on the link or the disk: each command's own
// work runs on the command thread. One side is held where the threads meet (the
// link's put of a status packet, the restart's read of its file for the CRC32,
// the file writer in the middle of a piece) and the window's event loop must
// answer meanwhile; once let go, the outcome is the one the command always had.
// The thread that puts each packet on the link and posts each change and line
// to the window is recorded.
#include <QAction>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "dialogs/ReDownloadFileDlg.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/filequeue/FileWriter.h"
#include "engine/receive/RecvPath.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketSink.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/CommandSeams.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"

using namespace uitest;
using namespace ui;

namespace {

using Bytes = std::vector<uint8_t>;

// One side held where two threads meet: the first thread to pass the seam waits
// there until the test lets it go. The wait gives up after the test's time, so a
// seam that is never let go fails the test instead of hanging it.
class Hold {
public:
    void Pass() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_passed) return;
        m_passed = m_holding = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::milliseconds(kWait), [this] { return m_released; });
        m_holding = false;
    }
    // The seam was reached and still holds.
    bool Reached() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(kWait), [this] { return m_passed; });
        return m_holding;
    }
    bool Holding() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_holding;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_passed = false;
    bool m_holding = false;
    bool m_released = false;
};

// A status packet (type 33) as it was put on the link.
struct StatusPut {
    FileTask task;
    int code = 0;
    int stateThen = -1;   // the task's state in its database at the put
};

// The link as the engine sees it: every status packet decoded with its task's
// state at the put, and the first one's put held when the test arms it.
class HoldingLink : public PacketSink {
public:
    bool SendPacketBytes(const void* packet, int length) override {
        Bytes plain(kPacketBufferSize);
        if (CTransferContext::CheckPacket(packet, length, plain.data(), static_cast<int>(plain.size())) != 0) return true;
        if (plain[0] != PKT_TASK_STATUS) return true;
        StatusPut put;
        std::memcpy(&put.task, plain.data() + 12, sizeof put.task);
        put.code = plain[485];
        put.stateThen = StateOf(put.task);
        if (armed) hold.Pass();
        std::lock_guard<std::mutex> guard(m_lock);
        m_statuses.push_back(put);
        return true;
    }
    std::vector<StatusPut> Statuses() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    std::atomic<bool> armed{false};
    Hold hold;

private:
    static int StateOf(const FileTask& task) {
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) {
            int found = -1;
            FileTaskRecord record;
            if (db->FindFileIndex(task, found) == 0 && found >= 0 && db->GetTask(found, record) == 0) return record.State;
        }
        return -1;
    }

    std::mutex m_lock;
    std::vector<StatusPut> m_statuses;
};

// The real link, with the thread of every put noted.
class NotingLink : public PacketSink {
public:
    explicit NotingLink(PacketSink* next) : m_next(next) {}
    bool SendPacketBytes(const void* packet, int length) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_puts.push_back({static_cast<const uint8_t*>(packet)[0], std::this_thread::get_id()});
        }
        return m_next->SendPacketBytes(packet, length);
    }
    // The threads that put packets of that type, in order.
    std::vector<std::thread::id> ThreadsOf(uint8_t type) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::thread::id> threads;
        for (const auto& [t, thread] : m_puts)
            if (t == type) threads.push_back(thread);
        return threads;
    }

private:
    PacketSink* m_next;
    std::mutex m_lock;
    std::vector<std::pair<uint8_t, std::thread::id>> m_puts;
};

// Every post to the window, with the thread that posted it, passed on to the
// window; the window's own target again when it goes.
class PostRecorder : public platform::MessageTarget {
public:
    struct Post {
        uint32_t message;
        uintptr_t wParam;
        int state;          // UM_TASK_CHANGED of a change: the state it made
        std::string text;   // UM_LOG_LINE: its text
        std::thread::id thread;
    };
    PostRecorder() : m_next(platform::GetMainWnd()) { platform::SetMainWnd(this); }
    ~PostRecorder() override { platform::SetMainWnd(m_next); }

    void Post(platform::WindowMessage message) override {
        struct Post post {message.message, message.wParam, -1, {}, std::this_thread::get_id()};
        if (auto* change = message.Payload<TaskStateChange>()) post.state = change->record.State;
        if (auto* line = message.Payload<LogLine>()) post.text = line->text;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_posts.push_back(post);
        }
        m_next->Post(std::move(message));
    }
    // The threads that posted the change of that task to that state.
    std::vector<std::thread::id> ChangedBy(int fileIndex, int state) {
        return Threads([&](const struct Post& p) {
            return p.message == UM_TASK_CHANGED && p.wParam == static_cast<uintptr_t>(fileIndex) && p.state == state;
        });
    }
    std::vector<std::thread::id> LoggedBy(const std::string& part) {
        return Threads([&](const struct Post& p) { return p.message == UM_LOG_LINE && p.text.find(part) != std::string::npos; });
    }
    std::vector<std::thread::id> PostedBy(uint32_t message) {
        return Threads([&](const struct Post& p) { return p.message == message; });
    }

private:
    std::vector<std::thread::id> Threads(const std::function<bool(const struct Post&)>& match) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::thread::id> threads;
        for (const auto& p : m_posts)
            if (match(p)) threads.push_back(p.thread);
        return threads;
    }

    platform::MessageTarget* m_next;
    std::mutex m_lock;
    std::vector<struct Post> m_posts;
};

// A calculator whose first read of a file is held.
class HeldCrc : public FileCrc32 {
public:
    Hold hold;

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        hold.Pass();
        return FileCrc32::ReadChunk(fd, buffer, size);
    }
};

template <class Packet>
Bytes BytesOf(const Packet& packet) {
    const auto* b = reinterpret_cast<const uint8_t*>(&packet);
    return Bytes(b, b + sizeof packet);
}

class CommandsOffTheWindowTest : public TaskFixture {
protected:
    // Every hold let go and the commands run before the holds and links go, also
    // after a test that ended early.
    ~CommandsOffTheWindowTest() override {
        link.hold.Release();
        crc.hold.Release();
        for (auto& hold : writerHolds) hold->Release();
        CommandsRun();
        g_pieceWrittenSeam.Clear();
        g_context.m_registered = 0;
        g_context.SetPacketSink(g_context.GetHubLink());
    }

    // A quiet window whose packets go to the holding link, as if registered.
    CMainFrame& Start() {
        CMainFrame& f = StartQuiet();
        g_context.SetPacketSink(&link);
        g_context.m_registered = 1;
        return f;
    }
    std::thread::id CommandThread() { return frame->Commands()->Id(); }
    std::thread::id WindowThread() { return std::this_thread::get_id(); }

    // The window's event loop answers while the hold stands: a zero-time timer
    // fires, the hold still stands then, and the command that waits on it has not
    // ended (or, for a hold the commands never wait on, every command has).
    bool WindowAnswersWhile(Hold& hold, bool commandWaits = true) {
        bool fired = false, heldThen = false, commandWaiting = false;
        QTimer::singleShot(0, frame.get(), [&] {
            fired = true;
            heldThen = hold.Holding();
            commandWaiting = frame->Commands()->Done() < frame->Commands()->Posted();
        });
        if (!commandWaits) {
            const bool ended =
                WaitFor([this] { return frame->Commands()->Done() == frame->Commands()->Posted(); }, kWait);
            return WaitFor([&] { return fired; }, kWait) && heldThen && ended;
        }
        return WaitFor([&] { return fired; }, kWait) && heldThen && commandWaiting;
    }

    void Trigger(int id) {
        frame->UpdateCommands();
        ASSERT_TRUE(frame->Action(id)->isEnabled());
        frame->Action(id)->trigger();
    }

    std::string Out(const std::string& name) { return folder.Root() + "/out/b2/" + name; }
    std::string In(const std::string& name) { return folder.Root() + "/in/b2/" + name; }
    static FileTaskRecord Task(TaskArray& db, int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ(db.GetTask(fileIndex, r), 0);
        return r;
    }

    // A receive transfer whose first piece the file writer holds: asked for, one
    // block (not the last) taken, that piece handed to the writer.
    FileTaskRecord ReceiveHeldAtTheWriter(const std::string& name, Hold*& held) {
        writerHolds.push_back(std::make_unique<Hold>());
        Hold& writer = *writerHolds.back();
        held = &writer;
        const int fileIndex = AddTask(RecvRecord("B2", In(name), 10000), TaskWaiting);
        EXPECT_EQ(g_context.RequestFile(fileIndex), 0);
        const FileTaskRecord task = Task(g_recvTasks, fileIndex);
        EXPECT_EQ(task.State, TaskTransferring);
        FileDataHead head = MakeFileTaskPacket<FileDataHead>(PKT_FILE_DATA, kDataBlockFlags, task.FileTask);
        head.header.sentLength = static_cast<uint16_t>(kDataPacketHeadSize - kPacketHeaderSize + kBlock);
        head.offset = 0;
        Bytes packet = BytesOf(head);
        packet.resize(packet.size() + kBlock, 'r');
        g_context.OnFileDataPacket(packet);
        g_pieceWrittenSeam.Set([&writer](const FilePiece&) { writer.Pass(); });
        int last = 0;
        EXPECT_EQ(g_context.m_recvQueue.FlushData(task.FileTask, last), 0);
        EXPECT_TRUE(writer.Reached()) << "no piece reached the file writer";
        return task;
    }

    static constexpr uint32_t kBlock = 3000;
    HoldingLink link;
    NotingLink noting{&g_sslSocket};
    HeldCrc crc;
    std::vector<std::unique_ptr<Hold>> writerHolds;
};

}  // namespace

// Twenty rows stopped while the link holds the first status packet, as a slow
// upload would: the menu returns and the window answers; once the link takes
// packets again, the hub hears 18 for each task in the order of the rows, each
// after its task has stopped. The held link is not the window's, so the word
// queue is sent here on a thread of the test's, as the word thread would.
TEST_F(CommandsOffTheWindowTest, AStopOfTwentyRowsLeavesTheWindowAnsweringWhileTheLinkHoldsItsFirstStatus) {
    CMainFrame& f = Start();
    std::vector<int> tasks;
    for (int i = 0; i < 20; ++i) tasks.push_back(AddTask(SendRecord("B2", Out("s" + std::to_string(i))), TaskWaiting));
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks(tasks);
    const std::vector<int> rows = RowTasks();   // top first: the order the statuses go in
    ASSERT_EQ(rows.size(), 20u);
    link.armed = true;
    Trigger(ID_TASK_STOP);
    std::thread words([] {
        while (g_context.m_words.Waiting() == 0) g_context.m_words.Wait(20);
        g_context.m_words.SendAll();
    });
    ASSERT_TRUE(link.hold.Reached()) << "the first status never reached the link while held";
    EXPECT_TRUE(WindowAnswersWhile(link.hold, false)) << "the window or the stop waited for the link";
    SavePicture(&f, TestName() + QStringLiteral("-held"));
    link.hold.Release();
    words.join();
    Settle();
    g_context.m_words.SendAll();

    const std::vector<StatusPut> statuses = link.Statuses();
    ASSERT_EQ(statuses.size(), 20u);
    for (size_t i = 0; i < statuses.size(); ++i) {
        const FileTaskRecord task = Task(g_sendTasks, rows[i]);
        EXPECT_EQ(std::memcmp(&statuses[i].task, &task.FileTask, sizeof task.FileTask), 0) << "row " << i;
        EXPECT_EQ(statuses[i].code, 18);
        EXPECT_EQ(statuses[i].stateThen, TaskStopped) << "the hub heard of row " << i << " before its change";
        EXPECT_EQ(task.State, TaskStopped);
    }
    SavePicture(&f, TestName());
}

// A restart reads its file whole for the CRC32; the read is held, as a large
// file on a slow disk holds it. The window answers meanwhile; let go, the task
// waits to be sent again.
TEST_F(CommandsOffTheWindowTest, ARestartLeavesTheWindowAnsweringWhileItsFilesCrcIsRead) {
    CMainFrame& f = Start();
    const std::string path = Out("big.txt");
    platform::CreateDirectories(ExtractFileDir(path));
    testing_support::WriteFile(path, std::string(100000, 'b'));
    const std::optional<uint32_t> plain = WholeFileCrc(path);
    ASSERT_TRUE(plain);
    FileTaskRecord record = SendRecord("B2", path, 100000);
    record.FileTask.time = static_cast<int32_t>(GetFileMTime(path));
    record.FileTask.Crc32 = *plain;
    const int task = AddTask(record, TaskStopped);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({task});

    SeamedCommands(f, {}, &crc).Restart();
    ASSERT_TRUE(crc.hold.Reached()) << "the restart never read its file";
    EXPECT_TRUE(WindowAnswersWhile(crc.hold)) << "the window waited for the file's CRC32";
    EXPECT_EQ(Task(g_sendTasks, task).State, TaskStopped);
    crc.hold.Release();
    Settle();
    EXPECT_EQ(Task(g_sendTasks, task).State, TaskWaiting);
    EXPECT_EQ(folder.CountLog("重置发送任务为初始状态[" + path + "]"), 1u);
}

// The file writer is held in the middle of a piece of a receive in flight; then
// the link drops, the user connects, the user disconnects, each of which takes
// the transfer out of the receive queue and so waits for the writer. The window
// answers meanwhile; let go, the transfer is out and its piece on disk.
TEST_F(CommandsOffTheWindowTest, TheLinksEndAConnectAndADisconnectLeaveTheWindowAnsweringWhileTheWriterFinishesAPiece) {
    CMainFrame& f = Start();
    f.Timer().stop();   // no reconnect of its own between the cases
    AnswerLogin();
    struct Case {
        const char* what;
        std::function<void()> act;
        int stateAfter;   // -1: not looked at (the disconnect's close may end the link meanwhile)
    };
    const Case cases[] = {
        {"the link drops", [] { platform::PostMessageTo(nullptr, UM_LINK_CLOSED); }, TaskWaiting},
        // No hub address: the connect gives up at once, the link stays wanted.
        {"the user connects", [&] { Trigger(ID_CONNECT); }, TaskWaiting},
        {"the user disconnects", [&] { Trigger(ID_DISCONNECT); }, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hold* writer = nullptr;
        const FileTaskRecord task = ReceiveHeldAtTheWriter("r" + std::to_string(++n) + ".txt", writer);
        c.act();
        EXPECT_TRUE(WindowAnswersWhile(*writer)) << "the window waited for the file writer";
        writer->Release();
        Settle();
        g_pieceWrittenSeam.Clear();
        EXPECT_FALSE(g_context.m_recvQueue.HasTask(task.FileTask));
        if (c.stateAfter >= 0) {
            EXPECT_EQ(Task(g_recvTasks, task.FileIndex).State, c.stateAfter);
        }
        EXPECT_EQ(platform::GetFileInfo(RecvTempPath(task.GetLocalPath())).size, kBlock)
            << "the piece held did not reach the partial file";
    }
    EXPECT_EQ(folder.CountLog("正在手动连接服务器..."), 1u);
    EXPECT_EQ(folder.CountLog("没有启用的主站地址,无法连接主站"), 1u);
    SavePicture(&f, TestName());
}

// Each command's own work, and the window's answers to the link's news, run on
// the command thread: the packets they put on the link, the task changes they
// make (which come with the withdraws) and the connect's line.
TEST_F(CommandsOffTheWindowTest, EachCommandsWorkRunsOnTheCommandThread) {
    UiHub hub;
    CMainFrame& f = StartLoggedOn(hub);
    g_context.SetPacketSink(&noting);
    PostRecorder posts;
    const std::thread::id commands = CommandThread();
    ASSERT_NE(commands, WindowThread());
    const auto onlyOn = [](const std::vector<std::thread::id>& threads, std::thread::id thread) {
        return !threads.empty() && std::all_of(threads.begin(), threads.end(), [&](auto t) { return t == thread; });
    };

    // Stop and delete in the outbox, restart in the inbox.
    const int waiting = AddTask(SendRecord("B2", Out("w.txt")), TaskWaiting);
    const int failed = AddTask(SendRecord("B2", Out("f.txt")), TaskError);
    f.SelectMailbox(CNavBar::kOutbox, 0);
    SelectTasks({waiting});
    Trigger(ID_TASK_STOP);
    Settle();
    SelectTasks({failed});
    Trigger(ID_TASK_DELETE);
    const int received = AddTask(RecvRecord("B2", In("r.txt")), TaskDone);
    Settle();
    f.SelectMailbox(CNavBar::kInbox, 0);
    SelectTasks({received});
    Trigger(ID_TASK_RESTART);
    Settle();
    // The words the commands owe the hub are said by the word thread, paced.
    ASSERT_TRUE(f.WordThread());
    const std::thread::id words = f.WordThread()->Id();
    ASSERT_TRUE(WaitFor([&] { return noting.ThreadsOf(PKT_TASK_STATUS).size() >= 2; }, kWait));
    EXPECT_TRUE(onlyOn(noting.ThreadsOf(PKT_TASK_STATUS), words)) << "a status left from elsewhere";
    EXPECT_TRUE(onlyOn(posts.ChangedBy(waiting, TaskStopped), commands));
    EXPECT_TRUE(onlyOn(posts.ChangedBy(failed, TaskDeleted), commands));

    // The queries: the peers' states once connected, the hub's resources, the
    // re-download request.
    platform::PostMessageTo(nullptr, UM_LINK_RESULT, 1);
    Settle();
    f.OnUpdateHubResources();
    Settle();
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("更新主站配置资源信息已经发送到主站")));
    prompter.onDialog = [](QDialog* dialog) {
        dialog->accept();   // all peers, today
        return dialog->result();
    };
    f.OnReDownload();
    Settle();
    EXPECT_GE(noting.ThreadsOf(PKT_USER_QUERY).size(), 2u);
    for (const std::thread::id thread : noting.ThreadsOf(PKT_USER_QUERY))
        EXPECT_TRUE(thread == commands || thread == words) << "a query left from the window's thread";
    EXPECT_TRUE(onlyOn(noting.ThreadsOf(PKT_REDOWNLOAD), commands));

    // The link's end and the connect after it.
    const int coming = AddTask(RecvRecord("B2", In("c.txt")), TaskTransferring);
    Trigger(ID_DISCONNECT);
    ASSERT_TRUE(WaitForLinkClosed(1));
    Settle();
    EXPECT_TRUE(onlyOn(posts.ChangedBy(coming, TaskWaiting), commands));
    AnswerLogin();
    Trigger(ID_CONNECT);
    ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));
    Settle();
    EXPECT_TRUE(onlyOn(posts.LoggedBy("连接主站IP[127.0.0.1]"), commands));
    EXPECT_TRUE(onlyOn(posts.PostedBy(UM_REFRESH_LIST), commands));
}

namespace {
// Sets the flag when the watched window is hidden.
class HideWatch : public QObject {
public:
    explicit HideWatch(std::atomic<bool>& hidden) : m_hidden(hidden) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) m_hidden = true;
        return false;
    }

private:
    std::atomic<bool>& m_hidden;
};
}  // namespace

// The user exits while a command still runs: the window is gone at once, and the
// threads are stopped behind it. The command is held until the window has gone.
TEST_F(CommandsOffTheWindowTest, AtTheExitTheWindowGoesBeforeTheCommandsAreWaitedFor) {
    CMainFrame& f = StartQuiet();
    ASSERT_TRUE(f.isVisible());
    std::atomic<bool> hidden{false};
    HideWatch watch(hidden);
    f.installEventFilter(&watch);
    std::atomic<bool> goneWhileHeld{false};
    ASSERT_NE(f.Commands()->Post([&] { goneWhileHeld = testing_support::WaitUntil([&] { return hidden.load(); }, kWait); }),
              0u);
    CloseFrame();
    EXPECT_TRUE(goneWhileHeld) << "the window stayed while the exit waited for the command";
}

