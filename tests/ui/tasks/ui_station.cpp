// One window station as a program, for tests that need a second window beside the
// one in their own process (the engine's objects are the process's globals). It
// runs the real main window offscreen, answers the login with soft encryption and
// the system password, answers every box with OK, and reports what the window
// shows when asked.
//
//   ui_station      environment: MIRVO_HOME (the program folder), XDG_CONFIG_HOME,
//                   MIRVO_SYSTEM_PASSWORD (never on the command line),
//                   MIRVO_EXIT_BOUND_MS (the exit's bound, as the program sets it;
//                   none when unset)
//
// Commands, one a line on standard input:
//   select VIEW CONTACT   shows a mailbox (1 outbox, 2 inbox, 3 sent box) for a
//                         contact (its index; negative: all)
//   tree                  one "node <text>" line per tree node, roots first
//   rows                  one "row <cell>\t<cell>..." line per task row, top first
//   picture PATH          saves a picture of the window
//   quit                  shuts the window down (end of input does the same)
//   delete-dbs            "删除当天文件任务库": the threads stop, the day's databases
//                         are set aside
//   hang-log COMMAND      the system log's file becomes a FIFO no one reads (a
//                         hung disk: every write waits for good), then COMMAND runs
// Events, one a line on standard output: started, logged-on, logged-off, and
// "end" after each command's answer; stopped at the end.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/Prompter.h"
#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "frame/MainFrame.h"
#include "support/LoginAnswer.h"
#include "support/PlantedFifo.h"
#include "tasks/TaskListModel.h"

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

class StationPrompter : public ui::Prompter {
public:
    explicit StationPrompter(std::string password) : m_password(std::move(password)) { ui::SetPrompter(this); }
    ~StationPrompter() override { ui::SetPrompter(nullptr); }

    int ShowBox(QWidget*, const ui::Box& box) override {
        return box.buttons == ui::BoxButtons::YesNo ? ui::kAnswerYes : ui::kAnswerOk;
    }
    int RunDialog(QDialog* dialog) override { return uitest::AnswerLoginDialog(dialog, 0, "", m_password); }
    void OpenWithDesktop(const QString&, std::function<void()>) override {}

private:
    std::string m_password;
};

class Station {
public:
    Station() {
        m_frame.Create();
        m_frame.resize(1100, 700);
        m_frame.show();
    }

    void Command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "select") {
            int view = -1, contact = -1;
            in >> view >> contact;
            m_frame.SelectMailbox(view, contact);
        } else if (verb == "tree") {
            QTreeWidget* tree = m_frame.NavBar()->Tree();
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* root = tree->topLevelItem(i);
                Say("node " + root->text(0).toStdString());
                for (int c = 0; c < root->childCount(); ++c) Say("node " + root->child(c)->text(0).toStdString());
            }
        } else if (verb == "rows") {
            CTaskListModel* model = m_frame.View()->Model();
            for (int row = 0; row < model->rowCount(); ++row) {
                std::string text = "row ";
                for (int column = 0; column < CTaskListModel::kColumnCount; ++column)
                    text += (column ? "\t" : "") + model->CellText(row, column).toStdString();
                Say(text);
            }
        } else if (verb == "picture") {
            std::string path;
            std::getline(in >> std::ws, path);
            QApplication::processEvents();
            if (!m_frame.grab().save(QString::fromStdString(path))) Say("error picture");
        } else if (verb == "quit") {
            Quit();
            return;
        } else if (verb == "delete-dbs") {
            m_frame.OnDeleteTodayTaskDbs();
        } else if (verb == "hang-log") {
            HangLog();
            std::string rest;
            std::getline(in >> std::ws, rest);
            Command(rest);
            return;
        } else {
            Say("error unknown command " + verb);
        }
        Say("end");
    }

    // The exit question is answered OK by the prompter, then the shutdown runs.
    void Quit() {
        if (m_stopped) return;
        m_stopped = true;
        m_frame.close();
        Say("stopped");
        QApplication::quit();
    }

    // The FIFO stays for the rest of the process. Should nothing end the process
    // while the log hangs, it is given a reader after half a minute, and the
    // process goes on. A thread that logs between the file's removal and the
    // FIFO's making makes the file again: the FIFO is then tried again.
    void HangLog() {
        const std::string path = g_mainLog.Path();
        for (int tries = 0; tries < 100 && !(m_hungLog && m_hungLog->Made()); ++tries) {
            m_hungLog.reset();
            unlink(path.c_str());
            m_hungLog = std::make_unique<testing_support::PlantedFifo>(path, 30000);
        }
        if (!m_hungLog->Made()) Say("error fifo " + path);
    }

    void WatchLogon() {
        const bool now = g_context.m_loggedOn.Get() != 0;
        if (now == m_loggedOn) return;
        m_loggedOn = now;
        Say(now ? "logged-on" : "logged-off");
    }

private:
    CMainFrame m_frame;
    std::unique_ptr<testing_support::PlantedFifo> m_hungLog;
    bool m_loggedOn = false;
    bool m_stopped = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QStringLiteral("mirvo"));
    const char* password = getenv("MIRVO_SYSTEM_PASSWORD");
    StationPrompter prompter(password ? password : "");
    if (const char* bound = getenv("MIRVO_EXIT_BOUND_MS")) CMainFrame::BoundExit(static_cast<uint32_t>(atoi(bound)));
    Station station;
    Say("started");

    QTimer logon;
    QObject::connect(&logon, &QTimer::timeout, [&] { station.WatchLogon(); });
    logon.start(50);
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            station.Quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty()) station.Command(line);
        }
    });
    return QApplication::exec();
}
