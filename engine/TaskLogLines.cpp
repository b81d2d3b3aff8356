// The two lines the engine writes about a task: its fields when a packet names a
// task the station does not know, and the line of the log of successful transfers.
// Neither is written for a task exchanged with the hub itself.
#include "engine/Logger.h"
#include "engine/TransferContext.h"

void CTransferContext::LogFileTask(const FileTask& task) {
    if (DestIsHub(task)) return;
    LOG_MAIN(1, "文件任务内容,DestID[%s],SubDir[%s],Length[%d],time[%d],type[%s],Flag[%d],SrcFilePath[%s],SrcId[%s]",
             task.GetDestId().c_str(), task.GetSubDir().c_str(), static_cast<int>(task.Length), task.time,
             task.GetType().c_str(), static_cast<int>(static_cast<int8_t>(task.Flag)), task.GetSrcFilePath().c_str(),
             task.GetSrcId().c_str());
}

int CTransferContext::LogTransferSuccess(const FileTaskRecord& record) {
    const FileTask& task = record.FileTask;
    if (DestIsHub(task)) return 0;
    if (record.Direction == TaskDirRecv)
        g_fileLog.Log(nullptr, 1, "接收文件[%s],发送人[%s]成功", record.GetLocalPath().c_str(), task.GetSrcId().c_str());
    else
        g_fileLog.Log(nullptr, 1, "发送文件[%s],接收人[%s]成功", task.GetSrcFilePath().c_str(), task.GetDestId().c_str());
    return 0;
}
