/*
 * Builds certificate authorities and certificates in memory with OpenSSL for tests. NewCert fills
 * the fields every certificate shares: a v3 version, a random positive serial, a validity relative
 * to now, and a subject of C, O and CN. NewCaCert and Issue then set the issuer, add extensions
 * and sign. A TestCa is either self-signed or signed by a parent TestCa, so chains can be built.
 * PEM text is produced through memory BIOs.
 */
#include "hub/TestCa.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace testhub {

namespace {

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // Memory BIO data has no terminating NUL, so the returned length sets the string size; the BIO
    // is freed here, consuming the caller's BIO.
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n));
    BIO_free(bio);
    return text;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Giving both issuer and subject lets "hash" and "keyid:always" find their keys; X509_add_ext
    // stores a copy, which is why ext is freed afterwards.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("test CA: bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr NewCert(const std::string& commonName, EVP_PKEY* key, const Validity& validity) {
    X509Ptr cert(X509_new());
    // Version value 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit of the 16 random bytes keeps the encoded serial from being negative.
    serial[0] &= 0x7F;   // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Both offsets are seconds from now; a CA's {-3600, 3650 days} makes it valid from one hour
    // ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CN"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("mirvo tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// A CA's certificate for key, signed by issuer (self-signed when issuer is null).
X509Ptr NewCaCert(const std::string& commonName, EVP_PKEY* key, const Credential* issuer) {
    X509Ptr cert = NewCert(commonName, key, Validity {-3600, 3650L * 24 * 3600});
    X509* c = cert.get();
    // When self-signed, the certificate is its own issuer, so the issuer name equals its subject
    // and it is signed with key.
    X509* issuerCert = issuer ? issuer->cert.get() : c;
    X509_set_issuer_name(c, X509_get_subject_name(issuerCert));
    AddExtension(c, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, issuerCert, NID_subject_key_identifier, "hash");
    // Only with a parent, since "keyid:always" needs the issuer's subject key identifier.
    if (issuer) AddExtension(c, issuerCert, NID_authority_key_identifier, "keyid:always");
    EVP_PKEY* signer = issuer ? issuer->key.get() : key;
    if (!X509_sign(c, signer, EVP_sha256())) throw std::runtime_error("test CA: signing failed");
    return cert;
}

}  // namespace

PKeyPtr MakeKey(KeyType keyType) {
    // Either RSA with 2048 bits or EC on P-256.
    EVP_PKEY* key = keyType == KeyType::Rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("test CA: key generation failed");
    return PKeyPtr(key);
}

std::string Credential::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    return BioText(bio);
}

std::string Credential::KeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    // Written without encryption, so no passphrase is needed to read it back.
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

bool Credential::WriteFiles(const std::string& certPath, const std::string& keyPath) const {
    std::ofstream c(certPath, std::ios::binary), k(keyPath, std::ios::binary);
    c << CertPem();
    k << KeyPem();
    return c.good() && k.good();
}

TestCa::TestCa(const std::string& commonName, KeyType keyType) {
    m_ca.key = MakeKey(keyType);
    m_ca.cert = NewCaCert(commonName, m_ca.key.get(), nullptr);
}

TestCa::TestCa(const std::string& commonName, const TestCa& issuer, KeyType keyType) {
    m_ca.key = MakeKey(keyType);
    m_ca.cert = NewCaCert(commonName, m_ca.key.get(), &issuer.m_ca);
}

Credential TestCa::Issue(const std::string& commonName, bool server, KeyType keyType, Validity validity) const {
    Credential c;
    c.key = MakeKey(keyType);
    c.cert = NewCert(commonName, c.key.get(), validity);
    X509* cert = c.cert.get();
    // The issuer name matches the CA's subject, which chain building relies on.
    X509_set_issuer_name(cert, X509_get_subject_name(Cert()));
    AddExtension(cert, Cert(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, Cert(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, Cert(), NID_ext_key_usage, server ? "serverAuth" : "clientAuth");
    AddExtension(cert, Cert(), NID_authority_key_identifier, "keyid:always");
    if (server) AddExtension(cert, Cert(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!X509_sign(cert, Key(), EVP_sha256())) throw std::runtime_error("test CA: signing failed");
    return c;
}

bool TestCa::WriteCert(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << CertPem();
    return out.good();
}

SslCtxPtr TestCa::NewClientContext() const {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), Cert());
    // Peer verification uses the context's store, to which this CA's certificate was just added.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

}  // namespace testhub
