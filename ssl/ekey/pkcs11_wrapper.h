#pragma once
// A small object wrapper over a PKCS#11 module's function list: Context (one
// loaded module), Slot, Session and the session objects Certificate and Key.
// Every object holds its parent through a RefPtr, so a key keeps its session,
// slot and module alive. Failures go on OpenSSL's error queue of the calling
// thread through the wrapper's error libraries; nothing here logs.
#include <p11-kit/pkcs11.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "ssl/ekey/OpenSSL_Ptr.h"
#include "ssl/ekey/RefCounted.h"

namespace pkcs11 {

class Slot;
class Session;
class Certificate;
class Key;

// One loaded and initialised module. There is one Context per module for the
// process: a second C_Initialize/C_Finalize pair on the same module would end the
// sessions of the first (a reconnect reads the token again while the old key may
// still be in use).
class Context : public RefCounted {
public:
    // The module's Context, loaded and initialised on first use; null on failure.
    static RefPtr<Context> New(const std::string& modulePath);

    // Lists the slots with a token; lists again when refresh is set (a token may
    // have been inserted since). False when the module cannot list them.
    bool InitSlots(bool refresh = false);
    int GetSlotCount();
    RefPtr<Slot> GetSlot(int index);

    CK_FUNCTION_LIST* Functions() const { return functionList; }
    const std::string& ModulePath() const { return modulePath; }

private:
    Context() = default;
    ~Context() override;

    std::string modulePath;
    std::unique_ptr<platform::SharedLibrary> dso;
    CK_FUNCTION_LIST* functionList = nullptr;
    bool initializedByUs = false;
    int slotCount = -1;
    std::vector<CK_SLOT_ID> slotIds;
    std::mutex slotLock;
};

// Forgets the modules kept for the process; each is finalised and unloaded when
// its last object is released. Called at shutdown, before OpenSSL's own clean-up
// (the modules use OpenSSL themselves), and by tests between token set-ups.
void ReleaseModules();

class Slot : public RefCounted {
public:
    Slot(CK_SLOT_ID id, RefPtr<Context> ctx) : slotId(id), context(std::move(ctx)) {}
    // Asked afresh on every call (PIN flags change with each login).
    bool GetTokenInfo(CK_TOKEN_INFO* info);
    RefPtr<Session> NewSession(bool readOnly);

    CK_SLOT_ID Id() const { return slotId; }
    CK_FUNCTION_LIST* Functions() const { return context->Functions(); }

private:
    CK_SLOT_ID slotId;
    RefPtr<Context> context;
};

class Session : public RefCounted {
public:
    Session(CK_SESSION_HANDLE handle, RefPtr<Slot> s) : sessionHandle(handle), slot(std::move(s)) {}

    void Close();
    bool IsOpen() const { return isOpen; }
    // True when the user (or the security officer) is logged in to the token.
    bool IsLogin();
    bool Login(const std::string& pin);
    bool IsUserPinFinalTry();
    bool IsUserPinLocked();
    // Lists the session's X.509 certificates and RSA private keys when the list is
    // stale (at creation and after a login).
    bool RefreshSessionObj();
    int GetCertificateCount();
    int GetPrivateKeyCount();
    RefPtr<Certificate> GetCertificate(int index);
    RefPtr<Key> GetPrivateKey(int index);

    CK_SESSION_HANDLE Handle() const { return sessionHandle; }
    CK_FUNCTION_LIST* Functions() const { return slot->Functions(); }
    // A session serves one operation at a time: the login thread's listing and the
    // comm thread's signing must not interleave their multi-call operations.
    std::recursive_mutex& Lock() { return lock; }
    // Test seam: whether the token's objects must be listed again.
    bool ObjectsStale() const { return objectsStale; }

private:
    ~Session() override { Close(); }
    bool GetTokenFlags(CK_FLAGS* flags);
    bool ScanObjects();

    CK_SESSION_HANDLE sessionHandle;
    bool objectsStale = true;
    bool isOpen = true;
    std::vector<CK_OBJECT_HANDLE> certHandles;
    std::vector<CK_OBJECT_HANDLE> privateKeyHandles;
    RefPtr<Slot> slot;
    std::recursive_mutex lock;
};

class SessionObj : public RefCounted {
public:
    SessionObj(CK_OBJECT_HANDLE handle, RefPtr<Session> s) : objectHandle(handle), session(std::move(s)) {}
    // One attribute into a buffer of *length bytes; *length becomes the real size.
    bool GetAttribute(CK_ATTRIBUTE_TYPE type, void* buffer, CK_ULONG* length);
    // One attribute of any size.
    bool GetAttribute(CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value);
    // The attribute's bytes as a big-endian number; null on failure.
    BIGNUM* GetBignumAttribute(CK_ATTRIBUTE_TYPE type);

    CK_OBJECT_HANDLE Handle() const { return objectHandle; }
    const RefPtr<Session>& GetSession() const { return session; }

protected:
    CK_OBJECT_HANDLE objectHandle;
    RefPtr<Session> session;
};

class Certificate : public SessionObj {
public:
    Certificate(CK_OBJECT_HANDLE handle, RefPtr<Session> s);
    // The certificate with this object attached (one reference); null on failure.
    OpenSSL_Ptr<X509> GetX509();
    // The object attached to a certificate made by GetX509, or null.
    static RefPtr<Certificate> FromX509(X509* cert);
    const std::vector<unsigned char>& CkaId() const { return ckaId; }

private:
    std::vector<unsigned char> ckaId;
};

class Key : public SessionObj {
public:
    Key(CK_OBJECT_HANDLE handle, RefPtr<Session> s);
    // An RSA key with the token key's modulus and exponent whose signing is done by
    // C_Sign; null on failure.
    OpenSSL_Ptr<EVP_PKEY> GetEvpPkey();
    const std::vector<unsigned char>& CkaId() const { return ckaId; }

    // The RSA method's entries.
    static int Sign(int type, const unsigned char* m, unsigned int mLen, unsigned char* sigret,
                    unsigned int* siglen, const RSA* rsa);
    static int Verify(int type, const unsigned char* m, unsigned int mLen, const unsigned char* sig,
                      unsigned int sigLen, const RSA* rsa);
    static int Encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
    static int Decrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);

private:
    bool SignDigestInfo(const unsigned char* data, CK_ULONG length, unsigned char* sigret, unsigned int* siglen,
                        int rsaSize);
    std::vector<unsigned char> ckaId;
};

// The wrapper's RSA method (made once) and the RSA extra-data slot of Key.
const RSA_METHOD* GetPkcs11RsaMethod();
int GetKeyRsaExIndex();

// Same identifier, byte for byte (two empty identifiers match).
inline bool SameCkaId(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) { return a == b; }

}  // namespace pkcs11
