#pragma once
// A second station in a process of its own: the program harness_station with pipes
// to its standard input (commands) and output (events, one a line), and the
// configuration files a station reads, written for a test. Started with posix_spawn,
// not QProcess::start: ThreadSanitizer cannot follow the vfork-like clone QProcess
// starts a program with from a multi-threaded test, and ends the test at its next
// thread.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

extern char** environ;

namespace harness_test {

class StationProgram {
public:
    StationProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~StationProgram() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    StationProgram(const StationProgram&) = delete;
    StationProgram& operator=(const StationProgram&) = delete;

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Reads lines until one equals want; false at the end of output or on time-out.
    bool WaitForLine(const std::string& want, int timeoutMs = testing_support::kResultWaitMs) {
        return ReadUntil(&want, timeoutMs) == ReadEnd::Found;
    }
    // Reads lines until the program closes its output (it ends); false on time-out.
    bool WaitForEnd(int timeoutMs = testing_support::kResultWaitMs) { return ReadUntil(nullptr, timeoutMs) == ReadEnd::EndOfOutput; }
    // Sends a command and reads lines until one starts with word and a space: the
    // rest of that line, or empty at the end of output or on time-out.
    std::string Ask(const std::string& command, const std::string& word, int timeoutMs = testing_support::kResultWaitMs) {
        return Send(command) ? WaitForEvent(word, timeoutMs) : "";
    }
    // Reads lines until one starts with word and a space: the rest of that line, or
    // empty at the end of output or on time-out.
    std::string WaitForEvent(const std::string& word, int timeoutMs = testing_support::kResultWaitMs) {
        const std::string prefix = word + " ";
        if (ReadUntil(&prefix, timeoutMs, true) != ReadEnd::Found) return "";
        return lines.back().substr(prefix.size());
    }
    // The program's peak resident memory so far, in KiB (VmHWM). The rusage of a
    // spawned program is no measure of it: its maximum carries the spawning
    // process's resident size over the exec.
    long PeakResidentKb() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
    }
    // Asks the program to stop and reaps it; its exit code (-1: killed) and what it
    // used (CPU time, peak memory) in usage.
    int Quit(rusage* usage = nullptr, int timeoutMs = testing_support::kResultWaitMs) {
        Send("quit");
        WaitForLine("stopped", timeoutMs);
        return Wait(usage);
    }
    // Reaps the program; its exit code (-1: killed) and what it used in usage.
    int Wait(rusage* usage = nullptr) {
        int status = 0;
        rusage ru {};
        wait4(m_pid, &status, 0, &ru);
        m_reaped = true;
        if (usage) *usage = ru;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> lines;

private:
    enum class ReadEnd { Found, EndOfOutput, TimedOut };
    // Reads lines into `lines` until one equals *want (or starts with it, with
    // prefix), the end of output or the time-out.
    ReadEnd ReadUntil(const std::string* want, int timeoutMs, bool prefix = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t newline;
            while ((newline = m_buffer.find('\n')) != std::string::npos) {
                const std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                lines.push_back(line);
                if (want && (prefix ? line.rfind(*want, 0) == 0 : line == *want)) return ReadEnd::Found;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return ReadEnd::TimedOut;
            pollfd p {m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return ReadEnd::EndOfOutput;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

// The three configuration files of a station whose program folder is programDir
// (they lie in its sibling "cfg"): its id and contacts, each contact's folders,
// and business types with their folders and linked contacts.
struct ContactConfig {
    std::string id;
    std::string sendPath;
    std::string recvPath;
    int compress = 0;
    int scanFreq = 1;   // minutes between scans of sendPath; 0: every pass of the scan
};
struct BusinessTypeConfig {
    std::string name;
    std::string sendPath;
    std::string recvPath;
    std::string linkUsers;   // comma-separated station ids
    int compress = 0;
};

inline void WriteStationConfig(const std::string& programDir, const std::string& userId,
                               const std::vector<ContactConfig>& contacts,
                               const std::vector<BusinessTypeConfig>& types = {}) {
    const std::string cfg = programDir.substr(0, programDir.rfind('/')) + "/cfg";
    platform::CreateDirectories(cfg);
    std::string ids, names;
    std::string detail, advn;
    for (const auto& c : contacts) {
        ids += (ids.empty() ? "" : ",") + c.id;
        detail += "[" + c.id + "]\nUserName=" + c.id + "\nSendPath=" + c.sendPath + "\nRecvPath=" + c.recvPath +
                  "\nSendScanFreq=" + std::to_string(c.scanFreq) + "\nCompress=" + std::to_string(c.compress) + "\nEndTime=2359\n";
    }
    for (const auto& t : types) {
        names += (names.empty() ? "" : ",") + t.name;
        advn += "[" + t.name + "]\nSendPath=" + t.sendPath + "\nRecvPath=" + t.recvPath + "\nLinkUsers=" +
                t.linkUsers + "\nSendScanFreq=1\nCompress=" + std::to_string(t.compress) + "\nEndTime=2359\n";
    }
    testing_support::WriteFile(cfg + "/config.ini", "[CONFIG]\nUSERID=" + userId + "\nLinkUsers=" + ids +
                                                         "\nAdvnTypes=" + names + "\n");
    testing_support::WriteFile(cfg + "/detail.ini", detail);
    testing_support::WriteFile(cfg + "/advn.ini", advn);
}

}  // namespace harness_test
