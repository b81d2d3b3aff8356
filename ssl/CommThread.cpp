// The program's hub connection and the thread that runs it.
#include <cassert>

#include "ssl/HubConnection.h"

HubConnection g_sslSocket;

unsigned CommThreadProc(void* connection) {
    assert(connection && "socket");
    if (!connection) return 0;
    static_cast<HubConnection*>(connection)->Run();
    return 0;
}
