#pragma once
// A SoftHSM2 token of the test's own, in a temporary token folder with a private
// SOFTHSM2_CONF, filled with softhsm2-util and pkcs11-tool.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ekey_test {

// Runs a program with an argument list (no shell); its exit code, output in *output.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

class SoftHsm {
public:
    SoftHsm();
    ~SoftHsm();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    // A new token; the label may hold fewer than 32 bytes (the token pads it).
    void InitToken(const std::string& label, const std::string& soPin, const std::string& userPin);
    // The key under id (hex) on the token, as softhsm2-util imports it.
    void ImportKey(const std::string& label, const std::string& pin, EVP_PKEY* key, const std::string& id);
    // A certificate object; id empty for none.
    void ImportCert(const std::string& label, const std::string& pin, X509* cert, const std::string& id);
    // A private key object without an identifier (pkcs11-tool leaves it empty).
    void ImportKeyWithoutId(const std::string& label, const std::string& pin, EVP_PKEY* key);

    static const char* Module() { return MIRVO_SOFTHSM_MODULE; }
    const std::string& Folder() const { return m_dir.Path(); }

private:
    std::string Write(const std::string& name, const std::string& data);
    testing_support::TempDir m_dir;
    // SOFTHSM2_CONF names the configuration in m_dir once it is written; it comes
    // back after the modules are released.
    std::optional<testing_support::ScopedEnv> m_conf;
};

}  // namespace ekey_test
