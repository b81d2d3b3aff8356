// The CryptoAPI key provider over the stand-in store.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>

#include "platform/CryptoApi.h"
#include "ssl/ekey/CertText.h"
#include "ssl/ekey/CspKeyProvider.h"
#include "ssl/ekey/EnumKeyProviders.h"
#include "ssl/ekey/KeyUsage.h"
#include "support/CapiStore.h"
#include "support/TestPki.h"

namespace {

using namespace platform::capi;
using ekey_test::CertFields;

// Collects the subject common names in the order the listing returns them, so each comparison
// below checks the order as well as which certificates appear.
std::vector<std::string> Names(const std::vector<OpenSSL_Ptr<X509>>& certs) {
    std::vector<std::string> names;
    for (const auto& c : certs) names.push_back(GetSubjectCommonName(c.Get()));
    return names;
}

// Each test fills its own store, while one CA and one RSA key serve the whole suite; every
// certificate issued here therefore carries the same modulus.
class CapiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_ca = new ekey_test::TestCa(ekey_test::MakeCa("CSP Test CA"));
        s_key = ekey_test::TestKey(ekey_test::kStationKey).Release();
    }
    static void TearDownTestSuite() {
        delete s_ca;
        EVP_PKEY_free(s_key);
    }
    // A certificate for the shared key.
    static OpenSSL_Ptr<X509> Cert(const std::string& cn, long serial, const std::string& usage = "digitalSignature") {
        CertFields fields;
        fields.subject = {{"CN", cn}};
        fields.serial = serial;
        // An empty usage string gives a certificate without the key-usage extension, which the
        // listings treat as good for any usage.
        fields.keyUsage = usage;
        return s_ca->Issue(fields, s_key);
    }
    // A test must release every key handle it acquired before it ends, including handles still
    // held through certificates; otherwise this count is not zero.
    void TearDown() override { EXPECT_EQ(OpenProviderCount(), 0) << "every acquired key handle is released"; }

    ekey_test::CapiStore store;
    static ekey_test::TestCa* s_ca;
    static EVP_PKEY* s_key;
};
ekey_test::TestCa* CapiTest::s_ca = nullptr;
EVP_PKEY* CapiTest::s_key = nullptr;

TEST_F(CapiTest, ListsCertificatesWhoseKeyTheNamedCspHolds) {
    store.Add("a", Cert("ours", 1).Get(), s_key, kTokenCspName);
    store.Add("b", Cert("other csp", 2).Get(), s_key, "Microsoft Enhanced Cryptographic Provider v1.0");
    store.Add("c", Cert("ours without usage", 3, "").Get(), s_key, kTokenCspName);
    store.Add("d", Cert("ours for encipherment", 4, "keyEncipherment").Get(), s_key, kTokenCspName);
    store.Add("e", Cert("no key", 5).Get(), nullptr, "");
    store.Add("f", Cert("key open to all", 6).Get(), s_key, kTokenCspName, 0644);

    // With kUsageDigitalSignature the keyEncipherment-only certificate drops out, while mask 0
    // lets every usage through; "no key" and the entry added with mode 0644 are listed under
    // neither.
    CspKeyProvider ours(kTokenCspName, kTokenCspName);
    EXPECT_EQ(Names(ours.GetCertificates(kUsageDigitalSignature)),
              (std::vector<std::string>{"ours", "ours without usage"}));
    EXPECT_EQ(Names(ours.GetCertificates(0)),
              (std::vector<std::string>{"ours", "ours without usage", "ours for encipherment"}));
    // An empty CSP name matches any provider, so the other CSP's certificate is listed too, but
    // still not the keyless entry or the 0644 one.
    CspKeyProvider any("any", "");
    EXPECT_EQ(Names(any.GetCertificates(0)),
              (std::vector<std::string>{"ours", "other csp", "ours without usage", "ours for encipherment"}));
    // The name must match as a whole, not as far as the shorter one goes.
    CspKeyProvider prefix("prefix", "M&W");
    EXPECT_TRUE(prefix.GetCertificates(0).empty());
    CspKeyProvider longer("longer", std::string(kTokenCspName) + " 2");
    EXPECT_TRUE(longer.GetCertificates(0).empty());

    // One provider results for the token CSP with the signature mask, and one for an unknown name
    // with mask 0, even though that provider lists nothing.
    EXPECT_EQ(MakeCspProviders(kTokenCspName, kUsageDigitalSignature).size(), 1u);
    EXPECT_EQ(MakeCspProviders("No Such CSP", 0).size(), 1u) << "mask 0 keeps the provider";
}

TEST_F(CapiTest, RepeatedSerialNumberEndsTheListing) {
    store.Add("1", Cert("first", 5).Get(), s_key, kTokenCspName);
    store.Add("2", Cert("second", 6).Get(), s_key, kTokenCspName);
    store.Add("3", Cert("repeat of first", 5).Get(), s_key, kTokenCspName);
    store.Add("4", Cert("after the repeat", 7).Get(), s_key, kTokenCspName);
    // The listing stops at the third entry, whose serial 5 repeats the first, so "after the
    // repeat" is never reached although its serial 7 is new.
    CspKeyProvider provider(kTokenCspName, kTokenCspName);
    EXPECT_EQ(Names(provider.GetCertificates(0)), (std::vector<std::string>{"first", "second"}));
    // No certificate here may sign certificates: the provider is not offered for that.
    EXPECT_TRUE(MakeCspProviders(kTokenCspName, 0x20).empty());
}

// Calls the CryptoAPI directly: the first certificate of the "MY" store, its private key, and a
// hash object whose 36-byte value is set outright rather than computed.
TEST_F(CapiTest, StandInSignsLeastSignificantByteFirst) {
    OpenSSL_Ptr<X509> cert = Cert("byte order", 8);
    store.Add("x", cert.Get(), s_key, kTokenCspName);
    HCERTSTORE h = CertOpenSystemStore(0, "MY");
    ASSERT_TRUE(h);
    PCCERT_CONTEXT context = CertEnumCertificatesInStore(h, nullptr);
    ASSERT_TRUE(context);
    HCRYPTPROV prov = 0;
    DWORD keySpec = 0;
    BOOL callerFree = 0;
    ASSERT_TRUE(CryptAcquireCertificatePrivateKey(context, 0, nullptr, &prov, &keySpec, &callerFree));
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_SSL3_SHAMD5, 0, 0, &hash));
    unsigned char value[36];
    RAND_bytes(value, sizeof value);
    ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, value, 0));
    DWORD length = 0;
    // The first call, with a null buffer, only reports the signature length; the second fills the
    // buffer.
    ASSERT_TRUE(CryptSignHash(hash, keySpec, nullptr, 0, nullptr, &length));
    std::vector<unsigned char> sig(length);
    ASSERT_TRUE(CryptSignHash(hash, keySpec, nullptr, 0, sig.data(), &length));
    // The bytes as returned fail OpenSSL's check and pass once reversed, so the signature comes
    // least significant byte first.
    EXPECT_FALSE(ekey_test::VerifyRsaSignature(cert.Get(), NID_md5_sha1, value, 36, sig.data(), sig.size()));
    std::reverse(sig.begin(), sig.end());
    EXPECT_TRUE(ekey_test::VerifyRsaSignature(cert.Get(), NID_md5_sha1, value, 36, sig.data(), sig.size()));
    // Releases in reverse order of acquisition, so no provider handle outlives the test and
    // TearDown sees zero.
    CryptDestroyHash(hash);
    CryptReleaseContext(prov, 0);
    CertFreeCertificateContext(context);
    CertCloseStore(h, 0);
}

TEST_F(CapiTest, KeySignsEveryDigestTlsAsksForInOpenSslByteOrder) {
    store.Add("x", Cert("signer", 9).Get(), s_key, kTokenCspName);
    CspKeyProvider provider(kTokenCspName, kTokenCspName);
    auto certs = provider.GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(certs.size(), 1u);
    // This key needs no PIN and is not present until Login acquires it; Login accepts any PIN
    // text.
    EXPECT_FALSE(provider.NeedsPin());
    EXPECT_FALSE(provider.IsPresent(certs[0])) << "no key acquired yet";
    EXPECT_TRUE(provider.Login(certs[0], "ignored"));
    EXPECT_TRUE(provider.IsPresent(certs[0]));
    OpenSSL_Ptr<EVP_PKEY> key = provider.GetPrivateKey(certs[0]);
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(certs[0].Get(), key.Get()), 1) << "the key carries the certificate's modulus";
    // Login and GetPrivateKey together leave exactly one handle open.
    EXPECT_EQ(OpenProviderCount(), 1);

    // get1 takes a reference of its own, given back by RSA_free below.
    RSA* rsa = EVP_PKEY_get1_RSA(key.Get());
    struct Case {
        int nid;
        unsigned int length;
        bool signs;
    } const cases[] = {{NID_md5_sha1, 36, true}, {NID_sha1, 20, true},   {NID_sha256, 32, true},
                       {NID_sha384, 48, true},   {NID_sha512, 64, true}, {NID_md5_sha1, 35, false},
                       {NID_sha256, 36, false},  {NID_md5, 16, false}};
    // Accepted are MD5+SHA-1 at 36 bytes and SHA-1, SHA-256, SHA-384 and SHA-512 at their own
    // lengths. Refused are a 35-byte MD5+SHA-1, a 36-byte SHA-256 and MD5 in any form. Each
    // accepted signature must verify with OpenSSL, so any byte-order conversion happens inside the
    // key.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(OBJ_nid2sn(c.nid)) + " " + std::to_string(c.length));
        // 64 bytes covers the longest digest; each case signs only its first c.length bytes.
        unsigned char digest[64];
        RAND_bytes(digest, sizeof digest);
        std::vector<unsigned char> sig(static_cast<size_t>(RSA_size(rsa)));
        unsigned int sigLength = 0;
        EXPECT_EQ(RSA_sign(c.nid, digest, c.length, sig.data(), &sigLength, rsa), c.signs ? 1 : 0);
        if (c.signs) {
            EXPECT_TRUE(ekey_test::VerifyRsaSignature(certs[0].Get(), c.nid, digest, c.length, sig.data(), sigLength));
        }
    }
    // The refused cases leave errors on this thread's queue; clearing them keeps them from being
    // read by later tests.
    ERR_clear_error();
    RSA_free(rsa);
    key.Reset();
    EXPECT_EQ(OpenProviderCount(), 1) << "the certificate still holds the key object";
    // Dropping the key alone leaves the handle open; clearing the certificates drops its last
    // holder, so TearDown's count can reach zero.
    certs.clear();
}

}  // namespace
