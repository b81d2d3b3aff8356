// The engine's global objects, defined in one place so that they are built in this
// order and destroyed in the reverse order.
#include "engine/Logger.h"
#include "engine/TaskArray.h"
#include "engine/TransferContext.h"

CLogger g_mainLog;
CLogger g_fileLog;
TaskArray g_sendTasks;   // send tasks of the day
TaskArray g_recvTasks;   // receive tasks of the day
CTransferContext g_context;
