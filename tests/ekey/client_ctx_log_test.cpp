// The client context refuses a certificate or key OpenSSL will not use: each
// refusal has its line in the system log, at its level, and no context results.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "engine/Logger.h"
#include "ssl/ekey/ClientSslCtx.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace {

TEST(ClientSslCtxLog, ACertificateOrKeyTheContextRefusesIsLogged) {
    testing_support::ProgramHome home;
    g_mainLog.SetFile("t.log");
    const ekey_test::TestCa ca = ekey_test::MakeCa("Test CA");
    ekey_test::CertFields fields;
    fields.subject = {{"CN", "station"}};
    const OpenSSL_Ptr<EVP_PKEY> stationKey = ekey_test::TestKey(ekey_test::kStationKey);
    const OpenSSL_Ptr<X509> station = ca.Issue(fields, stationKey.Get());
    // A key too small for the security level: OpenSSL refuses the certificate itself.
    const OpenSSL_Ptr<EVP_PKEY> weakKey(EVP_RSA_gen(512));
    ASSERT_TRUE(weakKey);
    const OpenSSL_Ptr<X509> weak = ca.Issue(fields, weakKey.Get());

    struct {
        const char* what;
        const OpenSSL_Ptr<X509>& cert;
        OpenSSL_Ptr<EVP_PKEY> key;
        ClientCtxStatus status;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a key of another certificate", station, ekey_test::TestKey(ekey_test::kOtherKey),
         ClientCtxStatus::kUsePrivateKeyFailed, {" [信息] SSL_CTX_use_PrivateKey failed!"}},
        {"a certificate of a weak key", weak, weakKey, ClientCtxStatus::kUseCertificateFailed,
         {" [信息] SSL_CTX_use_certificate failed!"}},
        {"the certificate with its key", station, stationKey, ClientCtxStatus::kOk, {}},
    };
    const std::string log = home.LogDir() + "/t.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = testing_support::ReadLines(log).size();
        ClientCtxStatus status = ClientCtxStatus::kOk;
        const SslCtxPtr ctx = NewSslCtx(c.cert, c.key, nullptr, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ctx != nullptr, c.status == ClientCtxStatus::kOk);
        const auto lines = testing_support::ReadLines(log);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
    }
}

}  // namespace
