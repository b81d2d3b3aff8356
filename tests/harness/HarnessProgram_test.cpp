// Two stations on one hub: the harness station of this process and a second one
// run as the program harness_station, driven through its standard input and
// output. This is how tests that need two stations run them, since the engine's
// objects are the process's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "harness/HarnessStation.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

constexpr int kWait = 20000;

// The program with pipes to its standard input and output.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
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
    ~Program() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    bool Running() const { return m_pid > 0; }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads lines until one equals want; false at the end of output or on time-out.
    bool WaitForLine(const std::string& want, int timeoutMs = kWait) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t newline;
            while ((newline = m_buffer.find('\n')) != std::string::npos) {
                const std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                lines.push_back(line);
                if (line == want) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p {m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> lines;

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

}  // namespace

TEST(HarnessProgramTest, ASecondStationInItsOwnProcessLogsOnBesideThisOne) {
    testing_support::TempDir root;
    testhub::TestCa ca;
    const testhub::Credential hubCert = ca.Issue("127.0.0.1", true);
    testhub::HubOptions hubOptions;
    hubOptions.server = &hubCert;
    testhub::TestHub hub(hubOptions);
    testhub::HubControl::Options controlOptions;
    controlOptions.password = "sys-pass";
    testhub::HubControl control(hub, controlOptions);
    struct StopFirst {
        testhub::TestHub& hub;
        ~StopFirst() { hub.Stop(); }   // the sessions end before their handlers go
    } stopFirst{hub};
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);

    const std::string mine = root / "a/prog", theirs = root / "b/prog";
    for (const auto& dir : {mine, theirs}) {
        ASSERT_TRUE(platform::CreateDirectories(dir));
        ASSERT_TRUE(ca.WriteCert(dir + "/ca.cer"));
    }

    Program other({HARNESS_STATION_PATH, "--program-dir", theirs, "--user-id", "B2", "--hub",
                   "127.0.0.1:" + std::to_string(port)},
                  {"MIRVO_SYSTEM_PASSWORD=sys-pass"});
    ASSERT_TRUE(other.Running());
    ASSERT_TRUE(other.WaitForLine("started"));

    harness::StationOptions options;
    options.programDir = mine;
    options.userId = "A1";
    options.systemPassword = "sys-pass";
    options.hubs.push_back({"127.0.0.1", port});
    harness::Station station(options);
    ASSERT_TRUE(station.Start()) << station.Error();
    harness::Station second(options);
    EXPECT_FALSE(second.Start()) << "one station a process";

    station.Connect();
    other.Send("connect");
    ASSERT_TRUE(station.WaitLoggedOn(kWait));
    ASSERT_TRUE(other.WaitForLine("logged-on"));
    other.Send("state");
    ASSERT_TRUE(other.WaitForLine("state 1"));
    EXPECT_TRUE(std::find(other.lines.begin(), other.lines.end(), "link-result 1") != other.lines.end());

    std::vector<std::string> ids;
    for (const auto& c : control.Connects()) ids.push_back(c.userId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_TRUE(platform::PathExists(root / "b/log")) << "the program's logs beside its own folder";

    other.Send("quit");
    EXPECT_TRUE(other.WaitForLine("stopped"));
    EXPECT_EQ(other.Wait(), 0);
    station.Stop();
}
