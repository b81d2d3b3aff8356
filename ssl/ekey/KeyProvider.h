#pragma once
// What every kind of token offers the login: its certificates, a login with the
// user's PIN, the token's PIN state, and for a chosen certificate a private key
// whose signing is done on the token (the token never hands out the key).
#include <string>
#include <vector>

#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/RefCounted.h"

class KeyProvider : public RefCounted {
public:
    explicit KeyProvider(std::string displayName) : name(std::move(displayName)) {}

    virtual bool NeedsPin() { return true; }
    virtual bool IsLastPinTry() { return false; }
    virtual bool IsPinLocked() { return false; }
    virtual bool IsPresent(const OpenSSL_Ptr<X509>&) { return true; }
    virtual std::string GetName() { return name; }
    virtual bool Login(const OpenSSL_Ptr<X509>& cert, const std::string& pin) = 0;
    // The certificates whose key-usage bits include every bit of usageMask.
    virtual std::vector<OpenSSL_Ptr<X509>> GetCertificates(int usageMask) = 0;
    // An RSA key for cert whose private operations go to the token; null when the
    // token holds no key for it.
    virtual OpenSSL_Ptr<EVP_PKEY> GetPrivateKey(const OpenSSL_Ptr<X509>& cert) = 0;

    std::string name;   // the token label or the CSP name
};

// One certificate and the provider it came from.
struct KeyCertPair {
    KeyCertPair() = default;
    KeyCertPair(RefPtr<KeyProvider> p, OpenSSL_Ptr<X509> c) : provider(std::move(p)), cert(std::move(c)) {}

    RefPtr<KeyProvider> provider;
    OpenSSL_Ptr<X509> cert;
};
