#include "platform/ExitWatchdog.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

void ArmExitWatchdog(uint32_t ms, std::function<void()> last) {
    static std::atomic<bool> armed{false};
    if (armed.exchange(true)) return;
    std::thread([ms, last = std::move(last)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (last) last();
        ::_exit(0);
    }).detach();
}

}  // namespace platform
