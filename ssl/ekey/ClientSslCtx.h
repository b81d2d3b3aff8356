#pragma once
// The SSL context of the client side of the hub link, built from the login's
// choice: a token certificate with the key that signs on the token, or none (soft
// encryption), and the CA that the hub's certificate must verify against.
#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "ssl/ekey/KeyProvider.h"

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// Signature algorithms a token key can make (PKCS #1 v1.5 over a hash).
extern const char* const kTokenClientSigalgs;

enum class ClientCtxStatus {
    kOk,
    kNoPrivateKey,          // the provider gave no key for the certificate
    kCtxNewFailed,          // SSL_CTX_new failed
    kUseCertificateFailed,  // SSL_CTX_use_certificate failed
    kUsePrivateKeyFailed,   // SSL_CTX_use_PrivateKey failed (or does not match)
    kSigalgsFailed,         // the token's signature algorithms were refused
};

// A client context: TLS 1.2 or newer, OpenSSL's bug workarounds, the hub's
// certificate verified (the handshake fails otherwise). With a certificate and key
// they are the client's; a token key limits the link to TLS 1.2 and to signature
// algorithms the token can make (TLS 1.3 and RSA-PSS need raw RSA, which the token
// does not offer). store, when given, becomes the context's (also on failure).
SslCtxPtr NewSslCtx(const OpenSSL_Ptr<X509>& cert, const OpenSSL_Ptr<EVP_PKEY>& key, X509_STORE* store,
                    ClientCtxStatus* status);

struct ClientSslSetup {
    SslCtxPtr ctx;                // null on failure
    OpenSSL_Ptr<EVP_PKEY> key;    // the token key in use (kept for reconnects)
    ClientCtxStatus status = ClientCtxStatus::kOk;
};

// The certificates the hub's must verify against, in any order: a root CA, the
// intermediate CAs between it and the hub, or an intermediate alone.
using CaCertificates = std::vector<OpenSSL_Ptr<X509>>;

// A store that trusts every certificate of ca, each as an anchor of its own: an
// intermediate CA alone verifies what it issued (none: an empty store, against which
// no hub's certificate verifies, so every handshake fails). Null when it cannot be
// made; NewSslCtx then leaves the context its own empty store.
X509_STORE* NewCaStore(const CaCertificates& ca);

// The context for the chosen certificate (null: soft encryption, no client
// certificate), trusting ca. Each OpenSSL step that fails is logged
// ("SSL_CTX_new failed!" and the like).
ClientSslSetup BuildClientSslCtx(const KeyCertPair* chosen, const CaCertificates& ca);

// The CA certificates in the bytes of a PEM file, every one it holds (as loading
// the file as verify locations takes them), or in a DER file, its one. None when
// they hold no certificate, or when a PEM block in them does not decode: a CA file
// that is partly broken is not trusted in part.
CaCertificates DecodeCaCertificates(const std::string& bytes);
// The bytes of a CA file: read only when it is a regular file of at most
// kMaxCaFileSize bytes (links followed). Anything else (a FIFO, a device such as
// /dev/zero, a folder, a larger file) is not read and is logged as unusable, as is
// a file that cannot be read; a missing file is not logged. Callable from any thread.
constexpr size_t kMaxCaFileSize = 1u << 20;
bool ReadCaFile(const std::string& path, std::string& bytes);
// The CA certificates of a PEM or DER file; none when it cannot be read.
CaCertificates LoadCaCertificates(const std::string& path);
