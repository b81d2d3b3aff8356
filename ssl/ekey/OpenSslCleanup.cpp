/*
 * Releases the token modules, unloads OpenSSL's configuration modules and clears its errors.
 */
#include "ssl/ekey/OpenSslCleanup.h"

#include <openssl/conf.h>
#include <openssl/err.h>

#include "ssl/ekey/pkcs11_wrapper.h"

void CleanupOpenSsl() {
    pkcs11::ReleaseModules();
    CONF_modules_unload(1);
    ERR_clear_error();
}
