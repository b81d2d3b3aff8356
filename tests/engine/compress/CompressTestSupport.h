#pragma once
// Helpers shared by the compressor and worker tests: sample contents and the
// bzip2 program as the reference.
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <string>

namespace compress_test {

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
