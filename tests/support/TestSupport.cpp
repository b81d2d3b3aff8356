/*
 * Test helpers that undo their effects on destruction: a temporary folder, a scoped environment
 * variable, and a program home built on both. Also a message target that records what is posted
 * and wakes waiters, a one-shot signal, a polling wait, whole-file reads and writes, and a probe
 * for extended-attribute support.
 */
#include "support/TestSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/FileMarks.h"
#include "platform/FileSystem.h"

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvo-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, which is why a writable buffer is passed; on failure
    // it throws, so no TempDir exists without its folder.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders removable again before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner rights lets remove_all empty folders a test made read-only; every error
        // lands in ec and is ignored.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) {
        m_saved = old;
        m_had = true;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had) setenv(m_name, m_saved.c_str(), 1);
    else unsetenv(m_name);
}

// m_dir is declared before m_home, so the folder exists by the time ProgramDir() is evaluated
// here.
ProgramHome::ProgramHome() : m_home("MIRVO_HOME", ProgramDir()) {
    std::filesystem::create_directories(ProgramDir());
}

RecordingTarget::RecordingTarget(bool asMainWindow) : m_asMain(asMainWindow) {
    if (m_asMain) platform::SetMainWnd(this);
}

RecordingTarget::~RecordingTarget() {
    // Clears the main window only while it is still this target, so a later registration is not
    // undone.
    if (m_asMain && platform::GetMainWnd() == this) platform::SetMainWnd(nullptr);
}

void RecordingTarget::Post(platform::WindowMessage message) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.push_back(std::move(message));
    m_cv.notify_all();
}

std::vector<platform::WindowMessage> RecordingTarget::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::move(m_messages);
}

size_t RecordingTarget::Count(uint32_t message) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const auto& m : m_messages) n += m.message == message;
    return n;
}

bool RecordingTarget::WaitFor(uint32_t message, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is checked before sleeping, so a message posted earlier returns true at once;
    // Post's notify re-checks it.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& m : m_messages)
            if (m.message == message) return true;
        return false;
    });
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void Signal::Set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_cv.notify_all();
}

bool Signal::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    // A Wait after Set returns true without waiting, since m_set never goes back to false.
    return m_cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // Past the deadline it returns false without checking done again; with timeoutMs 0 it
        // succeeds only if done holds at the first call.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool KeepsFileMarks(const std::string& folder) {
    const std::string probe = folder + "/.mark-probe";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    const bool kept = platform::SetFileMark(f, "probe", "1");
    std::fclose(f);
    // The probe is removed whether or not the mark was kept.
    platform::DeleteFileAt(probe);
    return kept;
}

}  // namespace testing_support
