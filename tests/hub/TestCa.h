#pragma once
// A certificate authority made at run time with the OpenSSL API, for tests: its
// own key and certificate, self-signed or, for an intermediate CA, issued by
// another, and certificates it issues for servers (the test hub, on 127.0.0.1)
// and clients (stations).
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace testhub {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

enum class KeyType { Ec, Rsa };   // EC P-256 is quick to make; RSA 2048 where needed

// A certificate with its private key.
struct Credential {
    X509Ptr cert;
    PKeyPtr key;
    std::string CertPem() const;
    std::string KeyPem() const;   // PKCS#8, unencrypted
    bool WriteFiles(const std::string& certPath, const std::string& keyPath) const;
};

// Validity relative to now, in seconds.
struct Validity {
    long notBefore = -3600;
    long notAfter = 7 * 24 * 3600;
};

class TestCa {
public:
    explicit TestCa(const std::string& commonName = "mirvo test CA", KeyType keyType = KeyType::Ec);
    // An intermediate CA whose certificate issuer issued.
    TestCa(const std::string& commonName, const TestCa& issuer, KeyType keyType = KeyType::Ec);
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A certificate signed by this CA. A server certificate names 127.0.0.1 and
    // localhost; a client certificate is for client authentication.
    Credential Issue(const std::string& commonName, bool server, KeyType keyType = KeyType::Ec,
                     Validity validity = {}) const;

    X509* Cert() const { return m_ca.cert.get(); }
    EVP_PKEY* Key() const { return m_ca.key.get(); }
    std::string CertPem() const { return m_ca.CertPem(); }
    bool WriteCert(const std::string& path) const;

    // A client context that trusts this CA and verifies the peer; no version limits
    // of its own (the station's socket sets the minimum).
    SslCtxPtr NewClientContext() const;

private:
    Credential m_ca;
};

// A fresh key of the given type.
PKeyPtr MakeKey(KeyType keyType);

}  // namespace testhub
