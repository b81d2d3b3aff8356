#pragma once
// The secure link's share of the program's shutdown.
//
// OpenSSL 3 cleans itself up at exit, before static destructors run: an SSL
// context, key or certificate still held by a static object then would be freed
// into a library that is gone. So everything the link and the login hold is given
// back here, explicitly, by the main window's shutdown (and the test harness's)
// once the comm thread has returned.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "ssl/ekey/ClientSslCtx.h"
#include "ssl/ekey/KeyProvider.h"
#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/RefCounted.h"

class HubConnection;

// What a login keeps for reconnects: the SSL context it built and, with a token
// certificate, the certificate, its key and the provider they came from.
struct LoginKeys {
    SslCtxPtr sslCtx;
    RefPtr<KeyProvider> keyProvider;
    OpenSSL_Ptr<X509> cert;
    OpenSSL_Ptr<EVP_PKEY> key;

    // Gives back the context first, then the key and certificate, then the
    // provider they came from.
    void Release();
};

// Unregisters the link from the engine, frees its connection and SSL context,
// releases the login's keys, wipes the system password and runs the key code's
// clean-up. Only after the link's worker has returned from Run.
void ShutdownSecureLink(HubConnection& link, LoginKeys& keys);
