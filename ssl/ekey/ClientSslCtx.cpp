/*
 * Builds the client SSL context of the hub link. ReadCaFile reads a bounded regular file, and
 * DecodeCaCertificates takes every PEM certificate or else one DER certificate. NewCaStore turns
 * them into a store that treats each certificate as an anchor. BuildClientSslCtx asks the chosen
 * provider for the key and passes certificate, key and store to NewSslCtx. The result carries the
 * context, the key and a status telling which step failed.
 */
#include "ssl/ekey/ClientSslCtx.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include "engine/Logger.h"
#include "platform/RegularFile.h"
#include "ssl/ekey/CertText.h"
#include "ssl/ekey/ScopeGuard.h"
#include "ssl/ekey/TokenRsaKey.h"

const char* const kTokenClientSigalgs = "RSA+SHA256:RSA+SHA384:RSA+SHA512";

namespace {

// The certificate is set before the key because SSL_CTX_use_PrivateKey checks the key against the
// certificate already loaded. With neither given, nothing is set and kOk is returned.
ClientCtxStatus UseClientCertificate(SSL_CTX* ctx, const OpenSSL_Ptr<X509>& cert, const OpenSSL_Ptr<EVP_PKEY>& key) {
    if (cert && SSL_CTX_use_certificate(ctx, cert.Get()) != 1) {
        LOG_MAIN(1, "SSL_CTX_use_certificate failed!");
        return ClientCtxStatus::kUseCertificateFailed;
    }
    if (key && SSL_CTX_use_PrivateKey(ctx, key.Get()) != 1) {
        LOG_MAIN(1, "SSL_CTX_use_PrivateKey failed!");
        return ClientCtxStatus::kUsePrivateKeyFailed;
    }
    if (key && IsTokenKey(key.Get())) {
        if (SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set1_client_sigalgs_list(ctx, kTokenClientSigalgs) != 1) {
            return ClientCtxStatus::kSigalgsFailed;
        }
    }
    return ClientCtxStatus::kOk;
}

// Every certificate of the PEM blocks in bytes; none when one of the blocks does
// not decode. Other PEM blocks (a key, a revocation list) are passed over.
CaCertificates PemCertificates(const std::string& bytes) {
    CaCertificates certs;
    // The memory BIO is only read from, and it is freed as soon as the blocks are parsed.
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    STACK_OF(X509_INFO)* blocks = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!blocks) return certs;
    for (int i = 0; i < sk_X509_INFO_num(blocks); ++i) {
        X509* cert = sk_X509_INFO_value(blocks, i)->x509;
        // Share is needed because X509_INFO_free, run by pop_free below, frees each block's own
        // certificate.
        if (cert) certs.push_back(OpenSSL_Ptr<X509>::Share(cert));
    }
    sk_X509_INFO_pop_free(blocks, X509_INFO_free);
    return certs;
}

}  // namespace

X509_STORE* NewCaStore(const CaCertificates& ca) {
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        LOG_MAIN(1, "X509_STORE_new failed!");
        return nullptr;
    }
    // Each certificate of the CA file is an anchor of its own, an intermediate
    // included: a chain ends at the first one it meets, as the file's owner chose
    // to trust exactly these, and no root need stand behind an intermediate.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    for (const auto& cert : ca) {
        // One failed addition frees the whole store, so a CA set is never trusted in part.
        if (X509_STORE_add_cert(store, cert.Get()) != 1) {
            LOG_MAIN(1, "X509_STORE_add_cert failed!");
            X509_STORE_free(store);
            return nullptr;
        }
    }
    return store;
}

SslCtxPtr NewSslCtx(const OpenSSL_Ptr<X509>& cert, const OpenSSL_Ptr<EVP_PKEY>& key, X509_STORE* store,
                    ClientCtxStatus* status) {
    ClientCtxStatus ignored;
    // The status is optional: a null status is pointed at a local.
    if (!status) status = &ignored;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        LOG_MAIN(3, "SSL_CTX_new failed!");
        // The store was handed over, so it must be freed on this path. After
        // SSL_CTX_set_cert_store the context owns it, and freeing the context frees both.
        X509_STORE_free(store);
        *status = ClientCtxStatus::kCtxNewFailed;
        return nullptr;
    }
    // Frees the context on every early return. Dismiss keeps it only on success.
    ScopeGuard freeCtx(SSL_CTX_free, ctx);
    if (store) SSL_CTX_set_cert_store(ctx, store);
    SSL_CTX_set_options(ctx, SSL_OP_ALL);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    *status = UseClientCertificate(ctx, cert, key);
    if (*status != ClientCtxStatus::kOk) return nullptr;
    freeCtx.Dismiss();
    return SslCtxPtr(ctx);
}

ClientSslSetup BuildClientSslCtx(const KeyCertPair* chosen, const CaCertificates& ca) {
    ClientSslSetup setup;
    OpenSSL_Ptr<X509> cert;
    if (chosen && chosen->provider && chosen->cert) {
        cert = chosen->cert;
        setup.key = chosen->provider->GetPrivateKey(cert);
        if (!setup.key) {
            LOG_MAIN(1, "Not using certificate");
            setup.status = ClientCtxStatus::kNoPrivateKey;
            return setup;
        }
        // Before the context's own lines, so that a failure reads after the name.
        LOG_MAIN(1, "Using %s", X509NameToString(X509_get_subject_name(cert.Get())).c_str());
    }
    // NewCaStore may give null; the context then keeps its own empty store.
    setup.ctx = NewSslCtx(cert, setup.key, NewCaStore(ca), &setup.status);
    // Without a context, no key is kept for reconnects.
    if (!setup.ctx) setup.key.Reset();
    return setup;
}

CaCertificates DecodeCaCertificates(const std::string& bytes) {
    if (bytes.empty()) return {};
    CaCertificates certs = PemCertificates(bytes);
    if (!certs.empty()) return certs;
    // Drops the errors left by the failed PEM parse so that they do not show up in later error
    // reports.
    ERR_clear_error();   // not PEM: try DER
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Only the first DER certificate is taken.
    if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()))) certs.emplace_back(cert);
    return certs;
}

bool ReadCaFile(const std::string& path, std::string& bytes) {
    switch (platform::ReadRegularFile(path, kMaxCaFileSize, bytes)) {
    case platform::FileRead::kRead: return true;
    case platform::FileRead::kNone: return false;
    case platform::FileRead::kNotRegular:
        LOG_MAIN(3, "CA证书文件[%s]不是普通文件,无法使用", path.c_str());
        return false;
    case platform::FileRead::kTooLarge:
        LOG_MAIN(3, "CA证书文件[%s]大于%uMB,无法使用", path.c_str(), static_cast<unsigned>(kMaxCaFileSize >> 20));
        return false;
    case platform::FileRead::kFailed: break;
    }
    // Reached only from kFailed.
    LOG_MAIN(3, "CA证书文件[%s]无法读取:%s", path.c_str(), std::strerror(errno));
    return false;
}

CaCertificates LoadCaCertificates(const std::string& path) {
    std::string bytes;
    if (!ReadCaFile(path, bytes)) return {};
    return DecodeCaCertificates(bytes);
}
