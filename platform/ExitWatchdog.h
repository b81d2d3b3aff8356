#pragma once
// A bound on how long the program may take to end once the user has asked it to,
// and on every stop of its threads. What must outlive the program is on disk
// before the threads are stopped (the day task databases, the statuses owed to the
// hub), so a thread held by a dead link or a hung disk may not keep the process
// alive: at the bound the process ends.
//
// The bound holds whatever the last word does: it is said on a thread of its own
// a little before the bound and is not waited for past it. A last word that needs
// a lock another thread may hold for good (a log write on a hung disk) has to try
// the lock, never wait for it; a word lost is better than an end missed.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// The status of a process ended at its bound: not 0, so a supervisor tells a
// forced end from a clean one; 124, as timeout(1) reports a command it ended.
inline constexpr int kForcedExitStatus = 124;

// From now on, the process ends with kForcedExitStatus within ms milliseconds
// unless it has ended before; last is said first. For the exit: never disarmed.
// Once; a second call does nothing.
void ArmExitWatchdog(uint32_t ms, std::function<void()> last);

// The same bound on a stretch of work the program goes on after (the threads
// stopped before the day's databases are set aside): disarmed when it goes out of
// scope. ms 0: no bound.
class ExitWatchdog {
public:
    ExitWatchdog(uint32_t ms, std::function<void()> last);
    ~ExitWatchdog();
    ExitWatchdog(const ExitWatchdog&) = delete;
    ExitWatchdog& operator=(const ExitWatchdog&) = delete;

    struct State;

private:
    std::unique_ptr<State> m_state;
    std::thread m_watch;
};

}  // namespace platform
