/*
 * Makes RSA keys and X.509 certificates for the tests with OpenSSL and turns them into the DER and
 * PEM forms that the token tools and the store read. MakeCert builds a version 3 certificate from
 * CertFields and signs it with SHA-256, either with its own key or with an issuer's. TestCa and
 * MakeCa wrap a self-signed CA whose key comes from the cached TestKey slots. Failures that Check
 * tests throw std::runtime_error.
 */
#include "support/TestPki.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace ekey_test {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Setting the issuer and the subject on the context lets extension values refer to either
// certificate; the extension is appended at the end and freed once X509_add_ext holds its own
// copy.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

// Takes ownership of bio: it copies the memory BIO's bytes into a string, then frees the BIO,
// which also frees the data pointer.
std::string FromBio(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace

OpenSSL_Ptr<EVP_PKEY> NewRsaKey() {
    OpenSSL_Ptr<EVP_PKEY> key(EVP_RSA_gen(2048));
    Check(static_cast<bool>(key), "EVP_RSA_gen");
    return key;
}

OpenSSL_Ptr<EVP_PKEY> TestKey(TestKeyIndex index) {
    // Never destroyed: OpenSSL has cleaned up before static destructors run.
    static auto* keys = new OpenSSL_Ptr<EVP_PKEY>[kTestKeyCount];
    // A slot's key is generated on its first use and then shared by every later call with the same
    // index.
    if (!keys[index]) keys[index] = NewRsaKey();
    return keys[index];
}

OpenSSL_Ptr<X509> MakeCert(const CertFields& fields, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    OpenSSL_Ptr<X509> cert(X509_new());
    // The value 2 encodes X.509 version 3, which the extensions require.
    X509_set_version(cert.Get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.Get()), fields.serial);
    // The certificate is valid from one hour before now until 30 days ahead (86400 × 30 =
    // 2,592,000 seconds).
    X509_gmtime_adj(X509_getm_notBefore(cert.Get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.Get()), 86400L * 30);
    X509_NAME* name = X509_get_subject_name(cert.Get());
    // Entries are added in the listed order; a field name that OBJ_txt2obj cannot parse makes
    // Check throw.
    for (const auto& [field, value] : fields.subject) {
        ASN1_OBJECT* object = OBJ_txt2obj(field.c_str(), 0);
        Check(object, "subject field");
        X509_NAME_add_entry_by_OBJ(name, object, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                   -1, -1, 0);
        ASN1_OBJECT_free(object);
    }
    // Without an issuer the certificate names itself as its issuer and signs with its own key,
    // making it self-signed.
    X509_set_issuer_name(cert.Get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.Get(), key);
    X509* signer = issuer ? issuer : cert.Get();
    if (fields.isCa) AddExtension(cert.Get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    if (!fields.keyUsage.empty()) {
        AddExtension(cert.Get(), signer, NID_key_usage, (fields.critical ? "critical," : "") + fields.keyUsage);
    }
    Check(X509_sign(cert.Get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

std::string ToDer(X509* cert) {
    unsigned char* out = nullptr;
    // With a null *out, i2d_X509 allocates the buffer itself; the buffer is freed after the bytes
    // are copied.
    int length = i2d_X509(cert, &out);
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return der;
}

std::string ToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return FromBio(bio);
}

std::string KeyToPkcs8Pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return FromBio(bio);
}

// For an RSA key, i2d_PrivateKey writes the PKCS #1 RSAPrivateKey form.
std::string KeyToRsaDer(EVP_PKEY* key) {
    unsigned char* out = nullptr;
    int length = i2d_PrivateKey(key, &out);
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return der;
}

OpenSSL_Ptr<X509> TestCa::Issue(const CertFields& fields, EVP_PKEY* subjectKey) const {
    // The CA's own certificate and key become the issuer and the signer.
    return MakeCert(fields, subjectKey, cert.Get(), key.Get());
}

TestCa MakeCa(const std::string& name, TestKeyIndex key) {
    TestCa ca;
    ca.key = TestKey(key);
    CertFields fields;
    fields.subject = {{"CN", name}};
    // The CA is self-signed, marked as a CA and allowed to sign certificates and CRLs.
    fields.isCa = true;
    fields.keyUsage = "keyCertSign,cRLSign";
    ca.cert = MakeCert(fields, ca.key.Get(), nullptr, nullptr);
    return ca;
}

bool VerifyRsaSignature(X509* cert, int type, const unsigned char* digest, size_t digestLength,
                        const unsigned char* sig, size_t sigLength) {
    EVP_PKEY* pub = X509_get0_pubkey(cert);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub, nullptr);
    // NID_md5_sha1 is mapped directly to EVP_md5_sha1; any other NID is looked up by number.
    const EVP_MD* md = type == NID_md5_sha1 ? EVP_md5_sha1() : EVP_get_digestbynid(type);
    // Each step runs only if the one before it succeeded; EVP_PKEY_verify returns 1 only for a
    // matching signature, so any failure or mismatch gives false, and the context is freed either
    // way.
    bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
              EVP_PKEY_verify(ctx, sig, sigLength, digest, digestLength) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace ekey_test
