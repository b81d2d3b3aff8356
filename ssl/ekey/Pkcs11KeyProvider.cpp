/*
 * Adapts one PKCS#11 session to the KeyProvider interface, and turns each slot of a module into
 * such a provider. PIN and login queries go straight to the session, and they answer false when
 * the provider has no session. Certificates are read from the session by index as X509 objects
 * that carry their token Certificate in OpenSSL extra data. IsPresent and GetPrivateKey recover
 * that object with Certificate::FromX509, so they only work on certificates that came from
 * Certificate::GetX509. The private key is the one whose CKA_ID matches the certificate's.
 */
#include "ssl/ekey/Pkcs11KeyProvider.h"

#include <cstdio>

#include "ssl/ekey/CertText.h"
#include "ssl/ekey/KeyUsage.h"

// With no session this is false, so no PIN prompt is shown for a provider that has nothing to log
// in to.
bool Pkcs11KeyProvider::NeedsPin() { return session && !session->IsLogin(); }

bool Pkcs11KeyProvider::IsLastPinTry() { return session && session->IsUserPinFinalTry(); }

bool Pkcs11KeyProvider::IsPinLocked() { return session && session->IsUserPinLocked(); }

bool Pkcs11KeyProvider::IsPresent(const OpenSSL_Ptr<X509>& cert) {
    RefPtr<pkcs11::Certificate> object = pkcs11::Certificate::FromX509(cert.Get());
    // An X509 that did not come from a token has no attached Certificate, so it counts as absent.
    if (!object || !object->GetSession()) return false;
    const RefPtr<pkcs11::Session>& s = object->GetSession();
    CK_SESSION_INFO info{};
    // The query runs on the session the certificate came from, which may not be this provider's,
    // and under that session's lock. A successful C_GetSessionInfo is taken to mean the token is
    // still there.
    std::lock_guard<std::recursive_mutex> guard(s->Lock());
    return s->Functions()->C_GetSessionInfo(s->Handle(), &info) == CKR_OK;
}

bool Pkcs11KeyProvider::Login(const OpenSSL_Ptr<X509>&, const std::string& pin) {
    return session && session->Login(pin);
}

std::vector<OpenSSL_Ptr<X509>> Pkcs11KeyProvider::GetCertificates(int usageMask) {
    std::vector<OpenSSL_Ptr<X509>> certs;
    if (!session) return certs;
    // GetCertificateCount gives -1 when the object scan fails; the loop then does not run and the
    // result is empty.
    const int count = session->GetCertificateCount();
    for (int i = 0; i < count; ++i) {
        RefPtr<pkcs11::Certificate> object = session->GetCertificate(i);
        // A certificate whose object or DER value cannot be read is skipped rather than ending the
        // listing.
        OpenSSL_Ptr<X509> cert = object ? object->GetX509() : nullptr;
        if (cert && UsagePasses(GetKeyUsageBits(cert.Get()), usageMask)) certs.push_back(std::move(cert));
    }
    return certs;
}

OpenSSL_Ptr<EVP_PKEY> Pkcs11KeyProvider::GetPrivateKey(const OpenSSL_Ptr<X509>& cert) {
    RefPtr<pkcs11::Certificate> object = pkcs11::Certificate::FromX509(cert.Get());
    if (!object || !session) return nullptr;
    const int count = session->GetPrivateKeyCount();
    for (int i = 0; i < count; ++i) {
        RefPtr<pkcs11::Key> key = session->GetPrivateKey(i);
        // The first matching key in the session's scan order wins.
        if (key && pkcs11::SameCkaId(key->CkaId(), object->CkaId())) return key->GetEvpPkey();
    }
    return nullptr;
}

RefPtr<KeyProvider> CreatePkcs11KeyProvider(RefPtr<pkcs11::Session> session, const std::string& label) {
    // Adopt, not Share: a new object already holds its first reference, and adding another would
    // keep it alive forever.
    return RefPtr<KeyProvider>::Adopt(new Pkcs11KeyProvider(std::move(session), label));
}

namespace {

// The token's label without the blanks that pad it to 32 bytes; empty when the
// token cannot be read.
std::string TokenLabel(pkcs11::Slot& slot) {
    CK_TOKEN_INFO info{};
    if (!slot.GetTokenInfo(&info)) return {};
    return Utf8ToAnsi(reinterpret_cast<const char*>(info.label), sizeof info.label, true);
}

}  // namespace

std::vector<RefPtr<KeyProvider>> EnumTokens(const std::string& modulePath, int usageMask) {
    std::vector<RefPtr<KeyProvider>> providers;
    RefPtr<pkcs11::Context> context = pkcs11::Context::New(modulePath);
    if (!context) {
        printf("Load '%s' failed!\n", modulePath.c_str());
        fflush(stdout);
        return providers;
    }
    // The module stays loaded between listings: look at its slots afresh.
    context->InitSlots(true);
    const int slotCount = context->GetSlotCount();
    for (int i = 0; i < slotCount; ++i) {
        RefPtr<pkcs11::Slot> slot = context->GetSlot(i);
        if (!slot) continue;
        const std::string label = TokenLabel(*slot);
        RefPtr<pkcs11::Session> session = slot->NewSession(true);
        if (!session) continue;
        RefPtr<KeyProvider> provider = CreatePkcs11KeyProvider(session, label);
        // A usage mask of 0 keeps every slot that opened a session. Otherwise a provider with no
        // passing certificate is dropped here, and its session is released with it.
        if (usageMask == 0 || !provider->GetCertificates(usageMask).empty()) providers.push_back(provider);
    }
    return providers;
}
