/*
 * Before each test, builds a SoftHSM2 token with a label, SO PIN and user PIN. The token holds one
 * station key and two certificates that a freshly made test CA issued for that key. The fixture
 * then finds that token among the providers a PKCS#11 module lists. SetUp must run before
 * FindToken or LoggedInToken, which match the token by its label and log in with the fixture's
 * user PIN.
 */
#include "support/TokenFixture.h"

#include <openssl/err.h>

#include "ssl/ekey/CertText.h"
#include "ssl/ekey/KeyUsage.h"
#include "ssl/ekey/Pkcs11KeyProvider.h"
#include "ssl/ekey/pkcs11_wrapper.h"

namespace ekey_test {

void TokenFixture::SetUp() {
    // Empties OpenSSL's error queue for this thread, so errors left by an earlier test are not
    // read as this one's.
    ERR_clear_error();
    ca = MakeCa("Test Root CA");
    stationKey = TestKey(kStationKey);
    CertFields sign;
    sign.subject = {{"C", "CN"}, {"O", "Test Bank"}, {"CN", "station signing"}};
    sign.serial = 101;
    sign.keyUsage = "digitalSignature,nonRepudiation";
    signCert = ca.Issue(sign, stationKey.Get());
    CertFields encipher;
    encipher.subject = {{"CN", "station encipherment"}};
    encipher.serial = 102;
    encipher.keyUsage = "keyEncipherment";
    encipherCert = ca.Issue(encipher, stationKey.Get());

    // The key and the signing certificate share id 01, while the encipherment certificate takes 02
    // even though it is issued for the same key.
    hsm.InitToken(kLabel, kSoPin, kPin);
    hsm.ImportKey(kLabel, kPin, stationKey.Get(), "01");
    hsm.ImportCert(kLabel, kPin, signCert.Get(), "01");
    hsm.ImportCert(kLabel, kPin, encipherCert.Get(), "02");
}

void TokenFixture::TearDown() { ERR_clear_error(); }

RefPtr<KeyProvider> TokenFixture::FindToken(const std::string& module, int usageMask) {
    // Returns the first provider whose name equals the label, skipping any other token the module
    // lists.
    for (auto& provider : EnumTokens(module, usageMask)) {
        if (provider->GetName() == kLabel) return provider;
    }
    return nullptr;
}

RefPtr<KeyProvider> TokenFixture::LoggedInToken(OpenSSL_Ptr<X509>* cert, const std::string& module) {
    RefPtr<KeyProvider> token = FindToken(module, kUsageDigitalSignature);
    if (!token) return nullptr;
    auto certs = token->GetCertificates(kUsageDigitalSignature);
    // Fails unless exactly one certificate passes the digital-signature filter. The encipherment
    // certificate's key usage is keyEncipherment only, which leaves the signing one.
    if (certs.size() != 1 || !token->Login(certs[0], kPin)) return nullptr;
    *cert = certs[0];
    return token;
}

std::string CommonName(const OpenSSL_Ptr<X509>& cert) { return GetSubjectCommonName(cert.Get()); }

}  // namespace ekey_test
