// The engine's global objects, defined in one place so that they are built in this
// order and destroyed in the reverse order.
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/compress/CompressQueue.h"
#include "engine/daytasks/TaskArray.h"

namespace {
// The engine's day task databases lie in its program folder (which a station may
// set apart from the executable's).
std::string EngineProgramDir() { return g_context.Layout().ProgramDir(); }
}  // namespace

CLogger g_mainLog;
CLogger g_fileLog;
TaskArray g_sendTasks(&EngineProgramDir);   // send tasks of the day
TaskArray g_recvTasks(&EngineProgramDir);   // receive tasks of the day
CTransferContext g_context;
CCompressQueue g_compressQueue;

namespace {
// Compression workers still running at exit report into the queue and the task
// databases: they are stopped and waited for before the queue is destroyed.
struct CompressWorkersAtExit {
    ~CompressWorkersAtExit() { g_context.ShutdownCompressWorkers(); }
} s_compressWorkersAtExit;
}  // namespace
