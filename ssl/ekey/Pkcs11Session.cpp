// Session and session objects of the PKCS#11 wrapper: login and PIN state, the
// listing of certificates and RSA private keys, attributes, certificates as X509.
#include <openssl/err.h>

#include "ssl/ekey/ExData.h"
#include "ssl/ekey/WrapperErrors.h"
#include "ssl/ekey/pkcs11_wrapper.h"

namespace pkcs11 {

using namespace wrapper_error;

// Both macros report the fixed file name "pkcs11_wrapper" and the line where the macro is used.
#define WRAPPER_ERROR(f, r) PutWrapperError((f), (r), "pkcs11_wrapper", __LINE__)
#define CKRV_ERROR(f, rv) PutCkrvError((f), (rv), "pkcs11_wrapper", __LINE__)

namespace {

int CertificateX509ExIndex() {
    // The static is built once, on the first call, and every thread shares it. A negative index
    // means it could not be created, and FromX509 checks for that.
    static const int index = NewRefCountedExIndex(CRYPTO_EX_INDEX_X509);
    return index;
}

}  // namespace

// --- Session -----------------------------------------------------------------

void Session::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Guards against a second C_CloseSession on the same handle. The flag is cleared even when
    // closing fails, so a failed close is not retried.
    if (!isOpen) return;
    CK_RV rv = Functions()->C_CloseSession(sessionHandle);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSessionClose, kCloseSessionFailed);
        CKRV_ERROR(kSessionClose, rv);
    }
    isOpen = false;
}

bool Session::IsLogin() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    CK_SESSION_INFO info{};
    // A failing query counts as not logged in, so NeedsPin then asks for a PIN.
    CK_RV rv = Functions()->C_GetSessionInfo(sessionHandle, &info);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSessionIsLogin, kIsLoginFailed);
        CKRV_ERROR(kSessionIsLogin, rv);
        return false;
    }
    // The security officer's read-write state counts as logged in too. Both public-session states
    // do not.
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS ||
           info.state == CKS_RW_SO_FUNCTIONS;
}

bool Session::Login(const std::string& pin) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The PIN goes to the module as it is, without a copy of ours.
    CK_RV rv = Functions()->C_Login(sessionHandle, CKU_USER,
                                    reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.data())),
                                    static_cast<CK_ULONG>(pin.size()));
    // In PKCS#11 a login covers all of an application's sessions on a token, so "already logged
    // in" means the same as success here.
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        WRAPPER_ERROR(kSessionLogin, kLoginFailed);
        CKRV_ERROR(kSessionLogin, rv);
        return false;
    }
    // Private objects are visible now; also when another session of ours logged in
    // after this one listed the token.
    objectsStale = true;
    return true;
}

bool Session::GetTokenFlags(CK_FLAGS* flags) {
    CK_TOKEN_INFO info{};
    // Reads the flags through the slot without taking this session's lock. If the read fails, both
    // IsUserPinFinalTry and IsUserPinLocked answer false.
    if (!slot->GetTokenInfo(&info)) return false;
    *flags = info.flags;
    return true;
}

bool Session::IsUserPinFinalTry() {
    CK_FLAGS flags = 0;
    return GetTokenFlags(&flags) && (flags & CKF_USER_PIN_FINAL_TRY) != 0;
}

bool Session::IsUserPinLocked() {
    CK_FLAGS flags = 0;
    return GetTokenFlags(&flags) && (flags & CKF_USER_PIN_LOCKED) != 0;
}

bool Session::ScanObjects() {
    CK_FUNCTION_LIST* f = Functions();
    // An empty template matches every object the session may see; private objects show up only
    // after login.
    CK_RV rv = f->C_FindObjectsInit(sessionHandle, nullptr, 0);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSessionRefreshSessionObj, kFindObjectsInitFailed);
        CKRV_ERROR(kSessionRefreshSessionObj, rv);
        return false;
    }
    std::vector<CK_OBJECT_HANDLE> found;
    bool ok = true;
    for (;;) {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        CK_ULONG count = 0;
        // Asks for one handle per call until the module reports none left.
        rv = f->C_FindObjects(sessionHandle, &handle, 1, &count);
        if (rv != CKR_OK) {
            WRAPPER_ERROR(kSessionRefreshSessionObj, kFindObjectsFailed);
            CKRV_ERROR(kSessionRefreshSessionObj, rv);
            ok = false;
            break;
        }
        if (count == 0) break;
        found.push_back(handle);
    }
    // Every successful C_FindObjectsInit is ended, or the session stays busy with
    // the search and refuses the next one.
    rv = f->C_FindObjectsFinal(sessionHandle);
    if (rv != CKR_OK) {
        WRAPPER_ERROR(kSessionRefreshSessionObj, kFindObjectsFinalFailed);
        CKRV_ERROR(kSessionRefreshSessionObj, rv);
    }
    // When a C_FindObjects call failed, the old handle lists stay as they were.
    if (!ok) return false;

    // The lists are rebuilt only after a complete search, so their indices follow the module's
    // search order.
    certHandles.clear();
    privateKeyHandles.clear();
    for (CK_OBJECT_HANDLE handle : found) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_ULONG length = sizeof objectClass;
        CK_ATTRIBUTE attr{CKA_CLASS, &objectClass, length};
        rv = f->C_GetAttributeValue(sessionHandle, handle, &attr, 1);
        if (rv != CKR_OK) {
            WRAPPER_ERROR(kSessionObjGetAttribute, kGetAttributeValueFailed);
            CKRV_ERROR(kSessionObjGetAttribute, rv);
            return false;
        }
        // Starts at ~0 because CKC_X_509 and CKK_RSA are both 0; a value the module leaves
        // unwritten must not look like either one.
        CK_ULONG subtype = ~0UL;
        CK_ATTRIBUTE sub{objectClass == CKO_CERTIFICATE ? CKA_CERTIFICATE_TYPE : CKA_KEY_TYPE, &subtype,
                         sizeof subtype};
        if (objectClass != CKO_CERTIFICATE && objectClass != CKO_PRIVATE_KEY) continue;
        // An object whose subtype cannot be read is skipped rather than failing the whole scan.
        if (f->C_GetAttributeValue(sessionHandle, handle, &sub, 1) != CKR_OK) continue;
        if (objectClass == CKO_CERTIFICATE && subtype == CKC_X_509) certHandles.push_back(handle);
        if (objectClass == CKO_PRIVATE_KEY && subtype == CKK_RSA) privateKeyHandles.push_back(handle);
    }
    return true;
}

bool Session::RefreshSessionObj() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A failed scan leaves objectsStale set, so the next count or lookup tries again.
    if (!objectsStale) return true;
    if (!ScanObjects()) return false;
    objectsStale = false;
    return true;
}

int Session::GetCertificateCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // -1 on failure, so callers that loop while i < count do nothing.
    return RefreshSessionObj() ? static_cast<int>(certHandles.size()) : -1;
}

int Session::GetPrivateKeyCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return RefreshSessionObj() ? static_cast<int>(privateKeyHandles.size()) : -1;
}

RefPtr<Certificate> Session::GetCertificate(int index) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The mutex is recursive because RefreshSessionObj takes it again. The index is checked after
    // the refresh, against the lists as they are now.
    if (!RefreshSessionObj() || index < 0 || static_cast<size_t>(index) >= certHandles.size()) return nullptr;
    // Share adds a reference for the new object, so the session stays alive as long as any
    // Certificate made from it.
    return MakeRef<Certificate>(certHandles[static_cast<size_t>(index)], RefPtr<Session>::Share(this));
}

RefPtr<Key> Session::GetPrivateKey(int index) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!RefreshSessionObj() || index < 0 || static_cast<size_t>(index) >= privateKeyHandles.size()) return nullptr;
    return MakeRef<Key>(privateKeyHandles[static_cast<size_t>(index)], RefPtr<Session>::Share(this));
}

// --- SessionObj ----------------------------------------------------------------

bool SessionObj::GetAttribute(CK_ATTRIBUTE_TYPE type, void* buffer, CK_ULONG* length) {
    // A null buffer asks the module for the length only. A null length pointer fails without
    // calling the module.
    CK_ATTRIBUTE attr{type, buffer, length ? *length : 0};
    CK_RV rv = length ? session->Functions()->C_GetAttributeValue(session->Handle(), objectHandle, &attr, 1)
                      : CKR_ARGUMENTS_BAD;
    // A module may answer CKR_OK but mark the value unavailable. That case is reported as an
    // invalid attribute type, so the CK_RV text still says something.
    if (rv != CKR_OK || attr.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        WRAPPER_ERROR(kSessionObjGetAttribute, kGetAttributeValueFailed);
        CKRV_ERROR(kSessionObjGetAttribute, rv == CKR_OK ? CKR_ATTRIBUTE_TYPE_INVALID : rv);
        return false;
    }
    *length = attr.ulValueLen;
    return true;
}

bool SessionObj::GetAttribute(CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value) {
    CK_ULONG length = 0;
    value.clear();
    // Uses two calls: the first learns the size, the second fills the buffer. For example, a
    // 20-byte CKA_ID gives length 20, a buffer of 20, then the bytes.
    if (!GetAttribute(type, nullptr, &length)) return false;
    // A zero-length value is a success with an empty vector, and no second call is made.
    if (length == 0) return true;
    value.resize(length);
    if (!GetAttribute(type, value.data(), &length)) {
        value.clear();
        return false;
    }
    // Shrinks the buffer to the length the second call reports.
    value.resize(length);
    return true;
}

BIGNUM* SessionObj::GetBignumAttribute(CK_ATTRIBUTE_TYPE type) {
    std::vector<unsigned char> bytes;
    // An empty value gives null rather than a BIGNUM of zero.
    if (!GetAttribute(type, bytes) || bytes.empty()) return nullptr;
    // PKCS#11 big integers are unsigned big-endian bytes, which is the order BN_bin2bn reads.
    return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

// --- Certificate -----------------------------------------------------------------

Certificate::Certificate(CK_OBJECT_HANDLE handle, RefPtr<Session> s) : SessionObj(handle, std::move(s)) {
    // A certificate without an identifier pairs with a key without one.
    ERR_set_mark();
    // Reading a missing CKA_ID pushes wrapper errors; popping to the mark removes them, so
    // constructing the object leaves the thread's error queue as it was.
    if (!GetAttribute(CKA_ID, ckaId)) ckaId.clear();
    ERR_pop_to_mark();
}

OpenSSL_Ptr<X509> Certificate::GetX509() {
    std::vector<unsigned char> der;
    // CKA_VALUE of an X.509 certificate object holds its DER encoding.
    if (!GetAttribute(CKA_VALUE, der)) return nullptr;
    const unsigned char* p = der.data();
    OpenSSL_Ptr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) {
        WRAPPER_ERROR(kCertificateGetX509, kD2iX509Failed);
        return nullptr;
    }
    // Stores this Certificate in the X509's extra data for FromX509. If that fails, the
    // OpenSSL_Ptr frees the new X509.
    if (!AttachRef(cert.Get(), CertificateX509ExIndex(), this)) return nullptr;
    return cert;
}

RefPtr<Certificate> Certificate::FromX509(X509* cert) {
    if (!cert || CertificateX509ExIndex() < 0) return nullptr;
    // Share adds a reference, so the result holds its own reference. An X509 with nothing attached
    // gives null.
    return RefPtr<Certificate>::Share(static_cast<Certificate*>(X509_get_ex_data(cert, CertificateX509ExIndex())));
}

}  // namespace pkcs11
