#pragma once
// The receive request's test hook: called on the requesting thread once the
// request has claimed its task (state 2, under the receive word lock) and before
// its queue entry is open to blocks, so a test can make a block, a clear of the
// queues or another thread's step meet the request at that very moment. An empty
// function removes it.
#include <functional>

#include "engine/daytasks/FileTask.h"

using RequestClaimedHook = std::function<void(const FileTask&)>;
void OnRequestClaimed(RequestClaimedHook hook);
