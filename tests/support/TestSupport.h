#pragma once
// Shared test helpers: temporary folders, a recording message target, file I/O,
// polling for a condition.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WindowMessage.h"

namespace testing_support {

// How long a test waits for what the program will do: a fallback against a hang
// only, far above anything the program needs on the busiest machine. Every wait
// ends as soon as what it waits for is there, so this time never wins over the
// program's own result; a wait whose expiry is the expected answer (nothing
// happens meanwhile) takes a short time of its own.
constexpr int kResultWaitMs = 120000;

// Sets an environment variable for the object's lifetime; the variable's earlier
// value (or its absence) comes back when the object goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_saved;
    bool m_had = false;
};

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points the program folder (MIRVO_HOME) at <root>/prog for the test's lifetime, so
// "log", "cfg" and "HUB" land in <root>.
class ProgramHome {
public:
    ProgramHome();
    std::string Root() const { return m_dir.Path(); }
    std::string ProgramDir() const { return m_dir.Path() + "/prog"; }
    std::string LogDir() const { return m_dir.Path() + "/log"; }

private:
    TempDir m_dir;
    ScopedEnv m_home;
};

// Records every message posted to it; registers itself as the main window while
// alive when asked to.
class RecordingTarget : public platform::MessageTarget {
public:
    explicit RecordingTarget(bool asMainWindow = false);
    ~RecordingTarget() override;
    void Post(platform::WindowMessage message) override;
    std::vector<platform::WindowMessage> Take();
    size_t Count(uint32_t message);
    // Waits up to timeoutMs for a message of that id; true when seen.
    bool WaitFor(uint32_t message, int timeoutMs);

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<platform::WindowMessage> m_messages;
    bool m_asMain;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::vector<std::string> ReadLines(const std::string& path);
// Whether files in folder can carry marks (extended attributes): the partial
// file of a receive is tied to its task by one where they can.
bool KeepsFileMarks(const std::string& folder);

// A one-way signal between two threads: set once, waited for by any number. A
// wait gives up after timeoutMs (false), so a seam that is never reached fails
// the test instead of hanging it.
class Signal {
public:
    void Set();
    bool Wait(int timeoutMs);

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Polls done every 2 ms until it holds (true) or timeoutMs of real time have
// passed (false). For state other threads change that nothing signals.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kResultWaitMs);

}  // namespace testing_support
