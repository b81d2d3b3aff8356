#pragma once
// A bound on how long the program may take to end once the user has asked it to.
// What must outlive the program is on disk before the exit begins (the day task
// databases, the statuses owed to the hub), so a thread held by a dead link or a
// hung disk may not keep the process alive: after the bound the process ends.
#include <cstdint>
#include <functional>

namespace platform {

// From now on, the process ends with status 0 after ms milliseconds unless it has
// ended before; last runs first, on the watchdog's thread (a log line). Once.
void ArmExitWatchdog(uint32_t ms, std::function<void()> last);

}  // namespace platform
