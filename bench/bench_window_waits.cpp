// How long the window's event loop goes unanswered while the engine waits on the
// link or the disk: the real main window (offscreen) logged on to the test hub,
// which holds the upload to 64 kbit/s (the station's own default rate). A 10 ms
// timer runs on the window's thread; the figure is its worst lateness from the
// command until its outcome is complete, with the processor time the window's
// thread used in that gap (a gap the thread spent off the processor waited, or
// was the machine's load; the idle line shows what the load alone costs).
//
//   idle     an upload runs, no command is given (3 s): what the machine's load
//            and the window's own work cost the timer
//   stop     twenty selected rows stopped while an upload runs: twenty status
//            packets, each paced behind the upload's blocks
//   restart  a send task of a 2147483645-byte file restarted: the file read whole
//            for its CRC32 (a sparse file: its reads come from memory, so this is
//            the checksum's own time, not a disk's)
//   drop     the hub drops the link while a 64 MiB file is received and written
//            to a slow folder: the file writer is held to --disk-mib MiB/s (2 by
//            default) through its piece hook, as a slow disk would hold it; the
//            link's end withdraws the transfer, which waits for the pieces in
//            flight
//
//   manual   the manual send dialog sends a 2147483645-byte file (sparse) to ten
//            contacts: the file's CRC32 is read before the tasks are made (on a
//            loaded machine: 45.5 s while the window's thread read the file once
//            per contact, 0.1 s with one read on a worker, 11 s in all)
//   ca       a connect after a disconnect, with the read of ca.cer held for
//            --ca-ms ms (2000 by default) through its read hook, as a 1 MiB file
//            read at 64 KiB/s would hold it for 16 s: the log-on reads it again
//            (2.0 s while the window's thread read it, 0.02-0.11 s since the
//            command thread does)
//
//   exit     last, once: twenty selected rows stopped during an upload, and the
//            exit confirmed at once: the time until the window is gone and until
//            every thread is stopped (before: the frame stayed drawn and dead for
//            9.9-10.9 s while the stops' statuses were paced behind the upload;
//            the process ended 11.3-11.7 s after the request; with the stops'
//            statuses sent unpaced: gone after 3-9 ms, every thread stopped after
//            0.40-0.46 s, nearly all of it the send data thread's paced pause
//            before its next upload block, which no stop wakes)
//
//   bench_window_waits [--runs N] [--disk-mib M] [--ca-ms MS]
//                      [--only idle|stop|restart|drop|manual|ca|exit]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Prompter.h"
#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "dialogs/FilePicker.h"
#include "dialogs/ManualSendFile.h"
#include "engine/TransferContext.h"
#include "engine/crc/FileCrc32.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/filequeue/FileWriter.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "login/CaCertificate.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/LoginAnswer.h"
#include "support/TaskFixture.h"
#include "support/UiTestSupport.h"
#include "tasks/MailboxRules.h"
#include "tasks/TaskListModel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "sys-pass";
constexpr int kGiveUpMs = 600000;   // an outcome that never comes ends the run

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Boxes OK; the login's dialogs answered with soft encryption and the password;
// the manual send given its file and every contact, and OK pressed.
class BenchPrompter : public ui::Prompter {
public:
    std::string manualSendFile;

    int ShowBox(QWidget*, const ui::Box&) override { return ui::kAnswerOk; }
    int RunDialog(QDialog* dialog) override {
        if (auto* send = qobject_cast<ManualSendFile*>(dialog)) return RunManualSend(*send);
        return uitest::AnswerLoginDialog(dialog, 0, "", kPassword);
    }
    void OpenWithDesktop(const QString&, std::function<void()>) override {}

private:
    static void Click(QWidget* dialog, const char* name) {
        if (auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name))) button->click();
    }
    int RunManualSend(ManualSendFile& dialog) {
        dialog.show();
        dialog.Files()->List()->insertItem(0, QString::fromStdString(manualSendFile));
        dialog.Contacts()->selectAll();
        Click(&dialog, "AddContactButton");
        Click(&dialog, "OkButton");
        return dialog.result();
    }
};

// The test hub at 64 kbit/s: it relays files and sets the station's upload rate.
struct Hub {
    testhub::TestCa ca;
    testhub::Credential cert = ca.Issue("127.0.0.1", true);
    testhub::TestHub server{[this] {
        testhub::HubOptions o;
        o.server = &cert;
        return o;
    }()};
    testhub::HubControl control{server, [] {
        testhub::HubControl::Options o;
        o.password = kPassword;
        return o;
    }()};
    testhub::HubRelay relay{server, control, [] {
        testhub::HubRelay::Options o;
        o.maxUpSpeed = "64000";
        return o;
    }()};
    uint16_t port = server.Start();
    ~Hub() { server.Stop(); }

    size_t StatusesSent(int code) {
        size_t n = 0;
        for (const auto& p : server.Received())
            n += p.header.type == 33 && !p.payload.empty() && p.payload.back() == code ? 1 : 0;
        return n;
    }
};

// Processor time of the calling thread, in milliseconds.
double ThreadCpuMs() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The worst lateness of a 10 ms timer on the window's thread while act runs and
// until done holds, and the processor time the window's thread used in that gap
// (far less than the gap: the thread waited, or the machine ran others).
struct Lateness {
    double ms = 0;
    double cpuMs = 0;
};

Lateness WorstLateness(const std::function<void()>& act, const std::function<bool()>& done) {
    QTimer tick;
    tick.setInterval(10);
    tick.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    Clock::time_point last = Clock::now();
    double lastCpu = ThreadCpuMs();
    Lateness worst;
    const Clock::time_point begin = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double late = MsSince(last) - 10;
        if (late > worst.ms) worst = {late, ThreadCpuMs() - lastCpu};
        last = Clock::now();
        lastCpu = ThreadCpuMs();
        if (done() || MsSince(begin) > kGiveUpMs) loop.quit();
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        last = Clock::now();
        lastCpu = ThreadCpuMs();
        act();
    });
    loop.exec();
    return worst;
}

FileTaskRecord Task(TaskArray& db, int fileIndex) {
    FileTaskRecord r;
    db.GetTask(fileIndex, r);
    return r;
}

void Select(CMainFrame& frame, const std::vector<int>& tasks) {
    CTaskListModel* model = frame.View()->Model();

    QItemSelectionModel* selection = frame.View()->selectionModel();
    selection->clearSelection();
    for (int task : tasks)
        if (const int row = model->RowOf(task); row >= 0)
            selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    frame.UpdateCommands();
}

void Trigger(CMainFrame& frame, int id) {
    frame.UpdateCommands();
    if (!frame.Action(id)->isEnabled()) std::printf("  (command %d disabled)\n", id);
    frame.Action(id)->trigger();
}

// The command on the tasks' rows as the user gives it: the mailbox shown, the
// rows selected, the menu's command chosen, all in one turn of the event loop,
// so no refill of the list comes in between.
void Command(CMainFrame& frame, int mailbox, const std::vector<int>& tasks, int id) {
    frame.SelectMailbox(mailbox, 0);
    Select(frame, tasks);
    Trigger(frame, id);
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

bool Pump(const std::function<bool()>& done, int timeoutMs) { return uitest::WaitFor(done, timeoutMs); }

// The time since a start at which the watched window was hidden.
class HiddenAt : public QObject {
public:
    explicit HiddenAt(Clock::time_point start) : m_start(start) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && m_ms < 0) m_ms = MsSince(m_start);
        return false;
    }
    double Ms() const { return m_ms; }

private:
    Clock::time_point m_start;
    double m_ms = -1;
};

class Bench {
public:
    Bench(CMainFrame& frame, Hub& hub, const std::string& root) : m_frame(frame), m_hub(hub), m_root(root) {}

    // A send task (waiting) of a random file, uploaded at the hub's rate.
    int StartUpload(const std::string& name, size_t size) {
        const std::string path = Out(name);
        testing_support::WriteFile(path, RandomBytes(size, 1));
        FileTaskRecord r = uitest::SendRecord("B2", path, static_cast<uint32_t>(size));
        r.FileTask.time = static_cast<int32_t>(platform::GetFileInfo(path).mtime);
        r.FileTask.Crc32 = Crc(testing_support::ReadFile(path));
        const int task = uitest::AddTask(r, TaskWaiting);
        Pump([&] { return Task(g_sendTasks, task).State == TaskTransferring && m_hub.server.Received().size() > 4; },
             60000);
        return task;
    }

    // For comparison: the same upload, no command, for as long as a stop takes.
    Lateness Idle(int run) {
        const int upload = StartUpload("idle" + std::to_string(run) + ".bin", 4u << 20);
        const Clock::time_point begin = Clock::now();
        const Lateness worst = WorstLateness([] {}, [&] { return MsSince(begin) > 3000; });
        Command(m_frame, CNavBar::kOutbox, {upload}, ui::ID_TASK_STOP);
        Pump([&] { return Task(g_sendTasks, upload).State == TaskStopped; }, 60000);
        return worst;
    }

    // Twenty rows stopped during an upload and the exit confirmed right after:
    // when the window is gone, and when close() returns with every thread stopped.
    void Exit() {
        StartUpload("exit.bin", 4u << 20);
        std::vector<int> tasks;
        for (int i = 0; i < 20; ++i)
            tasks.push_back(uitest::AddTask(uitest::SendRecord("B2", Out("e" + std::to_string(i))), TaskError));
        Command(m_frame, CNavBar::kOutbox, tasks, ui::ID_TASK_STOP);
        const Clock::time_point asked = Clock::now();
        HiddenAt hidden(asked);
        m_frame.installEventFilter(&hidden);
        m_frame.close();
        const double stoppedMs = MsSince(asked);
        std::printf("exit   window gone after %8.1f ms, every thread stopped after %8.1f ms\n", hidden.Ms(), stoppedMs);
    }

    Lateness Stop(int run) {
        const int upload = StartUpload("upload" + std::to_string(run) + ".bin", 4u << 20);
        std::vector<int> tasks;
        for (int i = 0; i < 20; ++i)
            tasks.push_back(uitest::AddTask(
                uitest::SendRecord("B2", Out("s" + std::to_string(run) + "-" + std::to_string(i))), TaskError));
        const size_t before = m_hub.StatusesSent(18);
        const Lateness worst = WorstLateness([&] { Command(m_frame, CNavBar::kOutbox, tasks, ui::ID_TASK_STOP); }, [&] {
            return m_hub.StatusesSent(18) >= before + 20 &&
                   std::all_of(tasks.begin(), tasks.end(),
                               [](int t) { return Task(g_sendTasks, t).State == TaskStopped; });
        });
        // The upload is stopped too, so the next run starts with an idle link.
        Command(m_frame, CNavBar::kOutbox, {upload}, ui::ID_TASK_STOP);
        Pump([&] { return Task(g_sendTasks, upload).State == TaskStopped && m_hub.StatusesSent(18) >= before + 21; },
             60000);
        return worst;
    }

    Lateness Restart(int run) {
        const std::string path = Out("big" + std::to_string(run) + ".bin");
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0 || ::ftruncate(fd, 2147483645) != 0) std::printf("  cannot make %s\n", path.c_str());
        ::close(fd);
        FileTaskRecord r = uitest::SendRecord("B2", path, 2147483645u);
        r.FileTask.time = static_cast<int32_t>(platform::GetFileInfo(path).mtime);
        r.FileTask.Crc32 = WholeFileCrc(path).value_or(0);
        const int task = uitest::AddTask(r, TaskStopped);
        const Lateness worst = WorstLateness([&] { Command(m_frame, CNavBar::kOutbox, {task}, ui::ID_TASK_RESTART); },
                                           [&] { return Task(g_sendTasks, task).State != TaskStopped; });
        // Not to be sent: stopped again, its file gone.
        Command(m_frame, CNavBar::kOutbox, {task}, ui::ID_TASK_STOP);
        Pump([&] { return Task(g_sendTasks, task).State == TaskStopped; }, 60000);
        platform::DeleteFileAt(path);
        return worst;
    }

    Lateness Drop(int run, double diskMiB) {
        // The slow folder: each piece takes as long as diskMiB MiB/s would make it.
        std::atomic<int> pieces{0};
        g_pieceWrittenSeam.Set([diskMiB, &pieces](const FilePiece& piece) {
            ++pieces;
            std::this_thread::sleep_for(std::chrono::duration<double>(piece.length / (diskMiB * 1048576.0)));
        });
        const size_t size = 64u << 20;
        const std::string data = RandomBytes(size, 7 + static_cast<unsigned>(run));
        const std::string name = "\\out\\recv" + std::to_string(run) + ".bin";
        const testhub::HubTask offer = testhub::HubTask::Make("B2", "A1", name, "", static_cast<uint32_t>(size),
                                                              1700000000, Crc(data), g_context.TodayDate());
        m_hub.relay.DropReceiverAfter(26u << 20);
        const Clock::time_point begin = Clock::now();
        m_hub.relay.Inject(offer, testhub::Bytes(data.begin(), data.end()));
        int task = -1;
        Pump([&] {
            ForEachTask(g_recvTasks, [&](const FileTaskRecord& t) {
                if (std::memcmp(&t.FileTask, offer.key.data(), sizeof t.FileTask) == 0) task = t.FileIndex;
            });
            return task > 0;
        }, 60000);
        const FileTask key = Task(g_recvTasks, task).FileTask;
        // Whether the transfer has been in the receive queue and left it, asked off
        // the window's thread: the queue's lock is held while a withdraw waits for
        // the writer.
        std::atomic<bool> out{false}, stop{false};
        std::thread watcher([&] {
            const auto inQueue = [&] { return g_context.m_recvQueue.HasTask(key) != 0; };
            while (!stop && !inQueue()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (!stop && inQueue()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            out = true;
        });
        const Lateness worst = WorstLateness([] {}, [&] {
            return out && Task(g_recvTasks, task).State == TaskWaiting;
        });
        std::printf("  drop %d: offered, received, dropped and withdrawn in %.1f s, %d pieces written slowly\n", run,
                    MsSince(begin) / 1000, pieces.load());
        stop = true;
        watcher.join();
        g_pieceWrittenSeam.Clear();
        // Back on the link for the next run, the file stopped.
        Pump([] { return g_context.m_loggedOn.Get() != 0; }, 120000);
        Command(m_frame, CNavBar::kInbox, {task}, ui::ID_TASK_STOP);
        Pump([&] { return Task(g_recvTasks, task).State == TaskStopped; }, 60000);
        return worst;
    }

    // The manual send of a file of the largest size that may be sent, to every
    // contact; then its tasks are stopped and the file goes.
    Lateness ManualSend(int run, BenchPrompter& prompter) {
        const std::string path = Out("manual" + std::to_string(run) + ".bin");
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0 || ::ftruncate(fd, 2147483645) != 0) std::printf("  cannot make %s\n", path.c_str());
        ::close(fd);
        prompter.manualSendFile = path;
        const int before = g_sendTasks.GetSize();
        bool sent = false;
        const Clock::time_point begin = Clock::now();
        const Lateness worst = WorstLateness([&] {
            m_frame.OnManualSend();
            sent = true;
        }, [&] { return sent; });
        std::printf("  manual %d: %d tasks made in %.1f s\n", run, g_sendTasks.GetSize() - before,
                    MsSince(begin) / 1000);
        // Not to be sent: stopped, their file gone.
        std::vector<int> made;
        for (int i = before; i < g_sendTasks.GetSize(); ++i) {
            FileTaskRecord r;
            if (g_sendTasks.GetAt(i, r) == 0) made.push_back(r.FileIndex);
        }
        m_frame.SelectMailbox(CNavBar::kOutbox, -1);   // every contact's outbox
        Select(m_frame, made);
        Trigger(m_frame, ui::ID_TASK_STOP);
        Pump([&] {
            return std::all_of(made.begin(), made.end(),
                               [](int t) { return Task(g_sendTasks, t).State == TaskStopped; });
        }, 120000);
        platform::DeleteFileAt(path);
        return worst;
    }

    // A disconnect, then a connect whose read of ca.cer takes caMs.
    Lateness SlowCa(int caMs) {
        Trigger(m_frame, ui::ID_DISCONNECT);
        Pump([] { return g_context.m_loggedOn.Get() == 0 && g_sslSocket.GetLinkState() == LINK_IDLE; }, 60000);
        g_hubCaReadSeam.Set([caMs] { std::this_thread::sleep_for(std::chrono::milliseconds(caMs)); });
        const Lateness worst = WorstLateness([&] { Trigger(m_frame, ui::ID_CONNECT); },
                                           [] { return g_context.m_loggedOn.Get() != 0; });
        g_hubCaReadSeam.Clear();
        return worst;
    }

private:
    std::string Out(const std::string& name) { return m_root + "/out/b2/" + name; }

    CMainFrame& m_frame;
    Hub& m_hub;
    std::string m_root;
};

void Report(const char* what, const std::vector<Lateness>& worst) {
    std::printf("%-8s worst lateness of the window's 10 ms timer (its thread's processor time then):", what);
    for (const Lateness& l : worst) std::printf(" %8.1f ms (%.1f)", l.ms, l.cpuMs);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    double diskMiB = 2;
    int caMs = 2000;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--runs") runs = std::atoi(argv[i + 1]);
        else if (arg == "--disk-mib") diskMiB = std::atof(argv[i + 1]);
        else if (arg == "--only") only = argv[i + 1];
        else if (arg == "--ca-ms") caMs = std::atoi(argv[i + 1]);
    }
    QApplication app(argc, argv);
    BenchPrompter prompter;
    ui::SetPrompter(&prompter);
    {
        uitest::StationFolder folder;
        Hub hub;
        platform::CreateDirectories(folder.Root() + "/out/b2");
        platform::CreateDirectories(folder.Root() + "/in/b2");
        // B2 and, for the manual send to ten contacts, nine more.
        std::vector<uitest::ContactSetup> contacts = {
            {"B2", "乙站", folder.Root() + "/out/b2", folder.Root() + "/in/b2"}};
        for (int i = 3; i <= 11; ++i) {
            const std::string id = "B" + std::to_string(i);
            platform::CreateDirectories(folder.Root() + "/out/" + id);
            platform::CreateDirectories(folder.Root() + "/in/" + id);
            contacts.push_back({id, id, folder.Root() + "/out/" + id, folder.Root() + "/in/" + id});
        }
        uitest::WriteStationFiles(folder.CfgDir(), "A1", {hub.port}, contacts);
        testing_support::WriteFile(folder.ProgramDir() + "/ca.cer", hub.ca.CertPem());
        CMainFrame frame;
        frame.Create();
        frame.show();
        if (!uitest::WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, 60000)) {
            std::printf("no log-on\n");
            return 1;
        }
        uitest::WaitFor([] { return g_context.MaxIPUpSpeed.load() == 64000; }, 10000);
        std::printf("upload rate %d bit/s, slow folder %.1f MiB/s\n", g_context.MaxIPUpSpeed.load(), diskMiB);
        Bench bench(frame, hub, folder.Root());
        std::vector<Lateness> idle, stop, restart, drop, manual, ca;
        for (int run = 0; run < runs; ++run) {
            if (only.empty() || only == "idle") idle.push_back(bench.Idle(run));
            if (only.empty() || only == "restart") restart.push_back(bench.Restart(run));
            if (only.empty() || only == "stop") stop.push_back(bench.Stop(run));
            if (only.empty() || only == "drop") drop.push_back(bench.Drop(run, diskMiB));
            if (only.empty() || only == "manual") manual.push_back(bench.ManualSend(run, prompter));
            if (only.empty() || only == "ca") ca.push_back(bench.SlowCa(caMs));
        }
        if (!idle.empty()) Report("idle", idle);
        if (!stop.empty()) Report("stop", stop);
        if (!restart.empty()) Report("restart", restart);
        if (!drop.empty()) Report("drop", drop);
        if (!manual.empty()) Report("manual", manual);
        if (!ca.empty()) Report("ca", ca);
        if (only.empty() || only == "exit") bench.Exit();
        else frame.close();
    }
    ui::SetPrompter(nullptr);
    return 0;
}
