#pragma once
// A small stand-in for the part of Windows' CryptoAPI that the CSP key provider
// uses: the current user's "MY" certificate store, the private key of a certificate
// (with the name of the provider that holds it), and hash signing with CryptoAPI's
// conventions (a caller-set hash value, the signature least significant byte first).
//
// The store is a folder (see CapiStoreFolder). Each entry is a set of files with
// one base name, in the order of their names:
//   NAME.cer   the certificate, DER or PEM
//   NAME.key   its RSA private key, PEM; refused when group or others may read it
//   NAME.csp   the name of the provider that holds the key (first line)
// A certificate without NAME.key or NAME.csp has no private key.
#include <cstdint>
#include <string>

namespace platform::capi {

using BYTE = uint8_t;
using DWORD = uint32_t;
using BOOL = int;
using ALG_ID = uint32_t;
using HCRYPTPROV = uintptr_t;
using HCRYPTHASH = uintptr_t;
struct CertStore;
using HCERTSTORE = CertStore*;

constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD AT_SIGNATURE = 2;
constexpr DWORD PP_NAME = 4;
constexpr DWORD HP_HASHVAL = 2;
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_SSL3_SHAMD5 = 0x8008;
constexpr ALG_ID CALG_SHA_256 = 0x800c;
constexpr ALG_ID CALG_SHA_384 = 0x800d;
constexpr ALG_ID CALG_SHA_512 = 0x800e;
constexpr DWORD X509_ASN_ENCODING = 1;

struct CRYPT_INTEGER_BLOB {
    DWORD cbData;
    BYTE* pbData;   // least significant byte first, as CryptoAPI keeps serial numbers
};
struct CERT_INFO {
    CRYPT_INTEGER_BLOB SerialNumber;
};
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;
    HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

// The folder of the current user's "MY" store: MIRVO_CAPI_STORE when set, else
// $XDG_DATA_HOME/mirvo/capi/MY (or ~/.local/share/mirvo/capi/MY).
std::string CapiStoreFolder();

// Opens the current user's system store of that name (only "MY" exists); null
// when the folder cannot be read.
HCERTSTORE CertOpenSystemStore(HCRYPTPROV reserved, const char* subsystem);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
// The certificate after prev (the first when prev is null); prev is freed. Null at
// the end. Each returned context must be freed or passed back in.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT prev);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert);

// A handle on the certificate's private key; the caller releases it with
// CryptReleaseContext (callerFree is always set).
BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT cert, DWORD flags, void* reserved,
                                       HCRYPTPROV* prov, DWORD* keySpec, BOOL* callerFree);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);
// PP_NAME: the provider's name with its terminating zero. data null asks the length.
BOOL CryptGetProvParam(HCRYPTPROV prov, DWORD param, BYTE* data, DWORD* length, DWORD flags);

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, uintptr_t key, DWORD flags, HCRYPTHASH* hash);
// HP_HASHVAL: sets the hash value; its length is the algorithm's (36 bytes for
// CALG_SSL3_SHAMD5).
BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags);
// PKCS #1 v1.5 signature of the hash value (DigestInfo-wrapped except for
// CALG_SSL3_SHAMD5), least significant byte first. signature null asks the length.
BOOL CryptSignHash(HCRYPTHASH hash, DWORD keySpec, const char* description, DWORD flags,
                   BYTE* signature, DWORD* length);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// Provider handles not yet released (lets tests prove that handles are released).
int OpenProviderCount();

}  // namespace platform::capi
