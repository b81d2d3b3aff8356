#pragma once
#include "engine/daytasks/FileTask.h"
#include "platform/TestSeam.h"

// Test seam: called with the task on the requesting thread once the receive
// request has claimed it (state 2, under the receive word lock) and before its
// queue entry is open to blocks, so a test can make a block, a clear of the queues
// or another thread's step meet the request at that very moment.
extern platform::TestSeam<const FileTask&> g_requestClaimedSeam;
