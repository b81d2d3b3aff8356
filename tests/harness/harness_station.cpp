// One harness station as a program, for tests that need a second station beside
// the one in their own process (the engine's objects are the process's globals).
//
//   harness_station --program-dir DIR [--user-id ID] [--hub HOST:PORT]... [--ca FILE]
//                   [--stop-in-piece-write yes]
//
// The system password comes from the environment (MIRVO_SYSTEM_PASSWORD), never
// from the command line, which other users of the machine can read. With
// --stop-in-piece-write the first piece of a received file that reaches its file
// stops the writing thread before the file's time is set, after the event
// in-piece-write <offset> <length>: the station is then inside a piece write for
// as long as the test needs, to be killed right there.
// Commands, one a line on standard input: connect, disconnect, state, quit (end of
// input is quit); recv-task NAME (the receive task whose local path ends in NAME),
// restart-recv NAME (what the inbox's restart does for a failed or stopped task:
// the hub is asked with status 1 to offer the file again), stop-recv NAME (what the
// inbox's stop does: the task stopped, the hub told 18, the transfer out of the
// receive queue), log-count TEXT (lines of today's system log holding TEXT).
// Events, one a line on standard output: started, error <reason>, link-result <0|1>,
// link-closed, logged-on, logged-off, state <LinkState>, stopped, recv-task <state>
// <status code> (or recv-task none), restart-recv <sent|failed|none>, stop-recv
// <sent|failed|none>, log-count <n>, in-piece-write <offset> <length>.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/filequeue/FileWriter.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "engine/wire/FileTaskPackets.h"
#include "harness/HarnessStation.h"
#include "platform/CoreDumps.h"

namespace {

std::mutex g_outLock;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_outLock);
    std::cout << line << std::endl;
}

bool ParseHub(const std::string& text, harness::HubEndpoint& hub) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (port < 1 || port > 65535) return false;
    hub.host = text.substr(0, colon);
    hub.port = static_cast<uint16_t>(port);
    return true;
}

bool g_stopInPieceWrite = false;

bool ParseArgs(int argc, char** argv, harness::StationOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--program-dir") options.programDir = value;
        else if (arg == "--user-id") options.userId = value;
        else if (arg == "--ca") options.caFile = value;
        else if (arg == "--stop-in-piece-write") g_stopInPieceWrite = value == "yes";
        else if (arg == "--hub") {
            harness::HubEndpoint hub;
            if (!ParseHub(value, hub)) return false;
            options.hubs.push_back(hub);
        } else return false;
    }
    return !options.programDir.empty();
}

// Reads one line of standard input if one is complete within timeoutMs. False at
// the end of input.
bool ReadCommand(std::string& pending, std::string& line, int timeoutMs) {
    line.clear();
    for (;;) {
        const size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        pollfd in {STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) <= 0) return true;   // nothing yet
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        timeoutMs = 0;
    }
}

// The first piece written stops its thread for good: the test kills the station.
void StopInPieceWrite() {
    g_pieceWrittenSeam.Set([](const FilePiece& piece) {
        Say("in-piece-write " + std::to_string(piece.offset) + " " + std::to_string(piece.length));
        for (;;) pause();
    });
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return !tail.empty() && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool FindRecvTask(const std::string& name, FileTaskRecord& task, TaskStamp* stamp = nullptr) {
    for (int i = 0; i < g_recvTasks.GetSize(); ++i)
        if (g_recvTasks.GetAt(i, task, stamp) == 0 && EndsWith(task.GetLocalPath(), name)) return true;
    return false;
}

// The inbox's own commands on the task received under that name: "sent" once the
// command has changed the task and put its word for the hub, "none" when it did not.
std::string InboxCommand(const std::string& name, bool restart) {
    FileTaskRecord task;
    if (!FindRecvTask(name, task)) return "none";
    auto command = std::make_shared<UserTaskCommands>(MailboxInbox, std::vector<int>{task.FileIndex},
                                                      [](int) { return ""; });
    if (restart) command->Restart();
    else command->Stop();
    // The command owed the hub a word: the task's serial moved on (its state may
    // have moved on again since, and the word be settled already).
    FileTaskRecord now;
    if (g_recvTasks.GetTask(task.FileIndex, now) != 0) return "none";
    return now.OwedSerial != task.OwedSerial ? "sent" : "none";
}

// A command with an argument: the word before the first space, and the rest.
void SplitCommand(const std::string& line, std::string& word, std::string& rest) {
    const size_t space = line.find(' ');
    word = line.substr(0, space);
    rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

void RunTaskCommand(harness::Station& station, const std::string& word, const std::string& rest) {
    FileTaskRecord task;
    if (word == "recv-task") {
        Say(FindRecvTask(rest, task) ? "recv-task " + std::to_string(task.State) + " " + std::to_string(task.StatusCode)
                                     : "recv-task none");
    } else if (word == "restart-recv") {
        if (!FindRecvTask(rest, task) || (task.State != TaskError && task.State != TaskStopped)) Say("restart-recv none");
        else Say("restart-recv " + InboxCommand(rest, true));
    } else if (word == "stop-recv") {
        Say("stop-recv " + InboxCommand(rest, false));
    } else if (word == "log-count") {
        Say("log-count " + std::to_string(station.CountLog(rest)));
    } else {
        Say("error unknown command " + word);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // As the station program does: no core file may carry the password it keeps.
    if (int error = platform::DisableCoreDumps()) std::fprintf(stderr, "core dumps stay on: %s\n", std::strerror(error));
    harness::StationOptions options;
    if (!ParseArgs(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --program-dir DIR [--user-id ID] [--hub HOST:PORT]... [--ca FILE]\n", argv[0]);
        return 2;
    }
    if (const char* password = std::getenv("MIRVO_SYSTEM_PASSWORD")) options.systemPassword = password;

    if (g_stopInPieceWrite) StopInPieceWrite();
    harness::Station station(options);
    if (!station.Start()) {
        Say("error " + station.Error());
        return 1;
    }
    station.Window().SetObserver([](const platform::WindowMessage& m) {
        if (m.message == UM_LINK_RESULT) Say("link-result " + std::to_string(m.wParam));
        else if (m.message == UM_LINK_CLOSED) Say("link-closed");
    });
    Say("started");

    bool loggedOn = false;
    std::string pending, command;
    while (ReadCommand(pending, command, 20)) {
        if (station.LoggedOn() != loggedOn) {
            loggedOn = !loggedOn;
            Say(loggedOn ? "logged-on" : "logged-off");
        }
        if (command.empty()) continue;
        if (command == "quit") break;
        if (command == "connect") station.Connect();
        else if (command == "disconnect") station.Disconnect();
        else if (command == "state") Say("state " + std::to_string(station.LinkState()));
        else {
            std::string word, rest;
            SplitCommand(command, word, rest);
            RunTaskCommand(station, word, rest);
        }
    }
    station.Stop();
    Say("stopped");
    return 0;
}
