#pragma once
// Helpers shared by the compressor and worker tests: a log captured in a temporary
// program folder, sample contents and the bzip2 program as the reference.
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <string>

#include "engine/Logger.h"
#include "support/TestSupport.h"

namespace compress_test {

// A program folder of its own with the system log pointed into it.
class LoggedTest {
public:
    LoggedTest() { g_mainLog.SetFile("compress.log"); }
    std::string LogText() const { return testing_support::ReadFile(g_mainLog.Path()); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

private:
    testing_support::ProgramHome m_home;
};

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Text-like data that compresses well but is not trivially repetitive.
inline std::string TextBytes(size_t n, unsigned seed) {
    static const char* const words[] = {"交易", "data ", "exchange ", "0123 ", "hub\n", "station ", "文件 ", "zz "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

// Runs a shell command line built from our own temporary paths; its exit status.
inline int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace compress_test
