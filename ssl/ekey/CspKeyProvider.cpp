#include "ssl/ekey/CspKeyProvider.h"

#include <set>

#include "ssl/ekey/CapiKey.h"
#include "ssl/ekey/KeyUsage.h"
#include "ssl/ekey/ScopeGuard.h"

using namespace platform::capi;

namespace {

// The provider parameter, asked first for its length and then for its value.
bool GetCspProvParam(HCRYPTPROV prov, DWORD param, std::vector<BYTE>& value) {
    DWORD length = 0;
    if (!CryptGetProvParam(prov, param, nullptr, &length, 0)) return false;
    value.resize(length);
    if (!CryptGetProvParam(prov, param, value.data(), &length, 0)) return false;
    value.resize(length);
    return true;
}

}  // namespace

bool CspKeyProvider::IsPresent(const OpenSSL_Ptr<X509>& cert) {
    RefPtr<CapiKey> key = CapiKey::FromX509(cert.Get());
    return key && key->TestSign();
}

bool CspKeyProvider::Login(const OpenSSL_Ptr<X509>& cert, const std::string&) {
    RefPtr<CapiKey> key = CapiKey::FromX509(cert.Get());
    return key && key->TestSignForCert(cert);
}

OpenSSL_Ptr<EVP_PKEY> CspKeyProvider::GetPrivateKey(const OpenSSL_Ptr<X509>& cert) {
    RefPtr<CapiKey> key = CapiKey::FromX509(cert.Get());
    return key ? key->GetEvpPkey() : nullptr;
}

bool CspKeyProvider::HeldByOurCsp(HCRYPTPROV prov) const {
    if (cspName.empty()) return true;
    std::vector<BYTE> value;
    if (!GetCspProvParam(prov, PP_NAME, value)) return false;
    // The name as a string up to its terminating zero, whatever length came back.
    std::string held(value.begin(), value.end());
    held.resize(held.find('\0') == std::string::npos ? held.size() : held.find('\0'));
    return held == cspName;
}

// The certificate as X509 with its CapiKey attached, when its key is held by our
// CSP; null otherwise.
OpenSSL_Ptr<X509> CspKeyProvider::ListedCertificate(PCCERT_CONTEXT context) const {
    HCRYPTPROV prov = 0;
    DWORD keySpec = 0;
    BOOL callerFree = 0;
    if (!CryptAcquireCertificatePrivateKey(context, 0, nullptr, &prov, &keySpec, &callerFree)) return nullptr;
    // The listing only asks who holds the key; the CapiKey acquires its own handle.
    const bool ours = HeldByOurCsp(prov);
    if (callerFree) CryptReleaseContext(prov, 0);
    if (!ours) return nullptr;

    const unsigned char* p = context->pbCertEncoded;
    OpenSSL_Ptr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(context->cbCertEncoded)));
    if (!cert) return nullptr;
    RefPtr<CapiKey> key = RefPtr<CapiKey>::Adopt(new CapiKey(CertDuplicateCertificateContext(context)));
    if (!key->AttachTo(cert.Get())) return nullptr;
    return cert;
}

std::vector<OpenSSL_Ptr<X509>> CspKeyProvider::GetCertificates(int usageMask) {
    std::vector<OpenSSL_Ptr<X509>> certs;
    HCERTSTORE store = CertOpenSystemStore(0, "MY");
    if (!store) return certs;
    ScopeGuard close([store] { CertCloseStore(store, 0); });
    std::set<std::vector<BYTE>> serialsSeen;
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr); context;
         context = CertEnumCertificatesInStore(store, context)) {
        const CRYPT_INTEGER_BLOB& serial = context->pCertInfo->SerialNumber;
        // A serial number seen before ends the listing: the store is going round.
        if (!serialsSeen.emplace(serial.pbData, serial.pbData + serial.cbData).second) {
            CertFreeCertificateContext(context);
            break;
        }
        OpenSSL_Ptr<X509> cert = ListedCertificate(context);
        if (cert && UsagePasses(GetKeyUsageBits(cert.Get()), usageMask)) certs.push_back(std::move(cert));
    }
    return certs;
}

RefPtr<KeyProvider> CreateCspKeyProvider(const std::string& name, const std::string& cspName) {
    return RefPtr<KeyProvider>::Adopt(new CspKeyProvider(name, cspName));
}

std::vector<RefPtr<KeyProvider>> MakeCspProviders(const std::string& cspName, int usageMask) {
    std::vector<RefPtr<KeyProvider>> providers;
    RefPtr<KeyProvider> provider = CreateCspKeyProvider(cspName, cspName);
    if (usageMask == 0 || !provider->GetCertificates(usageMask).empty()) providers.push_back(provider);
    return providers;
}
