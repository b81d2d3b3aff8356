/*
 * Builds and inspects the RSA keys that stand in for token keys. NewTokenRsaKey joins a public
 * modulus and exponent to a replacement method and puts the signing object in the RSA's extra
 * data. GetTokenKeyOwner reads that object back, and IsTokenKey tells such keys apart from
 * OpenSSL's own. GetRsaPublicNumbers takes n and e from a certificate.
 */
#include "ssl/ekey/TokenRsaKey.h"

#include "ssl/ekey/ExData.h"

OpenSSL_Ptr<EVP_PKEY> NewTokenRsaKey(const RSA_METHOD* method, BIGNUM* n, BIGNUM* e, int exIndex,
                                     RefCounted* owner) {
    RSA* rsa = RSA_new();
    // Before RSA_set0_key succeeds, the RSA does not own n and e, so they are freed here one by
    // one.
    if (!rsa || !n || !e || !method || RSA_set_method(rsa, method) != 1 || RSA_set0_key(rsa, n, e, nullptr) != 1) {
        RSA_free(rsa);
        BN_free(n);
        BN_free(e);
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    // From here on, the RSA owns n and e, so RSA_free releases them with it.
    if (!AttachRef(rsa, exIndex, owner) || !(key = EVP_PKEY_new()) || EVP_PKEY_assign_RSA(key, rsa) != 1) {
        EVP_PKEY_free(key);
        RSA_free(rsa);
        return nullptr;
    }
    return OpenSSL_Ptr<EVP_PKEY>(key);
}

RefCounted* GetTokenKeyOwner(const RSA* rsa, int exIndex) {
    if (!rsa || exIndex < 0) return nullptr;
    return static_cast<RefCounted*>(RSA_get_ex_data(rsa, exIndex));
}

bool IsTokenKey(EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
    const RSA* rsa = EVP_PKEY_get0_RSA(key);
    return rsa && RSA_get_method(rsa) != RSA_PKCS1_OpenSSL();
}

bool GetRsaPublicNumbers(X509* cert, BIGNUM** n, BIGNUM** e) {
    // X509_get0_pubkey lends the key, so it is not freed here.
    EVP_PKEY* pub = cert ? X509_get0_pubkey(cert) : nullptr;
    if (!pub || EVP_PKEY_get_base_id(pub) != EVP_PKEY_RSA) return false;
    *n = nullptr;
    *e = nullptr;
    if (EVP_PKEY_get_bn_param(pub, "n", n) != 1 || EVP_PKEY_get_bn_param(pub, "e", e) != 1) {
        BN_free(*n);
        BN_free(*e);
        *n = *e = nullptr;
        return false;
    }
    return true;
}
