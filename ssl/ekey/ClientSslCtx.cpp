#include "ssl/ekey/ClientSslCtx.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/FileSystem.h"
#include "ssl/ekey/ScopeGuard.h"
#include "ssl/ekey/TokenRsaKey.h"

const char* const kTokenClientSigalgs = "RSA+SHA256:RSA+SHA384:RSA+SHA512";

namespace {

ClientCtxStatus UseClientCertificate(SSL_CTX* ctx, const OpenSSL_Ptr<X509>& cert, const OpenSSL_Ptr<EVP_PKEY>& key) {
    if (cert && SSL_CTX_use_certificate(ctx, cert.Get()) != 1) return ClientCtxStatus::kUseCertificateFailed;
    if (key && SSL_CTX_use_PrivateKey(ctx, key.Get()) != 1) return ClientCtxStatus::kUsePrivateKeyFailed;
    if (key && IsTokenKey(key.Get())) {
        if (SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set1_client_sigalgs_list(ctx, kTokenClientSigalgs) != 1) {
            return ClientCtxStatus::kSigalgsFailed;
        }
    }
    return ClientCtxStatus::kOk;
}

}  // namespace

SslCtxPtr NewSslCtx(const OpenSSL_Ptr<X509>& cert, const OpenSSL_Ptr<EVP_PKEY>& key, X509_STORE* store,
                    ClientCtxStatus* status) {
    ClientCtxStatus ignored;
    if (!status) status = &ignored;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        X509_STORE_free(store);
        *status = ClientCtxStatus::kCtxNewFailed;
        return nullptr;
    }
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

ClientSslSetup BuildClientSslCtx(const KeyCertPair* chosen, X509* caCert) {
    ClientSslSetup setup;
    OpenSSL_Ptr<X509> cert;
    if (chosen && chosen->provider && chosen->cert) {
        cert = chosen->cert;
        setup.key = chosen->provider->GetPrivateKey(cert);
        if (!setup.key) {
            setup.status = ClientCtxStatus::kNoPrivateKey;
            return setup;
        }
    }
    X509_STORE* store = X509_STORE_new();
    if (store && caCert) X509_STORE_add_cert(store, caCert);
    setup.ctx = NewSslCtx(cert, setup.key, store, &setup.status);
    if (!setup.ctx) setup.key.Reset();
    return setup;
}

OpenSSL_Ptr<X509> LoadCaCertificate(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes) || bytes.empty()) return nullptr;
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    OpenSSL_Ptr<X509> cert(bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr);
    BIO_free(bio);
    if (!cert) {
        ERR_clear_error();   // not PEM: try DER
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        cert = OpenSSL_Ptr<X509>(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    }
    return cert;
}
