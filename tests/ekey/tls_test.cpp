// Real TLS handshakes on 127.0.0.1 against a server that demands a client
// certificate: the client's signature made on the SoftHSM2 token, and by the
// CryptoAPI stand-in's CSP.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "ssl/ekey/ClientSslCtx.h"
#include "ssl/ekey/CspKeyProvider.h"
#include "ssl/ekey/EnumKeyProviders.h"
#include "ssl/ekey/KeyUsage.h"
#include "support/CapiStore.h"
#include "support/TlsPeer.h"
#include "support/TokenFixture.h"

namespace {

using ekey_test::ConnectClient;
using ekey_test::TlsServer;

class TlsTest : public ekey_test::TokenFixture {
protected:
    // Adds a hub server key and a certificate for it from the same test CA, so a client that
    // trusts only ca.cert accepts the hub.
    void SetUp() override {
        TokenFixture::SetUp();
        hubKey = ekey_test::TestKey(ekey_test::kHubKey);
        ekey_test::CertFields fields;
        fields.subject = {{"CN", "hub"}};
        fields.serial = 900;
        hubCert = ca.Issue(fields, hubKey.Get());
    }

    OpenSSL_Ptr<EVP_PKEY> hubKey;
    OpenSSL_Ptr<X509> hubCert;
};

TEST_F(TlsTest, TokenKeySignsTheHandshakeWithEachTls12Digest) {
    OpenSSL_Ptr<X509> cert;
    // LoggedInToken returns null if the token is not listed, its signing certificate is not
    // unique, or login fails, and the assertion then ends the test.
    RefPtr<KeyProvider> token = LoggedInToken(&cert);
    ASSERT_TRUE(token);
    KeyCertPair chosen(token, cert);
    // The context gets the logged-in key with its certificate and trusts only the test CA. On
    // failure, the status is printed as an int.
    ClientSslSetup setup = BuildClientSslCtx(&chosen, {ca.cert});
    ASSERT_TRUE(setup.ctx) << static_cast<int>(setup.status);
    ASSERT_TRUE(setup.key);

    struct Case {
        const char* serverAccepts;
        int digest;
    } const cases[] = {{"RSA+SHA256", NID_sha256}, {"RSA+SHA384", NID_sha384}, {"RSA+SHA512", NID_sha512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverAccepts);
        // A fresh server is made for each case, and the true argument makes it demand a client
        // certificate.
        TlsServer server(hubCert.Get(), hubKey.Get(), ca.cert.Get(), true, c.serverAccepts);
        auto client = ConnectClient(setup.ctx.get(), server.Port());
        // Result gives the server's view of the handshake: version, peer signature digest, peer
        // subject and the text it received from the client.
        auto result = server.Result();
        EXPECT_TRUE(client.handshake) << client.error;
        EXPECT_TRUE(result.handshake);
        EXPECT_EQ(result.version, TLS1_2_VERSION) << "a token key cannot make TLS 1.3's signatures";
        EXPECT_EQ(result.peerSignatureNid, c.digest);
        EXPECT_NE(result.peerSubject.find("CN=station signing"), std::string::npos) << result.peerSubject;
        EXPECT_EQ(result.received, "hello");
    }
}

TEST_F(TlsTest, CspKeySignsTheHandshake) {
    ekey_test::CapiStore store;
    // Puts the signing certificate and the station key into the store under the CSP name, so
    // MakeCspProviders has exactly one provider to return.
    store.Add("station", signCert.Get(), stationKey.Get(), kTokenCspName);
    auto providers = MakeCspProviders(kTokenCspName, kUsageDigitalSignature);
    ASSERT_EQ(providers.size(), 1u);
    auto certs = providers[0]->GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(certs.size(), 1u);
    // This provider's Login must succeed with an empty PIN.
    ASSERT_TRUE(providers[0]->Login(certs[0], ""));
    KeyCertPair chosen(providers[0], certs[0]);
    ClientSslSetup setup = BuildClientSslCtx(&chosen, {ca.cert});
    ASSERT_TRUE(setup.ctx) << static_cast<int>(setup.status);

    TlsServer server(hubCert.Get(), hubKey.Get(), ca.cert.Get(), true);
    auto client = ConnectClient(setup.ctx.get(), server.Port());
    auto result = server.Result();
    EXPECT_TRUE(result.handshake) << client.error;
    EXPECT_EQ(result.version, TLS1_2_VERSION);
    EXPECT_NE(result.peerSubject.find("CN=station signing"), std::string::npos);
    EXPECT_EQ(result.received, "hello");
}

TEST_F(TlsTest, SoftEncryptionSendsNoCertificate) {
    // With no key pair the context is still built, but it carries no client key.
    ClientSslSetup setup = BuildClientSslCtx(nullptr, {ca.cert});
    ASSERT_TRUE(setup.ctx);
    EXPECT_FALSE(setup.key);
    {
        TlsServer demanding(hubCert.Get(), hubKey.Get(), ca.cert.Get(), true);
        ConnectClient(setup.ctx.get(), demanding.Port());
        EXPECT_FALSE(demanding.Result().handshake);
    }
    TlsServer open(hubCert.Get(), hubKey.Get(), ca.cert.Get(), false);
    auto client = ConnectClient(setup.ctx.get(), open.Port());
    auto result = open.Result();
    EXPECT_TRUE(result.handshake) << client.error;
    EXPECT_EQ(result.peerSubject, "");
    EXPECT_EQ(result.version, TLS1_3_VERSION) << "without a token key nothing holds the link at TLS 1.2";
}

TEST_F(TlsTest, HubWithCertificateFromAnotherCaIsRefused) {
    // A second CA with its own key: a certificate it issues does not chain to ca.cert, which is
    // all the client trusts.
    ekey_test::TestCa other = ekey_test::MakeCa("Other CA", ekey_test::kOtherKey);
    ekey_test::CertFields fields;
    fields.subject = {{"CN", "impostor hub"}};
    OpenSSL_Ptr<X509> impostorCert = other.Issue(fields, hubKey.Get());
    ClientSslSetup setup = BuildClientSslCtx(nullptr, {ca.cert});
    ASSERT_TRUE(setup.ctx);
    // The server does not ask for a client certificate, so a failed handshake can only come from
    // the client's check of the hub's certificate.
    TlsServer impostor(impostorCert.Get(), hubKey.Get(), ca.cert.Get(), false);
    auto client = ConnectClient(setup.ctx.get(), impostor.Port());
    // Result is called to let the server side finish, and its value is not checked.
    impostor.Result();
    EXPECT_FALSE(client.handshake);
    EXPECT_NE(client.error.find("certificate verify failed"), std::string::npos) << client.error;
}

TEST_F(TlsTest, CertificateWithoutKeyOnTheTokenBuildsNoContext) {
    RefPtr<KeyProvider> token = FindToken(ekey_test::SoftHsm::Module(), kUsageDigitalSignature);
    ASSERT_TRUE(token);
    auto certs = token->GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(certs.size(), 1u);
    KeyCertPair notLoggedIn(token, certs[0]);   // private keys stay hidden
    ClientSslSetup setup = BuildClientSslCtx(&notLoggedIn, {ca.cert});
    // A pair whose private key the token does not expose without login yields no context, and the
    // status reports kNoPrivateKey.
    EXPECT_FALSE(setup.ctx);
    EXPECT_EQ(setup.status, ClientCtxStatus::kNoPrivateKey);
}

}  // namespace
