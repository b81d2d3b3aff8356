#pragma once
// scripts/demo-station for the tests: the demo station prepared in a folder and
// its hub started as scripts/run does, and the hub stopped again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace run_test {

constexpr const char* kDemoPassword = "mirvo-demo";   // the README gives it

// Runs a program with its arguments, each passed as it is (no shell), and waits
// for it; its exit code, -1 when it could not run or was killed. With an output
// file, what it prints (standard output and error) goes there.
inline int RunProgram(const std::vector<std::string>& args, const std::string& output = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The station in root/prog, root/cfg and root/mail; the hub's id in root/hub.pid.
inline int PrepareDemo(const std::string& root) {
    return RunProgram({"bash", DEMO_STATION_SCRIPT, root, TESTHUB_SERVER_PATH});
}
inline int StopDemoHub(const std::string& root) { return RunProgram({"bash", DEMO_STATION_SCRIPT, "--stop", root}); }

}  // namespace run_test
