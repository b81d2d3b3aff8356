/*
 * Lets OpenSSL sign with the private key of a CryptoAPI certificate. GetEvpPkey builds an RSA key
 * that holds only the certificate's public numbers. That key is bound to a duplicated RSA method
 * whose sign entry, CapiRsaSign, finds the owning CapiKey through an RSA ex-data slot and calls
 * Sign, which hands the digest to the CSP. One lock guards each object's handles. Sign and
 * TestSign need the handle that AcquireKey sets up first.
 */
#include "ssl/ekey/CapiKey.h"

#include <openssl/objects.h>

#include <algorithm>
#include <vector>

#include "ssl/ekey/ExData.h"
#include "ssl/ekey/ScopeGuard.h"
#include "ssl/ekey/TokenRsaKey.h"

using namespace platform::capi;

namespace {

// 16 bytes of MD5 followed by 20 bytes of SHA-1.
constexpr unsigned int kMd5Sha1Length = 36;

// Made on the first call and then reused, so every certificate shares one slot for its CapiKey.
int CapiKeyX509ExIndex() {
    static const int index = NewRefCountedExIndex(CRYPTO_EX_INDEX_X509);
    return index;
}

int CapiKeyRsaExIndex() {
    static const int index = NewRefCountedExIndex(CRYPTO_EX_INDEX_RSA);
    return index;
}

// Raw private encrypt, private decrypt and verify through this method fail with -1, so OpenSSL can
// use the key only through the sign entry.
int RsaRefuse(int, const unsigned char*, unsigned char*, RSA*, int) { return -1; }
int RsaRefuseVerify(int, const unsigned char*, unsigned int, const unsigned char*, unsigned int, const RSA*) {
    return -1;
}

// Made once and kept for the process: keys made with it may live until exit.
const RSA_METHOD* CapiRsaMethod() {
    // The default PKCS #1 method is copied so that public-key operations keep working. NO_CHECK
    // skips the private-key consistency check, since the key holds no private numbers.
    static RSA_METHOD* method = [] {
        RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        if (m) {
            RSA_meth_set1_name(m, "CryptoAPI key");
            RSA_meth_set_flags(m, RSA_meth_get_flags(m) | RSA_METHOD_FLAG_NO_CHECK);
            RSA_meth_set_priv_enc(m, RsaRefuse);
            RSA_meth_set_priv_dec(m, RsaRefuse);
            RSA_meth_set_verify(m, RsaRefuseVerify);
            RSA_meth_set_sign(m, CapiRsaSign);
        }
        return m;
    }();
    return method;
}

// The CryptoAPI hash algorithm for a digest of NID type and its length; 0 when the
// CSP cannot sign it.
ALG_ID HashAlgorithm(int type, unsigned int* length) {
    // For example, NID_sha256 maps to CALG_SHA_256 with 32 bytes. A NID not listed here, such as
    // SHA-224, returns 0 and leaves *length untouched.
    struct Entry {
        int nid;
        ALG_ID alg;
        unsigned int length;
    };
    static const Entry table[] = {
        {NID_md5_sha1, CALG_SSL3_SHAMD5, kMd5Sha1Length},
        {NID_sha1, CALG_SHA1, 20},
        {NID_sha256, CALG_SHA_256, 32},
        {NID_sha384, CALG_SHA_384, 48},
        {NID_sha512, CALG_SHA_512, 64},
    };
    for (const auto& e : table) {
        if (e.nid == type) {
            *length = e.length;
            return e.alg;
        }
    }
    return 0;
}

}  // namespace

// Frees the provider handle only if AcquireKey obtained one. The certificate context taken over in
// the constructor is freed here.
CapiKey::~CapiKey() {
    CriticalSectionGuard guard(lock);
    if (prov) CryptReleaseContext(prov, 0);
    if (certContext) CertFreeCertificateContext(certContext);
}

// The handle is cached, so later calls return it at once. A failure leaves prov at 0, so the next
// call tries again.
HCRYPTPROV CapiKey::AcquireKey() {
    CriticalSectionGuard guard(lock);
    if (prov) return prov;
    BOOL callerFree = 0;
    if (!certContext || !CryptAcquireCertificatePrivateKey(certContext, 0, nullptr, &prov, &keySpec, &callerFree)) {
        prov = 0;
    }
    return prov;
}

int CapiKey::Sign(int type, const unsigned char* digest, unsigned int digestLength, unsigned char* signature,
                  unsigned int* length) {
    CriticalSectionGuard guard(lock);
    // Sign never acquires the key itself: without a prior AcquireKey it returns 0.
    if (!certContext || !prov || !digest || !signature || !length) return 0;
    unsigned int expected = 0;
    const ALG_ID alg = HashAlgorithm(type, &expected);
    // The digest length must match the algorithm exactly; for example, a 33-byte value given as
    // SHA-256 is refused.
    if (!alg || digestLength != expected) return 0;
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(prov, alg, 0, 0, &hash)) return 0;
    ScopeGuard destroy([hash] { CryptDestroyHash(hash); });
    // HP_HASHVAL sets the hash value directly, so the CSP signs the given digest without hashing
    // anything.
    if (!CryptSetHashParam(hash, HP_HASHVAL, digest, 0)) return 0;
    DWORD needed = 0;
    // The first call passes no buffer and only sizes the signature. Too little room fails before
    // anything is written; a 2048-bit key needs 256 bytes.
    if (!CryptSignHash(hash, keySpec, nullptr, 0, nullptr, &needed) || needed > *length) return 0;
    if (!CryptSignHash(hash, keySpec, nullptr, 0, signature, &needed)) return 0;
    // CryptoAPI gives the signature least significant byte first; TLS wants it the
    // other way round.
    std::reverse(signature, signature + needed);
    *length = needed;
    return 1;
}

// Signs an all-zero MD5+SHA-1 value into a buffer of room bytes. Room 0 returns false before Sign
// runs.
bool CapiKey::TestSignInto(unsigned int room) {
    std::vector<unsigned char> signature(room);
    const unsigned char value[kMd5Sha1Length] = {};
    unsigned int length = room;
    return room > 0 && Sign(NID_md5_sha1, value, kMd5Sha1Length, signature.data(), &length) > 0;
}

// Sizes the buffer from the certificate's public key: 256 bytes for 2048-bit RSA.
bool CapiKey::TestSignForCert(const OpenSSL_Ptr<X509>& cert) {
    CriticalSectionGuard guard(lock);
    if (!AcquireKey() || !cert) return false;
    EVP_PKEY* pub = X509_get0_pubkey(cert.Get());
    return pub && TestSignInto(static_cast<unsigned int>(EVP_PKEY_get_size(pub)));
}

// Asks the CSP for the signature size with a sizing-only call, then makes a real test signature of
// that size.
bool CapiKey::TestSign() {
    CriticalSectionGuard guard(lock);
    if (!prov) return false;
    HCRYPTHASH hash = 0;
    DWORD room = 0;
    if (!CryptCreateHash(prov, CALG_SSL3_SHAMD5, 0, 0, &hash)) return false;
    const unsigned char value[kMd5Sha1Length] = {};
    bool sized = CryptSetHashParam(hash, HP_HASHVAL, value, 0) && CryptSignHash(hash, keySpec, nullptr, 0, nullptr, &room);
    CryptDestroyHash(hash);
    return sized && TestSignInto(room);
}

// Decodes the store's own encoded certificate to read the modulus and exponent.
OpenSSL_Ptr<EVP_PKEY> CapiKey::GetEvpPkey() {
    CriticalSectionGuard guard(lock);
    if (!AcquireKey()) return nullptr;
    // The key needs the certificate's modulus and exponent: OpenSSL 3 compares them
    // with the certificate whatever the method's flags say.
    const unsigned char* p = certContext->pbCertEncoded;
    OpenSSL_Ptr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(certContext->cbCertEncoded)));
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (!cert || !GetRsaPublicNumbers(cert.Get(), &n, &e)) return nullptr;
    // This object is stored in the key's RSA ex-data slot, which is where CapiRsaSign finds it
    // again.
    return NewTokenRsaKey(CapiRsaMethod(), n, e, CapiKeyRsaExIndex(), this);
}

RefPtr<CapiKey> CapiKey::FromX509(X509* cert) {
    // Null for no certificate, or when the ex-data index could not be made.
    if (!cert || CapiKeyX509ExIndex() < 0) return nullptr;
    return RefPtr<CapiKey>::Share(static_cast<CapiKey*>(X509_get_ex_data(cert, CapiKeyX509ExIndex())));
}

bool CapiKey::AttachTo(X509* cert) { return AttachRef(cert, CapiKeyX509ExIndex(), this); }

int CapiRsaSign(int type, const unsigned char* m, unsigned int mLen, unsigned char* sigret, unsigned int* siglen,
                const RSA* rsa) {
    // Room starts at the modulus size from RSA_size, for example 256, and Sign shrinks it to the
    // signature's real length.
    auto* key = static_cast<CapiKey*>(GetTokenKeyOwner(rsa, CapiKeyRsaExIndex()));
    if (!key || !siglen) return 0;
    unsigned int room = static_cast<unsigned int>(RSA_size(rsa));
    if (key->Sign(type, m, mLen, sigret, &room) != 1) return 0;
    *siglen = room;
    return 1;
}
