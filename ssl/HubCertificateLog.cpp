/*
 * Writes the log lines about the hub's certificate. After a connect, that is its subject. After a
 * refused handshake, it is its subject, issuer and validity, plus one line built from OpenSSL's
 * verification result.
 */
#include "ssl/HubCertificateLog.h"

#include <openssl/x509_vfy.h>

#include "engine/Logger.h"
#include "ssl/ekey/CertText.h"

namespace {

// The hub's certificate: the one the session took, or, when the verification
// refused it before the session took it, the first of the chain the hub sent.
X509* PeerCertificate(SSL* ssl) {
    if (X509* cert = SSL_get0_peer_certificate(ssl)) return cert;
    // The chain as the peer sent it, which on the client side starts with the hub's own
    // certificate.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    return chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
}

}  // namespace

void LogHubCertificate(SSL* ssl) {
    if (!ssl) return;
    if (X509* cert = SSL_get0_peer_certificate(ssl))
        LOG_MAIN(1, "服务器证书[%s]", X509NameToString(X509_get_subject_name(cert)).c_str());
    else
        LOG_MAIN(1, "服务器没有提供证书");
}

void LogRefusedHubCertificate(SSL* ssl) {
    if (!ssl) return;
    if (X509* cert = PeerCertificate(ssl)) {
        LOG_MAIN(1, "服务器证书[%s]", X509NameToString(X509_get_subject_name(cert)).c_str());
        LOG_MAIN(1, "服务器证书的签发者是[%s]", X509NameToString(X509_get_issuer_name(cert)).c_str());
        LOG_MAIN(1, "服务器证书的有效期是[%s] -[%s]", Asn1TimeToString(X509_get0_notBefore(cert)).c_str(),
                 Asn1TimeToString(X509_get0_notAfter(cert)).c_str());
    }
    // Read even when no certificate came, so the level-3 line is written in every case.
    const long result = SSL_get_verify_result(ssl);
    const char* text = X509_verify_cert_error_string(result);
    LOG_MAIN(3, "%s", RefusedCertificateText(result, text ? text : "").c_str());
}

std::string RefusedCertificateText(long verifyResult, const char* verifyText) {
    // snprintf cuts a line longer than 512 bytes short instead of overrunning the buffer.
    char line[512];
    switch (verifyResult) {
    // Verification passed, so the handshake failed for another reason, and the generic failure
    // text is returned.
    case X509_V_OK: return "与服务器建立SSL连接失败";   // verified: it failed over something else
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        snprintf(line, sizeof line, "找不到服务器证书的签发者的证书，验证服务器证书失败（%ld, %s）", verifyResult,
                 verifyText);
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        snprintf(line, sizeof line, "服务器证书的有效期未到，证书无效（%ld, %s）", verifyResult, verifyText);
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        snprintf(line, sizeof line, "服务器证书超出有效期，证书无效（%ld, %s）", verifyResult, verifyText);
        break;
    // Any other result reports only OpenSSL's text, without the numeric code.
    default: snprintf(line, sizeof line, "服务器证书验证失败：%s", verifyText); break;
    }
    return line;
}
