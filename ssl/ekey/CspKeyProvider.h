#pragma once
// The key provider for USB keys reached through a CryptoAPI CSP: the certificates
// of the current user's "MY" store whose private key lives in that CSP. The CSP
// asks for its PIN itself, so this provider never handles one.
#include <string>
#include <vector>

#include "platform/CryptoApi.h"
#include "ssl/ekey/KeyProvider.h"

class CspKeyProvider : public KeyProvider {
public:
    // An empty cspName accepts keys of any CSP.
    CspKeyProvider(std::string displayName, std::string cspName)
        : KeyProvider(std::move(displayName)), cspName(std::move(cspName)) {}

    bool NeedsPin() override { return false; }
    bool IsLastPinTry() override { return false; }
    bool IsPinLocked() override { return false; }
    bool IsPresent(const OpenSSL_Ptr<X509>& cert) override;
    std::string GetName() override { return name; }
    // A test signature with the certificate's key (the CSP may ask for its PIN
    // then); the pin argument is not used.
    bool Login(const OpenSSL_Ptr<X509>& cert, const std::string& pin) override;
    std::vector<OpenSSL_Ptr<X509>> GetCertificates(int usageMask) override;
    OpenSSL_Ptr<EVP_PKEY> GetPrivateKey(const OpenSSL_Ptr<X509>& cert) override;

private:
    bool HeldByOurCsp(platform::capi::HCRYPTPROV prov) const;
    OpenSSL_Ptr<X509> ListedCertificate(platform::capi::PCCERT_CONTEXT context) const;

    std::string cspName;
};

RefPtr<KeyProvider> CreateCspKeyProvider(const std::string& name, const std::string& cspName);
// The provider of that CSP, kept when mask is 0 or when it lists a certificate
// passing the mask.
std::vector<RefPtr<KeyProvider>> MakeCspProviders(const std::string& cspName, int usageMask);
