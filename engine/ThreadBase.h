#pragma once
// The thread object the engine's worker threads derive from: Run on a thread of
// its own, started once and joined once.
#include <thread>

class ThreadBase {
public:
    virtual ~ThreadBase();
    virtual int Run() = 0;
    // 0 when the thread runs, -1 when it cannot be created.
    int Start();
    // Waits for the thread without limit; 0.
    int Join();
    int ExitCode() const { return m_exitCode; }
    // The thread's id once started (tests hold a seam on that thread).
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    std::thread m_thread;
    int m_exitCode = 0;
};
