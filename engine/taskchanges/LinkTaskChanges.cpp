#include "engine/taskchanges/LinkTaskChanges.h"

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/WindowMessage.h"

void ClearFileQueues(CTransferContext& engine) {
    engine.m_sendQueue.ClearAll();
    engine.m_recvQueue.ClearAll();
}

namespace {

// A receive whose file came whole: its completion publishes it (or a
// decompression job of it does) and moves it on itself.
bool Finishing(CTransferContext& engine, const FileTask& task) {
    return engine.m_recvCompleting.HandedOver(task) ||
           ((task.Options & kOptionCompressed) && g_compressQueue.HasTask(task));
}

}  // namespace

void ResetTasksBeforeConnect(CTransferContext& engine) {
    ClearFileQueues(engine);
    g_sendTasks.ResetTaskStates();
    g_recvTasks.ResetTaskStates([&engine](const FileTask& task) { return Finishing(engine, task); });
    platform::PostMessageTo(nullptr, UM_REFRESH_LIST);
}

void ReturnReceivesAtLinkEnd(CTransferContext& engine) {
    const int size = g_recvTasks.GetSize();
    for (int i = 0; i < size; ++i) {
        FileTaskRecord record;
        TaskStamp seen;
        if (g_recvTasks.GetAt(i, record, &seen) != 0 || record.State != TaskTransferring) continue;
        if (Finishing(engine, record.FileTask)) continue;
        // The database tells the window of the change itself (UM_TASK_CHANGED).
        TaskStamp moved;
        if (g_recvTasks.SetTaskStateFrom(seen, TaskWaiting, &moved) == 0)
            engine.m_recvQueue.Withdraw(record.FileTask, moved);
    }
}
