#include "engine/filequeue/FileQueueEntry.h"

#include <cstring>

#include "platform/TickCount.h"

FileQueueEntry::FileQueueEntry() : sampleTick(platform::GetTickCount()), activityTick(sampleTick) {
    // An all-zero record, unlike a new task's (which is waiting, send, unstored).
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}
