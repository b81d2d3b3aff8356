#include "support/PlantedFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

PlantedFifo::PlantedFifo(std::string path, int timeoutMs) : m_path(std::move(path)) {
    m_made = ::mkfifo(m_path.c_str(), 0644) == 0;
    if (m_made) m_watcher = std::thread(&PlantedFifo::Watch, this, timeoutMs);
}

PlantedFifo::~PlantedFifo() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_done = true;
    }
    m_changed.notify_all();
    if (m_watcher.joinable()) m_watcher.join();
    if (m_readEnd >= 0) ::close(m_readEnd);
}

void PlantedFifo::Watch(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; })) return;
    // A read end lets a waiting writer go, and stays open so its writes do not
    // fail; a write end opened and closed lets a waiting reader go, to an end of
    // file. The FIFO may have been removed by now.
    m_readEnd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writeEnd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writeEnd >= 0) ::close(writeEnd);
}

}  // namespace testing_support
