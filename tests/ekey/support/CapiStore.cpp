/*
 * Writes a test certificate store into a temporary folder that MIRVO_CAPI_STORE names while the
 * object lives: name.cer holds the DER certificate and, when a key is given, name.key holds its
 * PKCS #8 PEM (file mode keyMode) and name.csp holds the CSP name.
 */
#include "support/CapiStore.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/TestPki.h"

namespace ekey_test {

// m_env can use m_dir.Path() here because m_dir is declared first and so is constructed first.
CapiStore::CapiStore() : m_env("MIRVO_CAPI_STORE", m_dir.Path()) {}

CapiStore::~CapiStore() = default;

void CapiStore::Add(const std::string& name, X509* cert, EVP_PKEY* key, const std::string& csp, int keyMode) {
    testing_support::WriteFile(m_dir / (name + ".cer"), ToDer(cert));
    if (!key) return;
    const std::string keyPath = m_dir / (name + ".key");
    testing_support::WriteFile(keyPath, KeyToPkcs8Pem(key));
    chmod(keyPath.c_str(), static_cast<mode_t>(keyMode));
    testing_support::WriteFile(m_dir / (name + ".csp"), csp + "\n");
}

}  // namespace ekey_test
