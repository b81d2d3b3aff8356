#pragma once
// The log lines about the hub's certificate: after a connect, and in detail when
// the handshake failed over it.
#include <openssl/ssl.h>

#include <string>

// Logs the subject of the hub's certificate ("服务器证书[...]"), or that it sent
// none, at level 1.
void LogHubCertificate(SSL* ssl);

// After a handshake that failed without a socket error: the hub's certificate
// (subject, issuer, validity) at level 1 when it sent one, then one level-3 line
// saying why, by OpenSSL's verification result.
void LogRefusedHubCertificate(SSL* ssl);

// That level-3 line for a verification result and OpenSSL's text of it.
std::string RefusedCertificateText(long verifyResult, const char* verifyText);
