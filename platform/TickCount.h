#pragma once
// A 32-bit millisecond count that wraps after about 49.7 days, as the system's
// tick arithmetic expects. Tests can drive it instead of the clock.
#include <cstdint>

#include "platform/TestSeam.h"

namespace platform {

uint32_t GetTickCount();

// Test hooks: while driven, GetTickCount returns the driven value only.
void DriveTickCount(uint32_t value);
void AdvanceTickCount(uint32_t ms);
void ReleaseTickCount();
bool IsTickCountDriven();

// Pauses the calling thread for ms milliseconds. While the count is driven it
// advances the count by ms instead and returns at once, so code that paces itself
// by the tick count runs without real waits in tests.
void SleepTicks(uint32_t ms);

// Test seam: called with the pause's length by SleepTicks while the count is
// driven, on the pausing thread, once the count has been advanced: it stands for
// whatever the rest of the program does meanwhile.
extern TestSeam<uint32_t> g_drivenSleepSeam;

}  // namespace platform
