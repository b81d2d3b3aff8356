/*
 * Supplies a wrapping 32-bit millisecond count from the steady clock. Once a test drives it, the
 * count is instead a stored value that only Drive and Advance change, and SleepTicks advances it
 * rather than sleeping.
 */
#include "platform/TickCount.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {
std::atomic<bool> g_driven{false};
std::atomic<uint32_t> g_drivenValue{0};
}  // namespace

TestSeam<uint32_t> g_drivenSleepSeam;

uint32_t GetTickCount() {
    if (g_driven.load(std::memory_order_acquire)) return g_drivenValue.load(std::memory_order_acquire);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<uint32_t>(ms);   // wraps modulo 2^32 like the Windows count
}

void DriveTickCount(uint32_t value) {
    g_drivenValue.store(value, std::memory_order_release);
    // The value is stored before the flag, so a reader whose acquire load sees the flag set also
    // sees that value.
    g_driven.store(true, std::memory_order_release);
}

// Wraps modulo 2^32, as the real count does.
void AdvanceTickCount(uint32_t ms) { g_drivenValue.fetch_add(ms, std::memory_order_acq_rel); }

void ReleaseTickCount() { g_driven.store(false, std::memory_order_release); }

bool IsTickCountDriven() { return g_driven.load(std::memory_order_acquire); }

void SleepTicks(uint32_t ms) {
    if (IsTickCountDriven()) {
        AdvanceTickCount(ms);
        g_drivenSleepSeam.Call(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
