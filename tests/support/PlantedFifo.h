#pragma once
// A FIFO planted where the program looks for a file, with nothing at either end.
// Code that opens it the blocking way waits for the other end for good; should
// that happen, the FIFO is given its other end after timeoutMs, so the test goes
// on to fail on what it checks rather than hang. Code that never opens the FIFO,
// or opens it without waiting, never meets that fallback.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class PlantedFifo {
public:
    explicit PlantedFifo(std::string path, int timeoutMs = 60000);
    ~PlantedFifo();
    PlantedFifo(const PlantedFifo&) = delete;
    PlantedFifo& operator=(const PlantedFifo&) = delete;

    bool Made() const { return m_made; }

private:
    void Watch(int timeoutMs);

    const std::string m_path;
    bool m_made = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    int m_readEnd = -1;
    std::thread m_watcher;
};

}  // namespace testing_support
