#pragma once
// Keys and certificates made at run time for the tests, with OpenSSL's API.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "ssl/ekey/OpenSSL_Ptr.h"

namespace ekey_test {

// A 2048-bit RSA key (the security level of Debian's OpenSSL wants 2048).
OpenSSL_Ptr<EVP_PKEY> NewRsaKey();
// One of a few keys made once per test program (key generation is the slow part
// of the set-ups); the same index gives the same key.
enum TestKeyIndex { kCaKey, kStationKey, kHubKey, kOtherKey, kTestKeyCount };
OpenSSL_Ptr<EVP_PKEY> TestKey(TestKeyIndex index);

struct CertFields {
    // Subject entries in order: (field name or dotted OID, UTF-8 value).
    std::vector<std::pair<std::string, std::string>> subject{{"CN", "test"}};
    long serial = 1;
    // keyUsage extension value as openssl writes it ("digitalSignature,keyEncipherment");
    // empty for no extension.
    std::string keyUsage;
    bool critical = false;
    bool isCa = false;
};

// A certificate for key, signed by issuerKey with issuer as its issuer (self-signed
// when issuer is null).
OpenSSL_Ptr<X509> MakeCert(const CertFields& fields, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey);

std::string ToDer(X509* cert);
std::string ToPem(X509* cert);
// The private key as unencrypted PKCS #8, PEM.
std::string KeyToPkcs8Pem(EVP_PKEY* key);
// The private key as PKCS #1 DER (what pkcs11-tool writes as a private key object).
std::string KeyToRsaDer(EVP_PKEY* key);

// A CA, and a server certificate it issued, for the TLS peer.
struct TestCa {
    OpenSSL_Ptr<EVP_PKEY> key;
    OpenSSL_Ptr<X509> cert;
    OpenSSL_Ptr<X509> Issue(const CertFields& fields, EVP_PKEY* subjectKey) const;
};
TestCa MakeCa(const std::string& name, TestKeyIndex key = kCaKey);

// True when sig is a PKCS #1 v1.5 signature by cert's key over the digest of the
// NID type (NID_md5_sha1: the 36 raw bytes).
bool VerifyRsaSignature(X509* cert, int type, const unsigned char* digest, size_t digestLength,
                        const unsigned char* sig, size_t sigLength);

}  // namespace ekey_test
