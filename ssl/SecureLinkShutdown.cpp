/*
 * Detaches the link and frees its TLS state, releases the login's keys, wipes the system password,
 * and runs OpenSSL clean-up last.
 */
#include "ssl/SecureLinkShutdown.h"

#include "ssl/HubConnection.h"
#include "ssl/ekey/LoginSecrets.h"
#include "ssl/ekey/OpenSslCleanup.h"

void LoginKeys::Release() {
    sslCtx.reset();
    key.Reset();
    cert.Reset();
    keyProvider.Reset();
}

void ShutdownSecureLink(HubConnection& link, LoginKeys& keys) {
    link.Detach();
    link.ReleaseTls();
    keys.Release();
    WipeSystemPassword();
    CleanupOpenSsl();
}
