/*
 * Emulates these CryptoAPI calls over a folder of files, with OpenSSL doing the work. Opening the
 * store reads every .cer file in name order into reference-counted entries. Acquiring a
 * certificate's key loads its .key and .csp files into a Provider, a Hash made on that provider
 * holds a caller-set value, and signing it runs PKCS #1 v1.5 and reverses the bytes. Provider and
 * Hash handles are raw pointers, used only while a set of live ones under one mutex holds them.
 */
#include "platform/CryptoApi.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/StringUtil.h"

namespace platform::capi {

namespace {

// One certificate of the store. Contexts are counted like CryptoAPI's: the store
// holds one reference, each enumerated or duplicated context another.
struct CertEntry : CERT_CONTEXT {
    // The DER certificate; pbCertEncoded points into it, so it must not be resized once the entry
    // is in the store.
    std::vector<BYTE> encoded;
    // The serial, least significant byte first; the SerialNumber blob in info points into it.
    std::vector<BYTE> serial;
    CERT_INFO info{};
    // Paths only: the key and provider files are read when the private key is acquired, not when
    // the store opens.
    std::string keyPath;
    std::string cspPath;
    // The entry's position in the store, from which CertEnumCertificatesInStore finds the next
    // one.
    size_t index = 0;
    // Starts at 1, the store's own reference.
    std::atomic<int> refs{1};
};

void AddRef(const CertEntry* entry) { const_cast<CertEntry*>(entry)->refs.fetch_add(1); }
// fetch_sub returns the old count, so 1 means this was the last reference. Example: an enumerated
// entry has 2; closing the store leaves 1, and freeing the context reaches 0 and deletes it.
void Release(const CertEntry* entry) {
    if (const_cast<CertEntry*>(entry)->refs.fetch_sub(1) == 1) delete entry;
}

struct Provider {
    EVP_PKEY* key = nullptr;
    std::string name;
    ~Provider() { EVP_PKEY_free(key); }
};

// prov is not owned; it may be released before the hash, so CryptSignHash checks that it is still
// live before using it.
struct Hash {
    Provider* prov = nullptr;
    ALG_ID alg = 0;
    std::vector<BYTE> value;
    bool valueSet = false;
};

// Live handles, so a wrong or released handle is refused rather than used.
std::mutex g_handleLock;
std::set<Provider*> g_providers;
std::set<Hash*> g_hashes;

// Callers hold g_handleLock; the handle is only looked up, and is used as a pointer only when the
// set holds it.
Provider* FindProvider(HCRYPTPROV handle) {
    auto* p = reinterpret_cast<Provider*>(handle);
    return g_providers.count(p) ? p : nullptr;
}

Hash* FindHash(HCRYPTHASH handle) {
    auto* h = reinterpret_cast<Hash*>(handle);
    return g_hashes.count(h) ? h : nullptr;
}

// Tries DER first, then PEM, and re-encodes the result so der is DER whichever form the file had;
// the serial is written little-endian at its minimal length, so a zero serial gives an empty one.
bool ReadCertificate(const std::string& path, std::vector<BYTE>& der, std::vector<BYTE>& serial) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    if (!cert) {
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
    }
    if (!cert) return false;
    unsigned char* out = nullptr;
    int len = i2d_X509(cert, &out);
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    bool ok = len > 0 && bn;
    if (ok) {
        der.assign(out, out + len);
        serial.resize(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2lebinpad(bn, serial.data(), static_cast<int>(serial.size()));
    }
    BN_free(bn);
    OPENSSL_free(out);
    X509_free(cert);
    return ok;
}

// Null for any algorithm not listed, which CryptCreateHash uses to refuse it.
const EVP_MD* DigestOf(ALG_ID alg) {
    switch (alg) {
        case CALG_SSL3_SHAMD5: return EVP_md5_sha1();
        case CALG_MD5: return EVP_md5();
        case CALG_SHA1: return EVP_sha1();
        case CALG_SHA_256: return EVP_sha256();
        case CALG_SHA_384: return EVP_sha384();
        case CALG_SHA_512: return EVP_sha512();
        default: return nullptr;
    }
}

// A private key file that others can read is not a private key: refuse it.
EVP_PKEY* LoadPrivateKey(const std::string& path) {
    struct stat st {};
    // Any group or other permission bit refuses the key: 0600 passes, 0640 or 0601 does not; a
    // file that cannot be stat'ed is refused too.
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0) return nullptr;
    std::string pem;
    if (!ReadWholeFile(path, pem)) return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

std::string FirstLine(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return {};
    // With no newline the whole text is kept; a missing file gives empty, which
    // CryptAcquireCertificatePrivateKey takes as no key.
    return Trim(text.substr(0, text.find('\n')));
}

// outLen goes in as the room in out and comes back as the signature's length; the value must
// already be a digest of md's size.
bool SignWith(EVP_PKEY* key, const EVP_MD* md, const std::vector<BYTE>& value, BYTE* out, size_t* outLen) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
              EVP_PKEY_sign(ctx, out, outLen, value.data(), value.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace

struct CertStore {
    std::vector<CertEntry*> entries;
};

// An empty variable counts as unset; with HOME unset too, the path starts at the root.
std::string CapiStoreFolder() {
    if (const char* s = getenv("MIRVO_CAPI_STORE"); s && *s) return s;
    if (const char* x = getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/mirvo/capi/MY";
    const char* home = getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/mirvo/capi/MY";
}

// The provider argument is ignored. A .cer that cannot be read is skipped, and an empty folder
// gives an empty store rather than null.
HCERTSTORE CertOpenSystemStore(HCRYPTPROV, const char* subsystem) {
    if (!subsystem || !EqualsNoCase(subsystem, "MY")) return nullptr;
    const std::string folder = CapiStoreFolder();
    std::vector<DirEntry> files;
    if (!ListDirectory(folder, files)) return nullptr;
    std::vector<std::string> bases;
    for (const auto& f : files) {
        // Drops the four characters of the extension, whatever their case.
        if (!f.directory && EndsWithNoCase(f.name, ".cer")) bases.push_back(f.name.substr(0, f.name.size() - 4));
    }
    std::sort(bases.begin(), bases.end());
    auto* store = new CertStore;
    for (const auto& base : bases) {
        auto* entry = new CertEntry;
        if (!ReadCertificate(JoinPath(folder, base + ".cer"), entry->encoded, entry->serial)) {
            delete entry;
            continue;
        }
        entry->dwCertEncodingType = X509_ASN_ENCODING;
        entry->pbCertEncoded = entry->encoded.data();
        entry->cbCertEncoded = static_cast<DWORD>(entry->encoded.size());
        entry->info.SerialNumber = {static_cast<DWORD>(entry->serial.size()), entry->serial.data()};
        entry->pCertInfo = &entry->info;
        entry->hCertStore = nullptr;
        entry->keyPath = JoinPath(folder, base + ".key");
        entry->cspPath = JoinPath(folder, base + ".csp");
        entry->index = store->entries.size();
        store->entries.push_back(entry);
    }
    return store;
}

// Contexts a caller still holds outlive the store until they are freed.
BOOL CertCloseStore(HCERTSTORE store, DWORD) {
    if (!store) return 0;
    for (auto* entry : store->entries) Release(entry);
    delete store;
    return 1;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT prev) {
    if (!store) return nullptr;
    size_t next = 0;
    // The index is read before prev is released, since the release may delete it.
    if (prev) {
        const auto* entry = static_cast<const CertEntry*>(prev);
        next = entry->index + 1;
        Release(entry);
    }
    // Past the end prev is still released, so the enumeration ends with no context left open.
    if (next >= store->entries.size()) return nullptr;
    AddRef(store->entries[next]);
    return store->entries[next];
}

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert) {
    if (cert) AddRef(static_cast<const CertEntry*>(cert));
    return cert;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert) {
    if (cert) Release(static_cast<const CertEntry*>(cert));
    return 1;
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT cert, DWORD, void*, HCRYPTPROV* prov,
                                       DWORD* keySpec, BOOL* callerFree) {
    if (!cert || !prov) return 0;
    const auto* entry = static_cast<const CertEntry*>(cert);
    // Built in a unique_ptr so each early return frees it; it becomes a handle only once it is in
    // g_providers.
    auto provider = std::make_unique<Provider>();
    provider->name = FirstLine(entry->cspPath);
    if (provider->name.empty()) return 0;
    provider->key = LoadPrivateKey(entry->keyPath);
    if (!provider->key) return 0;
    std::lock_guard<std::mutex> guard(g_handleLock);
    g_providers.insert(provider.get());
    *prov = reinterpret_cast<HCRYPTPROV>(provider.release());
    if (keySpec) *keySpec = AT_KEYEXCHANGE;
    if (callerFree) *callerFree = 1;
    return 1;
}

// Hashes made on this provider stay in g_hashes; CryptSignHash refuses them afterwards.
BOOL CryptReleaseContext(HCRYPTPROV handle, DWORD) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Provider* p = FindProvider(handle);
    if (!p) return 0;
    g_providers.erase(p);
    delete p;
    return 1;
}

BOOL CryptGetProvParam(HCRYPTPROV handle, DWORD param, BYTE* data, DWORD* length, DWORD) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Provider* p = FindProvider(handle);
    if (!p || param != PP_NAME || !length) return 0;
    // Counts the terminating zero: a name of 3 characters needs 4 bytes. With data null or too
    // little room, length is set to this.
    const DWORD needed = static_cast<DWORD>(p->name.size() + 1);
    if (!data) {
        *length = needed;
        return 1;
    }
    if (*length < needed) {
        *length = needed;
        return 0;
    }
    std::copy(p->name.c_str(), p->name.c_str() + needed, data);
    *length = needed;
    return 1;
}

BOOL CryptCreateHash(HCRYPTPROV handle, ALG_ID alg, uintptr_t, DWORD, HCRYPTHASH* hash) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Provider* p = FindProvider(handle);
    if (!p || !hash || !DigestOf(alg)) return 0;
    auto* h = new Hash{p, alg, {}, false};
    g_hashes.insert(h);
    *hash = reinterpret_cast<HCRYPTHASH>(h);
    return 1;
}

BOOL CryptSetHashParam(HCRYPTHASH handle, DWORD param, const BYTE* data, DWORD) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Hash* h = FindHash(handle);
    if (!h || param != HP_HASHVAL || !data) return 0;
    // Reads exactly the digest's size from data, e.g. 32 bytes for CALG_SHA_256 or 36 for
    // CALG_SSL3_SHAMD5; data must hold that many.
    const int size = EVP_MD_get_size(DigestOf(h->alg));
    h->value.assign(data, data + size);
    h->valueSet = true;
    return 1;
}

BOOL CryptSignHash(HCRYPTHASH handle, DWORD keySpec, const char*, DWORD, BYTE* signature, DWORD* length) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Hash* h = FindHash(handle);
    if (!h || !length || !h->valueSet || !g_providers.count(h->prov)) return 0;
    if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return 0;
    // The signature is as long as the key's modulus: 256 bytes for a 2048-bit key.
    const DWORD needed = static_cast<DWORD>(EVP_PKEY_get_size(h->prov->key));
    if (!signature) {
        *length = needed;
        return 1;
    }
    if (*length < needed) {
        *length = needed;
        return 0;
    }
    size_t outLen = *length;
    if (!SignWith(h->prov->key, DigestOf(h->alg), h->value, signature, &outLen)) return 0;
    std::reverse(signature, signature + outLen);   // CryptoAPI's byte order
    *length = static_cast<DWORD>(outLen);
    return 1;
}

BOOL CryptDestroyHash(HCRYPTHASH handle) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    Hash* h = FindHash(handle);
    if (!h) return 0;
    g_hashes.erase(h);
    OPENSSL_cleanse(h->value.data(), h->value.size());
    delete h;
    return 1;
}

int OpenProviderCount() {
    std::lock_guard<std::mutex> guard(g_handleLock);
    return static_cast<int>(g_providers.size());
}

}  // namespace platform::capi
