#include "support/CapiStore.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/TestPki.h"

namespace ekey_test {

CapiStore::CapiStore() {
    if (const char* old = getenv("MIRVO_CAPI_STORE")) m_saved = old, m_had = true;
    setenv("MIRVO_CAPI_STORE", m_dir.Path().c_str(), 1);
}

CapiStore::~CapiStore() {
    if (m_had) setenv("MIRVO_CAPI_STORE", m_saved.c_str(), 1);
    else unsetenv("MIRVO_CAPI_STORE");
}

void CapiStore::Add(const std::string& name, X509* cert, EVP_PKEY* key, const std::string& csp, int keyMode) {
    testing_support::WriteFile(m_dir / (name + ".cer"), ToDer(cert));
    if (!key) return;
    const std::string keyPath = m_dir / (name + ".key");
    testing_support::WriteFile(keyPath, KeyToPkcs8Pem(key));
    chmod(keyPath.c_str(), static_cast<mode_t>(keyMode));
    testing_support::WriteFile(m_dir / (name + ".csp"), csp + "\n");
}

}  // namespace ekey_test
