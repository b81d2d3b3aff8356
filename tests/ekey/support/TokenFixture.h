#pragma once
// A SoftHSM2 token holding a station's key (id 01) with a signing certificate
// (id 01) and a certificate for key encipherment only (id 02), both issued by a
// test CA.
#include <gtest/gtest.h>

#include <string>

#include "ssl/ekey/KeyProvider.h"
#include "support/SoftHsm.h"
#include "support/TestPki.h"

namespace ekey_test {

class TokenFixture : public ::testing::Test {
protected:
    static constexpr const char* kLabel = "Station Token";
    static constexpr const char* kPin = "731946";
    static constexpr const char* kSoPin = "55443322";

    void SetUp() override;
    void TearDown() override;

    // The provider of our token among the module's (matched by label); null when
    // it is not listed.
    RefPtr<KeyProvider> FindToken(const std::string& module, int usageMask);
    // The provider logged in with the right PIN, and its signing certificate.
    RefPtr<KeyProvider> LoggedInToken(OpenSSL_Ptr<X509>* signCert, const std::string& module = SoftHsm::Module());

    SoftHsm hsm;
    TestCa ca;
    OpenSSL_Ptr<EVP_PKEY> stationKey;
    OpenSSL_Ptr<X509> signCert;
    OpenSSL_Ptr<X509> encipherCert;
};

// The subject's common name of a certificate.
std::string CommonName(const OpenSSL_Ptr<X509>& cert);

}  // namespace ekey_test
