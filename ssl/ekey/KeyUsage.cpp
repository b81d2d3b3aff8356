#include "ssl/ekey/KeyUsage.h"

#include <openssl/x509v3.h>

int GetKeyUsageBits(X509* cert) {
    if (!cert) return 0;
    int critical = -1;
    auto* usage = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, &critical, nullptr));
    if (!usage) {
        // -1: no extension, so no restriction. Otherwise the extension is there but
        // undecodable (or repeated): it must not turn into "every usage".
        return critical == -1 ? kKeyUsageAny : 0;
    }
    unsigned int bits = 0;
    const int length = ASN1_STRING_length(usage);
    for (int i = 0; i < 8 * length && i <= 31; ++i) {
        if (ASN1_BIT_STRING_get_bit(usage, i)) bits |= 1u << i;
    }
    ASN1_BIT_STRING_free(usage);
    if (critical > 0) bits |= kKeyUsageCritical;
    return static_cast<int>(bits);
}
