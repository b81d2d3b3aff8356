// The engine's global objects, defined in one place so that they are built in this
// order and destroyed in the reverse order.
#include "engine/Logger.h"
#include "engine/TransferContext.h"

CLogger g_mainLog;
CLogger g_fileLog;
CTransferContext g_context;
