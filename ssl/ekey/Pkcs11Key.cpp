// Key of the PKCS#11 wrapper: the token's RSA private key as an OpenSSL key whose
// signatures are made on the token with C_Sign (CKM_RSA_PKCS).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <utility>

#include "ssl/ekey/ExData.h"
#include "ssl/ekey/TokenRsaKey.h"
#include "ssl/ekey/WrapperErrors.h"
#include "ssl/ekey/pkcs11_wrapper.h"

namespace pkcs11 {

using namespace wrapper_error;

#define WRAPPER_ERROR(f, r) PutWrapperError((f), (r), "pkcs11_wrapper", __LINE__)
#define CKRV_ERROR(f, rv) PutCkrvError((f), (rv), "pkcs11_wrapper", __LINE__)

namespace {

// The MD5 and SHA-1 hashes that TLS 1.0 and 1.1 sign, concatenated.
constexpr unsigned int kMd5Sha1Length = 36;
// PKCS #1 v1.5 signature padding needs at least this many bytes besides the data.
constexpr int kPkcs1PaddingSize = 11;

// The DER DigestInfo of a digest made with the algorithm of NID type; empty with a
// wrapper reason in *reason when it cannot be made.
std::vector<unsigned char> EncodeDigestInfo(int type, const unsigned char* m, unsigned int mLen, int* reason) {
    const EVP_MD* md = EVP_get_digestbynid(type);
    if (md && static_cast<unsigned int>(EVP_MD_get_size(md)) != mLen) {
        *reason = kInvalidMessageLength;
        return {};
    }
    ASN1_OBJECT* object = OBJ_nid2obj(type);
    if (!object) {
        *reason = kUnknownAlgorithm;
        return {};
    }
    if (OBJ_length(object) == 0) {
        *reason = kUnknownObjectId;
        return {};
    }
    std::vector<unsigned char> der;
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    if (sig) X509_SIG_getm(sig, &algorithm, &digest);
    unsigned char* out = nullptr;
    int length = 0;
    ASN1_OBJECT* owned = sig ? OBJ_dup(object) : nullptr;   // the algorithm frees what it holds
    if (owned && X509_ALGOR_set0(algorithm, std::exchange(owned, nullptr), V_ASN1_NULL, nullptr) == 1 &&
        ASN1_OCTET_STRING_set(digest, m, static_cast<int>(mLen)) == 1 && (length = i2d_X509_SIG(sig, &out)) > 0) {
        der.assign(out, out + length);
        OPENSSL_cleanse(out, static_cast<size_t>(length));
    } else {
        *reason = kMallocFailure;
    }
    OPENSSL_free(out);
    ASN1_OBJECT_free(owned);
    X509_SIG_free(sig);
    return der;
}

int NotSupported(int function) {
    WRAPPER_ERROR(function, kNotSupported);
    return -1;
}

}  // namespace

int GetKeyRsaExIndex() {
    static const int index = NewRefCountedExIndex(CRYPTO_EX_INDEX_RSA);
    return index;
}

// Made once and kept for the process: keys made with it may live until exit.
const RSA_METHOD* GetPkcs11RsaMethod() {
    static RSA_METHOD* method = [] {
        RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        if (m) {
            RSA_meth_set1_name(m, "PKCS#11 token key");
            RSA_meth_set_priv_enc(m, Key::Encrypt);
            RSA_meth_set_priv_dec(m, Key::Decrypt);
            RSA_meth_set_sign(m, Key::Sign);
            RSA_meth_set_verify(m, Key::Verify);
        }
        return m;
    }();
    return method;
}

Key::Key(CK_OBJECT_HANDLE handle, RefPtr<Session> s) : SessionObj(handle, std::move(s)) {
    ERR_set_mark();
    if (!GetAttribute(CKA_ID, ckaId)) ckaId.clear();
    ERR_pop_to_mark();
}

OpenSSL_Ptr<EVP_PKEY> Key::GetEvpPkey() {
    BIGNUM* n = GetBignumAttribute(CKA_MODULUS);
    if (!n) {
        WRAPPER_ERROR(kKeyKey, kGetModulusFailed);
        return nullptr;
    }
    BIGNUM* e = GetBignumAttribute(CKA_PUBLIC_EXPONENT);
    if (!e) {
        WRAPPER_ERROR(kKeyKey, kGetPublicExponentFailed);
        BN_free(n);
        return nullptr;
    }
    OpenSSL_Ptr<EVP_PKEY> key = NewTokenRsaKey(GetPkcs11RsaMethod(), n, e, GetKeyRsaExIndex(), this);
    if (!key) WRAPPER_ERROR(kKeyGetEvpPkey, kEvpPkeyNewFailed);
    return key;
}

int Key::Sign(int type, const unsigned char* m, unsigned int mLen, unsigned char* sigret, unsigned int* siglen,
              const RSA* rsa) {
    auto* key = static_cast<Key*>(GetTokenKeyOwner(rsa, GetKeyRsaExIndex()));
    if (!key || !key->session) {
        WRAPPER_ERROR(kKeySign, kKeyObjectInvalid);
        return 0;
    }
    const int rsaSize = RSA_size(rsa);
    if (type == NID_md5_sha1) {
        // TLS 1.0/1.1: the 36 bytes are signed as they are.
        if (mLen != kMd5Sha1Length) {
            WRAPPER_ERROR(kKeySign, kInvalidMessageLength);
            return 0;
        }
        return key->SignDigestInfo(m, mLen, sigret, siglen, rsaSize) ? 1 : 0;
    }
    int reason = 0;
    std::vector<unsigned char> digestInfo = EncodeDigestInfo(type, m, mLen, &reason);
    if (digestInfo.empty()) {
        WRAPPER_ERROR(kKeySign, reason);
        return 0;
    }
    bool ok = false;
    if (static_cast<int>(digestInfo.size()) + kPkcs1PaddingSize > rsaSize) {
        WRAPPER_ERROR(kKeySign, kDigestTooBig);
    } else {
        ok = key->SignDigestInfo(digestInfo.data(), digestInfo.size(), sigret, siglen, rsaSize);
    }
    OPENSSL_cleanse(digestInfo.data(), digestInfo.size());
    return ok ? 1 : 0;
}

bool Key::SignDigestInfo(const unsigned char* data, CK_ULONG length, unsigned char* sigret, unsigned int* siglen,
                         int rsaSize) {
    std::lock_guard<std::recursive_mutex> guard(session->Lock());
    CK_FUNCTION_LIST* f = session->Functions();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = f->C_SignInit(session->Handle(), &mechanism, objectHandle);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kKeySign, kSignInitFailed);
        CKRV_ERROR(kKeySign, rv);
        return false;
    }
    // OpenSSL's buffer holds RSA_size bytes; the length is a CK_ULONG, not an int.
    CK_ULONG signatureLength = static_cast<CK_ULONG>(rsaSize);
    rv = f->C_Sign(session->Handle(), const_cast<unsigned char*>(data), length, sigret, &signatureLength);
    if (rv != CKR_OK || signatureLength > static_cast<CK_ULONG>(rsaSize)) {
        WRAPPER_ERROR(kKeySign, kSignFailed);
        CKRV_ERROR(kKeySign, rv == CKR_OK ? CKR_SIGNATURE_LEN_RANGE : rv);
        return false;
    }
    *siglen = static_cast<unsigned int>(signatureLength);
    return true;
}

int Key::Verify(int, const unsigned char*, unsigned int, const unsigned char*, unsigned int, const RSA*) {
    return NotSupported(kKeyVerify);
}

int Key::Encrypt(int, const unsigned char*, unsigned char*, RSA*, int) { return NotSupported(kKeyEncrypt); }

int Key::Decrypt(int, const unsigned char*, unsigned char*, RSA*, int) { return NotSupported(kKeyDecrypt); }

}  // namespace pkcs11
