#pragma once
// Receive tasks whose transfer was dropped because a block came out of place.
// Blocks the hub had already sent for that transfer keep coming for a while; a
// new request made among them would meet them in its fresh entry, find them out
// of place again and be dropped in turn, a request a second for as long as the
// hub feeds. So such a task is asked again only once its blocks have stopped
// arriving for a short while. The data thread holds tasks, the message thread
// asks; the table locks itself.
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "engine/tasks/FileTask.h"

class RecvHold {
public:
    // Quiet seconds after the last block of a dropped transfer.
    static constexpr time_t kQuietSeconds = 2;

    // The task is not to be asked again before now + kQuietSeconds.
    void Hold(const FileTask& task, time_t now);
    // True while the task is held; a hold that has run out is forgotten.
    bool Held(const FileTask& task, time_t now);

private:
    std::mutex m_lock;
    std::map<std::string, time_t> m_until;   // by the task's 473 bytes
};
