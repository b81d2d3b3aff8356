// The window's task list and mailbox tree under a busy station's day: the real
// main window (offscreen, no hub) over day databases of N send and N receive
// tasks. Timed: filling the list for a mailbox (with its repaint), recounting the
// tree, and the window's part of one task change (a row updated, a row leaving
// the outbox, a row added at the top of the inbox). A change must cost the same
// whatever N is: its row is found through the FileIndex hash and placed in
// O(log n).
//
// Usage: bench_task_list [count ...]   (default 10000 100000)
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Prompter.h"
#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/MainFrame.h"
#include "platform/FileSystem.h"
#include "tasks/TaskListModel.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// No one to answer: every box OK, every dialog (the login) refused.
class QuietPrompter : public ui::Prompter {
public:
    int ShowBox(QWidget*, const ui::Box&) override { return ui::kAnswerOk; }
    int RunDialog(QDialog*) override { return QDialog::Rejected; }
    void OpenWithDesktop(const QString&, std::function<void()>) override {}
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::printf("cannot write %s\n", path.c_str());
}

std::string Today() { return std::to_string(TodayYmd()); }

// A day database as the engine writes it: header, then one record a slot; the
// tasks go to the contacts in turn and through the states.
void WriteDatabase(const std::string& path, int direction, int count) {
    std::string bytes(TaskArray::kHeaderSize + static_cast<size_t>(count) * kFileTaskRecordSize, '\0');
    const int32_t header[2] = {TaskArray::kVersion, count};
    std::memcpy(bytes.data(), header, sizeof header);
    const char* peers[] = {"B2", "C3", "D4"};
    for (int i = 0; i < count; ++i) {
        FileTaskRecord r;
        const std::string peer = peers[i % 3];
        const std::string name = "/data/" + peer + "/报表" + std::to_string(i) + ".txt";
        r.FileTask.SetSrcId(direction == TaskDirSend ? "A1" : peer);
        r.FileTask.SetDestId(direction == TaskDirSend ? peer : "A1");
        r.FileTask.SetSrcFilePath(name);
        r.FileTask.SetType(i % 4 == 0 ? "日报" : "");
        r.FileTask.Length = r.FileTask.FileSize = 1000 + static_cast<uint32_t>(i);
        r.FileTask.time = 1700000000 + i;
        r.SetLocalPath("/in" + name);
        r.Direction = static_cast<uint8_t>(direction);
        r.State = static_cast<uint8_t>(TaskWaiting + i % 6);   // 1 .. 6
        r.Percent = i % 101;
        r.FileIndex = i + 1;
        r.RecordIndex = i;
        std::memcpy(bytes.data() + TaskArray::kHeaderSize + static_cast<size_t>(i) * kFileTaskRecordSize, &r, sizeof r);
    }
    WriteText(path, bytes);
}

template <class F>
double Best(int times, F&& f) {
    double best = 1e300;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, Ms(start));
    }
    return best;
}

// Processor time of the calling thread, in milliseconds: other threads and
// other programs on the machine do not count.
double ThreadCpuMs() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs change(i) n times at one a millisecond, letting the window handle each
// at once as its event loop would, and a while after for what it does late; the
// processor time the window's thread spent handling them.
template <class Change>
double Paced(int n, Change&& change) {
    double busyMs = 0;
    auto handle = [&] {
        const double start = ThreadCpuMs();
        QApplication::processEvents();
        busyMs += ThreadCpuMs() - start;
    };
    const auto begin = Clock::now();
    for (int i = 0; i < n; ++i) {
        change(i);
        handle();
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(i + 1));
    }
    for (int i = 0; i < 40; ++i) {
        handle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return busyMs;
}

void Run(CMainFrame& frame, const std::string& programDir, int count) {
    WriteDatabase(programDir + "/send" + Today(), TaskDirSend, count);
    WriteDatabase(programDir + "/recv" + Today(), TaskDirRecv, count);
    g_sendTasks.Init(TaskDirSend);
    g_recvTasks.Init(TaskDirRecv);
    CTaskListModel* model = frame.View()->Model();

    const double fillOutbox = Best(5, [&] {
        frame.SelectMailbox(CNavBar::kOutbox, -4);
        QApplication::processEvents();
    });
    const int outboxRows = model->rowCount();
    const double fillInbox = Best(5, [&] {
        frame.SelectMailbox(CNavBar::kInbox, -3);
        QApplication::processEvents();
    });
    const double recount = Best(5, [&] { frame.RecountMailboxes(); });

    // The window's own handling of one change, on rows spread over the whole list.
    std::mt19937 rng(7);
    const int changes = 2000;
    frame.SelectMailbox(CNavBar::kInbox, -3);
    double updateMs = 0;
    for (int i = 0; i < changes; ++i) {
        const int fileIndex = 1 + static_cast<int>(rng() % static_cast<unsigned>(count));
        g_recvTasks.SetTransSpeed(fileIndex, 1 + static_cast<int>(rng() % 5000));
        const auto start = Clock::now();
        frame.OnTaskChanged(fileIndex, TaskDirRecv, nullptr);
        updateMs += Ms(start);
    }
    QApplication::processEvents();
    const int added = 300;
    double addMs = 0;
    for (int i = 0; i < added; ++i) {
        FileTaskRecord r;
        r.FileTask.SetSrcId("B2");
        r.FileTask.SetDestId("A1");
        r.FileTask.SetSrcFilePath("/data/new/" + std::to_string(count) + "-" + std::to_string(i));
        r.SetLocalPath("/in/new/" + std::to_string(i));
        r.Direction = TaskDirRecv;
        g_recvTasks.AddTask(r);
        const auto start = Clock::now();
        frame.OnTaskChanged(r.FileIndex, TaskDirRecv, nullptr);
        addMs += Ms(start);
    }
    QApplication::processEvents();
    frame.SelectMailbox(CNavBar::kOutbox, -4);
    std::vector<int> shown;
    for (int row = 0; row < model->rowCount(); row += std::max(1, model->rowCount() / changes))
        shown.push_back(model->FileIndexAt(row));
    std::shuffle(shown.begin(), shown.end(), rng);
    double removeMs = 0;
    const size_t removals = std::min<size_t>(shown.size(), changes / 2);
    for (size_t i = 0; i < removals; ++i) {
        g_sendTasks.SetTaskState(shown[i], TaskDone);
        const auto start = Clock::now();
        frame.OnTaskChanged(shown[i], TaskDirSend, nullptr);
        removeMs += Ms(start);
    }
    QApplication::processEvents();

    // The engine's pace: a thousand changes a second for two seconds, each posted
    // as the engine posts it, every other one a task done and leaving the outbox.
    // The window's whole work is timed: its handlers, the rows leaving the view,
    // the recounts the changes ask for and the repaints; and the same loop with no
    // changes, for what the loop itself costs.
    frame.SelectMailbox(CNavBar::kOutbox, -4);
    QApplication::processEvents();
    std::vector<int> outbox;
    for (int row = 0; row < model->rowCount(); ++row) outbox.push_back(model->FileIndexAt(row));
    std::shuffle(outbox.begin(), outbox.end(), rng);
    const int paced = std::min<int>(2000, static_cast<int>(outbox.size()));
    const double busyMs = Paced(paced, [&](int i) {
        const int fileIndex = outbox[static_cast<size_t>(i)];
        if (i % 2) g_sendTasks.SetTaskState(fileIndex, TaskDone);
        else g_sendTasks.SetPercent(fileIndex, 1 + i % 99);
    });
    const double idleMs = Paced(paced, [](int) {});

    std::printf("%7d tasks a database (%d rows in the outbox)\n", count, outboxRows);
    std::printf("  fill the outbox, all contacts      %9.1f ms\n", fillOutbox);
    std::printf("  fill the inbox, all contacts       %9.1f ms\n", fillInbox);
    std::printf("  recount the tree                   %9.1f ms\n", recount);
    std::printf("  one change, row updated            %9.2f us\n", updateMs * 1000 / changes);
    std::printf("  one change, row added at the top   %9.2f us\n", addMs * 1000 / added);
    std::printf("  one change, row leaves the outbox  %9.2f us  (the view takes the rows later, together)\n",
                removeMs * 1000 / static_cast<double>(removals));
    std::printf("  %d changes at 1000 a second: the window's processor time %.0f ms in %.1f s (idle loop %.0f ms), %.1f us a change\n",
                paced, busyMs, (paced + 400) / 1000.0, idleMs, (busyMs - idleMs) * 1000 / paced);
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char root[] = "/tmp/bench_task_list.XXXXXX";
    if (!mkdtemp(root)) return 1;
    const std::string programDir = std::string(root) + "/prog";
    platform::CreateDirectories(programDir);
    setenv("MIRVO_HOME", programDir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(root) + "/settings").c_str(), 1);
    platform::CreateDirectories(std::string(root) + "/cfg");
    WriteText(std::string(root) + "/cfg/config.ini", "[CONFIG]\nUSERID=A1\nLinkUsers=B2,C3,D4\n");
    WriteText(std::string(root) + "/cfg/detail.ini",
              "[B2]\nUserName=乙站\n[C3]\nUserName=丙站\n[D4]\nUserName=丁站\n");

    QApplication app(argc, argv);
    QuietPrompter prompter;
    ui::SetPrompter(&prompter);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10000, 100000};
    {
        CMainFrame frame;
        frame.Create();
        frame.resize(1280, 800);
        frame.show();
        QApplication::processEvents();   // the start-up's login, refused
        for (int count : counts) Run(frame, programDir, count);
        frame.close();
    }
    ui::SetPrompter(nullptr);
    std::filesystem::remove_all(root);
    return 0;
}
