#pragma once
// The key provider of one PKCS#11 token, and the listing of a module's tokens.
#include <string>
#include <vector>

#include "ssl/ekey/KeyProvider.h"
#include "ssl/ekey/pkcs11_wrapper.h"

class Pkcs11KeyProvider : public KeyProvider {
public:
    Pkcs11KeyProvider(RefPtr<pkcs11::Session> session, std::string label)
        : KeyProvider(std::move(label)), session(std::move(session)) {}

    bool NeedsPin() override;
    bool IsLastPinTry() override;
    bool IsPinLocked() override;
    bool IsPresent(const OpenSSL_Ptr<X509>& cert) override;
    std::string GetName() override { return name; }
    // Logs the user in to the token; the certificate is not needed for that.
    bool Login(const OpenSSL_Ptr<X509>& cert, const std::string& pin) override;
    std::vector<OpenSSL_Ptr<X509>> GetCertificates(int usageMask) override;
    OpenSSL_Ptr<EVP_PKEY> GetPrivateKey(const OpenSSL_Ptr<X509>& cert) override;

    const RefPtr<pkcs11::Session>& GetSession() const { return session; }

private:
    RefPtr<pkcs11::Session> session;
};

RefPtr<KeyProvider> CreatePkcs11KeyProvider(RefPtr<pkcs11::Session> session, const std::string& label);

// One provider per token of the module, in slot order, each over a read-only
// session; with a usage mask other than 0 only tokens that hold a certificate
// passing it. Empty (after a line on standard output) when the module cannot be
// loaded.
std::vector<RefPtr<KeyProvider>> EnumTokens(const std::string& modulePath, int usageMask);
