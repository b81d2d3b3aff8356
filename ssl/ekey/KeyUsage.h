#pragma once
// The key-usage bits of a certificate, numbered as in the extension (bit 0 digital
// signature ... bit 8 decipher only), 0x8000 added when the extension is critical.
#include <openssl/x509.h>

// Usage mask of the login: certificates that may make digital signatures.
constexpr int kUsageDigitalSignature = 1;
constexpr int kKeyUsageCritical = 0x8000;
// A certificate without the extension may be used for anything.
constexpr int kKeyUsageAny = static_cast<int>(0xFFFF7FFF);

// 0 for no certificate and for an extension that cannot be decoded (a broken
// extension grants nothing).
int GetKeyUsageBits(X509* cert);
// (bits AND mask) = mask; mask 0 passes every certificate.
inline bool UsagePasses(int bits, int mask) { return (bits & mask) == mask; }
