// One harness station as a program, for tests that need a second station beside
// the one in their own process (the engine's objects are the process's globals).
//
//   harness_station --program-dir DIR [--user-id ID] [--hub HOST:PORT]... [--ca FILE]
//
// The system password comes from the environment (MIRVO_SYSTEM_PASSWORD), never
// from the command line, which other users of the machine can read. Commands, one
// a line on standard input: connect, disconnect, state, quit (end of input is quit).
// Events, one a line on standard output: started, error <reason>, link-result <0|1>,
// link-closed, logged-on, logged-off, state <LinkState>, stopped.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "engine/WindowMessages.h"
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

bool ParseArgs(int argc, char** argv, harness::StationOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--program-dir") options.programDir = value;
        else if (arg == "--user-id") options.userId = value;
        else if (arg == "--ca") options.caFile = value;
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
        else Say("error unknown command " + command);
    }
    station.Stop();
    Say("stopped");
    return 0;
}
