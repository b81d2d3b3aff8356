#pragma once
// The private key of a certificate in the CryptoAPI store, used through its CSP:
// the CSP signs, with its own PIN dialog; the key never leaves it.
#include <openssl/rsa.h>

#include "platform/CriticalSection.h"
#include "platform/CryptoApi.h"
#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/RefCounted.h"

class CapiKey : public RefCounted {
public:
    // Takes over a (duplicated) certificate context.
    explicit CapiKey(platform::capi::PCCERT_CONTEXT certContext) : certContext(certContext) {}

    // The key handle, acquired on first use; 0 on failure.
    platform::capi::HCRYPTPROV AcquireKey();
    // Signs a digest of the NID type: the 36-byte MD5+SHA-1 value of TLS 1.0/1.1
    // as it is, the digests of TLS 1.2 DigestInfo-wrapped by the CSP. *length holds
    // the room in signature and receives the signature's length. 1 or 0.
    int Sign(int type, const unsigned char* digest, unsigned int digestLength, unsigned char* signature,
             unsigned int* length);
    // A test signature sized by the certificate's public key (acquires the key).
    bool TestSignForCert(const OpenSSL_Ptr<X509>& cert);
    // A test signature, only with a key already acquired.
    bool TestSign();
    // An RSA key with the certificate's modulus and exponent whose signing goes to
    // Sign; null on failure.
    OpenSSL_Ptr<EVP_PKEY> GetEvpPkey();

    // The CapiKey riding on a certificate listed by the CSP provider, or null.
    static RefPtr<CapiKey> FromX509(X509* cert);
    // Attaches this key to a certificate (one reference).
    bool AttachTo(X509* cert);

private:
    ~CapiKey() override;
    bool TestSignInto(unsigned int room);

    // Recursive: AcquireKey and Sign take it again under TestSignForCert.
    platform::CriticalSection lock;
    platform::capi::PCCERT_CONTEXT certContext;
    platform::capi::HCRYPTPROV prov = 0;
    platform::capi::DWORD keySpec = 0;
};

// The RSA method's sign entry: the CapiKey of the RSA signs.
int CapiRsaSign(int type, const unsigned char* m, unsigned int mLen, unsigned char* sigret, unsigned int* siglen,
                const RSA* rsa);
