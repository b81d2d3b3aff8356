#pragma once
// What the link's start and end do to the tasks and the file queues, run on the
// command thread for the window: each may wait for the receive queue's file
// writer (a transfer's pieces in flight, its buffered bytes written out).
class CTransferContext;

// Before a connect: the file queues are emptied and interrupted transfers go back
// to waiting (TaskArray::ResetTaskStates), then the window is asked to recount
// and refill its list (UM_REFRESH_LIST).
void ResetTasksBeforeConnect(CTransferContext& engine);

// The station is no longer registered: each receive transfer in flight goes back
// to waiting, from the stamp read, and then leaves the receive queue writing what
// it holds, so the next request continues from there.
void ReturnReceivesAtLinkEnd(CTransferContext& engine);

// The user's disconnect: every transfer leaves its queue, a receive's buffered
// bytes written first.
void ClearFileQueues(CTransferContext& engine);
