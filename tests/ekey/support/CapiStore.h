#pragma once
// A CryptoAPI "MY" store of the test's own (MIRVO_CAPI_STORE) in a temporary folder.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "support/TestSupport.h"

namespace ekey_test {

class CapiStore {
public:
    CapiStore();
    ~CapiStore();
    CapiStore(const CapiStore&) = delete;
    CapiStore& operator=(const CapiStore&) = delete;

    // An entry: the certificate, and when key is given the key (file mode keyMode)
    // held by the CSP named csp.
    void Add(const std::string& name, X509* cert, EVP_PKEY* key, const std::string& csp, int keyMode = 0600);
    const std::string& Folder() const { return m_dir.Path(); }

private:
    testing_support::TempDir m_dir;
    testing_support::ScopedEnv m_env;   // MIRVO_CAPI_STORE names m_dir
};

}  // namespace ekey_test
