// The PKCS#11 wrapper and token provider on a real SoftHSM2 token.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ssl/ekey/EnumKeyProviders.h"
#include "ssl/ekey/KeyUsage.h"
#include "ssl/ekey/Pkcs11KeyProvider.h"
#include "ssl/ekey/WrapperErrors.h"
#include "ssl/ekey/pkcs11_wrapper.h"
#include "support/TokenFixture.h"

using testing_support::ScopedEnv;

namespace {

using ekey_test::CommonName;
using ekey_test::TokenFixture;

// Every error on the queue as OpenSSL prints it (library, function, reason, data).
std::string DrainErrors() {
    // The callback appends each line to the string; ERR_print_errors_cb takes every error off the
    // queue as it prints it, so a second call sees only errors raised since the first.
    std::string text;
    ERR_print_errors_cb(
        [](const char* line, size_t length, void* out) {
            // Each call passes one formatted line and its length; returning 1 keeps the callback
            // going through the rest of the queue.
            static_cast<std::string*>(out)->append(line, length);
            return 1;
        },
        &text);
    return text;
}


// The wrapper's error strings are loaded before the fixture's own set-up, so errors raised there,
// and those the tests search for by text, print with their names and reasons.
class Pkcs11TokenTest : public TokenFixture {
protected:
    void SetUp() override {
        LoadWrapperErrorStrings();
        TokenFixture::SetUp();
    }
};

TEST_F(Pkcs11TokenTest, ListsCertificatesByUsageMaskUnderTheTrimmedLabel) {
    RefPtr<KeyProvider> token = FindToken(ekey_test::SoftHsm::Module(), 0);
    ASSERT_TRUE(token) << "the 32-byte label, blank-padded by the token, reads \"" << kLabel << "\"";

    // With mask 0 both certificates come back, and their two different common names show that they
    // are two distinct objects.
    auto all = token->GetCertificates(0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(CommonName(all[0]), CommonName(all[1]));
    // kUsageDigitalSignature and 0x4 each select exactly one of the two certificates, and 0x20
    // selects none, so the mask filters on each certificate's usage and does not let everything
    // through.
    auto signing = token->GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(signing.size(), 1u);
    EXPECT_EQ(CommonName(signing[0]), "station signing");
    auto encipher = token->GetCertificates(0x4);
    ASSERT_EQ(encipher.size(), 1u);
    EXPECT_EQ(CommonName(encipher[0]), "station encipherment");
    EXPECT_TRUE(token->GetCertificates(0x20).empty());   // certificate signing: none
    // IsPresent is expected to be true for a certificate the token listed and false for the
    // fixture's signCert, which was never read from the token.
    EXPECT_TRUE(token->IsPresent(signing[0]));
    EXPECT_FALSE(token->IsPresent(OpenSSL_Ptr<X509>::Share(signCert.Get())));   // not from the token

    // A mask that no certificate passes drops the token from the list.
    EXPECT_TRUE(FindToken(ekey_test::SoftHsm::Module(), kUsageDigitalSignature));
    EXPECT_FALSE(FindToken(ekey_test::SoftHsm::Module(), 0x20));
}

TEST_F(Pkcs11TokenTest, LoginWithWrongAndRightPin) {
    // Both streams are captured from the start so that the end of the test can check that the PIN
    // appears in nothing that was printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RefPtr<KeyProvider> token = FindToken(ekey_test::SoftHsm::Module(), kUsageDigitalSignature);
    ASSERT_TRUE(token);
    // The downcast relies on FindToken returning a Pkcs11KeyProvider; it gives access to the
    // session's ObjectsStale flag, which KeyProvider does not expose.
    auto* p11 = static_cast<Pkcs11KeyProvider*>(token.Get());
    auto certs = token->GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_TRUE(token->NeedsPin());
    EXPECT_FALSE(token->IsLastPinTry());
    EXPECT_FALSE(token->IsPinLocked());
    EXPECT_FALSE(token->GetPrivateKey(certs[0])) << "private objects are hidden before the login";
    // Clears what the hidden-key lookup left, so the drain after the wrong PIN holds only the
    // login's errors.
    ERR_clear_error();

    EXPECT_FALSE(p11->GetSession()->ObjectsStale());
    EXPECT_FALSE(token->Login(certs[0], "000000"));
    EXPECT_FALSE(p11->GetSession()->ObjectsStale()) << "a wrong PIN shows nothing new";
    // One failed login is expected to leave a wrapper error that names the library, the PKCS#11
    // call, the method and the reason text, and that carries the token's return value in hex.
    std::string errors = DrainErrors();
    EXPECT_NE(errors.find("orka.pkcs11_wrapper"), std::string::npos) << errors;
    EXPECT_NE(errors.find("C_Login failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Session.Login"), std::string::npos) << errors;
    EXPECT_NE(errors.find("PIN incorrect"), std::string::npos) << errors;
    EXPECT_NE(errors.find("CK_RV=0xa0"), std::string::npos) << errors;
    EXPECT_TRUE(token->NeedsPin());

    // kPin is the fixture's correct user PIN; after it, GetPrivateKey finds the private object,
    // and its public half must equal the certificate's key.
    EXPECT_TRUE(token->Login(certs[0], kPin));
    EXPECT_FALSE(token->NeedsPin());
    OpenSSL_Ptr<EVP_PKEY> key = token->GetPrivateKey(certs[0]);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_eq(key.Get(), X509_get0_pubkey(certs[0].Get())), 1);
    EXPECT_TRUE(token->Login(certs[0], kPin)) << "already logged in counts as success";

    // Appends whatever the right-PIN steps left on the queue, so the PIN search below covers every
    // error text in the test.
    errors += DrainErrors();
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find(kPin), std::string::npos);
    EXPECT_EQ(out.find(kPin), std::string::npos);
}

TEST_F(Pkcs11TokenTest, PinFlagsAsTheTokenReportsThemUpToTheLock) {
    // ScopedEnv sets the variable for the length of the test; with it at 3, two wrong PINs leave
    // one try, as the second step expects.
    ScopedEnv tries("MIRVO_PIN_LIMIT_TRIES", "3");
    const std::string module = MIRVO_PIN_LIMIT_MODULE;
    RefPtr<KeyProvider> token = FindToken(module, kUsageDigitalSignature);
    ASSERT_TRUE(token);
    OpenSSL_Ptr<X509> cert = token->GetCertificates(kUsageDigitalSignature).at(0);

    struct Step {
        const char* pin;
        bool loginResult;
        bool lastTry;
        bool locked;
    } const steps[] = {
        {"111111", false, false, false},
        {"222222", false, true, false},   // one try left
        {kPin, true, false, false},       // the right PIN resets the count
        {"333333", true, false, false},   // logged in already: the module is not asked again
    };
    // The steps must run in this order because each depends on the state the previous ones left:
    // 111111 uses one of 3 tries and 222222 a second, so lastTry turns true; kPin then succeeds
    // and clears it; 333333 succeeds only because the session is already logged in.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pin);
        EXPECT_EQ(token->Login(cert, s.pin), s.loginResult);
        EXPECT_EQ(token->IsLastPinTry(), s.lastTry);
        EXPECT_EQ(token->IsPinLocked(), s.locked);
    }
    ERR_clear_error();
}

TEST_F(Pkcs11TokenTest, LockedPinRefusesEvenTheRightOne) {
    // With 2 tries the first wrong PIN already sets the last-try flag and the second sets the
    // lock, after which IsLastPinTry is expected to be false.
    ScopedEnv tries("MIRVO_PIN_LIMIT_TRIES", "2");
    RefPtr<KeyProvider> token = FindToken(MIRVO_PIN_LIMIT_MODULE, kUsageDigitalSignature);
    ASSERT_TRUE(token);
    OpenSSL_Ptr<X509> cert = token->GetCertificates(kUsageDigitalSignature).at(0);
    EXPECT_FALSE(token->Login(cert, "111111"));
    EXPECT_TRUE(token->IsLastPinTry());
    EXPECT_FALSE(token->IsPinLocked());
    EXPECT_FALSE(token->Login(cert, "222222"));
    EXPECT_TRUE(token->IsPinLocked());
    EXPECT_FALSE(token->IsLastPinTry());
    ERR_clear_error();
    // Once the PIN is locked even kPin is refused; the error text must say so, and the token still
    // reports that it needs a PIN.
    EXPECT_FALSE(token->Login(cert, kPin));
    EXPECT_NE(DrainErrors().find("PIN locked"), std::string::npos);
    EXPECT_TRUE(token->NeedsPin());
}

TEST_F(Pkcs11TokenTest, TokenSignsEveryDigestTlsAsksFor) {
    OpenSSL_Ptr<X509> cert;
    RefPtr<KeyProvider> token = LoggedInToken(&cert);
    ASSERT_TRUE(token);
    OpenSSL_Ptr<EVP_PKEY> key = token->GetPrivateKey(cert);
    ASSERT_TRUE(key);
    // EVP_PKEY_get1_RSA takes its own reference, which RSA_free releases at the end of the test.
    RSA* rsa = EVP_PKEY_get1_RSA(key.Get());
    ASSERT_TRUE(rsa);

    struct Case {
        int nid;
        unsigned int length;
    } const cases[] = {{NID_md5_sha1, 36}, {NID_sha1, 20}, {NID_sha256, 32}, {NID_sha384, 48}, {NID_sha512, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(OBJ_nid2sn(c.nid));
        unsigned char digest[64];
        // The 64-byte buffer fits the longest digest; only its first c.length random bytes are
        // signed and verified.
        RAND_bytes(digest, sizeof digest);
        // RSA_size is the modulus length in bytes, and a PKCS #1 signature always has exactly that
        // length, which the sigLength check relies on.
        std::vector<unsigned char> sig(static_cast<size_t>(RSA_size(rsa)));
        unsigned int sigLength = 0;
        ASSERT_EQ(RSA_sign(c.nid, digest, c.length, sig.data(), &sigLength, rsa), 1) << DrainErrors();
        EXPECT_EQ(sigLength, sig.size());
        EXPECT_TRUE(ekey_test::VerifyRsaSignature(cert.Get(), c.nid, digest, c.length, sig.data(), sigLength));
    }

    // Lengths that do not fit the digest are refused before the token is asked.
    for (const auto& c : {Case{NID_md5_sha1, 35}, Case{NID_sha256, 31}}) {
        ERR_clear_error();
        unsigned char digest[64] = {};
        std::vector<unsigned char> sig(static_cast<size_t>(RSA_size(rsa)));
        unsigned int sigLength = 0;
        EXPECT_EQ(RSA_sign(c.nid, digest, c.length, sig.data(), &sigLength, rsa), 0);
        // ERR_peek_error reads the oldest error without removing it, so DrainErrors below still
        // sees the whole queue and can show that no C_Sign call failed.
        unsigned long e = ERR_peek_error();
        EXPECT_EQ(ERR_GET_LIB(e), WrapperErrorLibrary());
        EXPECT_EQ(ERR_GET_REASON(e), wrapper_error::kInvalidMessageLength);
        EXPECT_EQ(DrainErrors().find("C_Sign"), std::string::npos);
    }
    RSA_free(rsa);
}

// On a token of its own, a certificate is written with an empty id and its key with no id; the
// provider is expected to pair them anyway and return a key equal to the imported one.
TEST_F(Pkcs11TokenTest, CertificateAndKeyWithoutIdentifierPair) {
    const char* label = "No Id Token";
    hsm.InitToken(label, kSoPin, kPin);
    OpenSSL_Ptr<EVP_PKEY> key = ekey_test::TestKey(ekey_test::kOtherKey);
    ekey_test::CertFields fields;
    fields.subject = {{"CN", "no id"}};
    hsm.ImportCert(label, kPin, ca.Issue(fields, key.Get()).Get(), "");
    hsm.ImportKeyWithoutId(label, kPin, key.Get());

    RefPtr<KeyProvider> token;
    // GetName is expected to equal the label exactly, without the blank padding the token adds to
    // it.
    for (auto& p : EnumTokens(ekey_test::SoftHsm::Module(), 0)) {
        if (p->GetName() == label) token = p;
    }
    ASSERT_TRUE(token);
    auto certs = token->GetCertificates(kUsageDigitalSignature);
    ASSERT_EQ(certs.size(), 1u);
    ASSERT_TRUE(token->Login(certs[0], kPin));
    OpenSSL_Ptr<EVP_PKEY> tokenKey = token->GetPrivateKey(certs[0]);
    ASSERT_TRUE(tokenKey);
    EXPECT_EQ(EVP_PKEY_eq(tokenKey.Get(), key.Get()), 1);
}

// A file that is not a shared library must produce one printed line naming the path, no providers,
// and a DSO_load error that names the path.
TEST_F(Pkcs11TokenTest, UnloadableModuleAddsNoProvider) {
    testing_support::TempDir dir;
    const std::string path = dir / "broken.so";
    testing_support::WriteFile(path, "not a shared library");
    ERR_clear_error();
    testing::internal::CaptureStdout();
    auto providers = EnumTokens(path, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Load '" + path + "' failed!\n");
    EXPECT_TRUE(providers.empty());
    const std::string errors = DrainErrors();
    EXPECT_NE(errors.find("DSO_load failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find(path), std::string::npos) << errors;
}

TEST_F(Pkcs11TokenTest, OneContextPerModuleSurvivesAnOldListingBeingDropped) {
    // Context::New called for a module that is already open returns the same Context object, as
    // the pointer comparison checks.
    RefPtr<pkcs11::Context> first = pkcs11::Context::New(ekey_test::SoftHsm::Module());
    ASSERT_TRUE(first);
    EXPECT_EQ(pkcs11::Context::New(ekey_test::SoftHsm::Module()).Get(), first.Get());
    first.Reset();

    // The login's listing, then a reconnect that lists the token again while the
    // first listing and its key are still held; then the first is dropped.
    OpenSSL_Ptr<X509> oldCert;
    // Two logged-in listings exist at once; the old key, certificate and token are dropped in that
    // order while the new token is still held, and the new key must still sign afterwards.
    RefPtr<KeyProvider> oldToken = LoggedInToken(&oldCert);
    ASSERT_TRUE(oldToken);
    OpenSSL_Ptr<EVP_PKEY> oldKey = oldToken->GetPrivateKey(oldCert);
    OpenSSL_Ptr<X509> newCert;
    RefPtr<KeyProvider> newToken = LoggedInToken(&newCert);
    ASSERT_TRUE(newToken);
    oldKey.Reset();
    oldCert.Reset();
    oldToken.Reset();

    OpenSSL_Ptr<EVP_PKEY> key = newToken->GetPrivateKey(newCert);
    ASSERT_TRUE(key);
    RSA* rsa = EVP_PKEY_get1_RSA(key.Get());
    unsigned char digest[32] = {1, 2, 3};
    std::vector<unsigned char> sig(static_cast<size_t>(RSA_size(rsa)));
    unsigned int sigLength = 0;
    EXPECT_EQ(RSA_sign(NID_sha256, digest, sizeof digest, sig.data(), &sigLength, rsa), 1) << DrainErrors();
    RSA_free(rsa);

    // Forgetting the modules at shutdown leaves keys still in use working.
    pkcs11::ReleaseModules();
    rsa = EVP_PKEY_get1_RSA(key.Get());
    EXPECT_EQ(RSA_sign(NID_sha256, digest, sizeof digest, sig.data(), &sigLength, rsa), 1) << DrainErrors();
    RSA_free(rsa);
}

TEST_F(Pkcs11TokenTest, ModuleInitialisedByAnotherUserIsUsedAndLeftInitialised) {
    // The test opens and initialises the module itself, acting as another user of the same library
    // inside the process.
    void* handle = dlopen(ekey_test::SoftHsm::Module(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    ASSERT_EQ(getList(&f), CKR_OK);
    // Because the module is already initialised here, the provider's own initialise call gets the
    // already-initialised return value, which the assert message expects to count as success.
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    ERR_clear_error();

    RefPtr<KeyProvider> token = FindToken(ekey_test::SoftHsm::Module(), kUsageDigitalSignature);
    ASSERT_TRUE(token) << "CKR_CRYPTOKI_ALREADY_INITIALIZED counts as success";
    EXPECT_EQ(token->GetCertificates(0).size(), 2u);
    token.Reset();
    // Releasing the provider's side must not finalise the module; the test finalises it itself
    // after checking that it still answers.
    pkcs11::ReleaseModules();

    CK_ULONG count = 0;
    EXPECT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK) << "the other user's module was not finalised";
    EXPECT_EQ(f->C_Finalize(nullptr), CKR_OK);
    dlclose(handle);
}

// The module folder and the CSP store both point at empty temporary folders, so only what the test
// puts there can be found.
TEST_F(Pkcs11TokenTest, EnumKeyProvidersFindsKnownAndConfiguredModulesOnce) {
    testing_support::TempDir moduleDir;
    testing_support::TempDir store;
    ScopedEnv dirEnv("MIRVO_PKCS11_MODULE_DIR", moduleDir.Path());
    ScopedEnv storeEnv("MIRVO_CAPI_STORE", store.Path());
    {
        // With the module setting empty and nothing in the folder, no path is listed and the mask
        // finds no provider at all.
        ScopedEnv none("MIRVO_PKCS11_MODULES", "");
        EXPECT_TRUE(TokenModulePaths().empty());
        EXPECT_TRUE(EnumKeyProviders(kUsageDigitalSignature).empty()) << "no module and no CSP certificate";
    }
    // The first maker's module under its name, and the same module named in the
    // setting as well (with a missing one): one module, asked once.
    ASSERT_EQ(symlink(ekey_test::SoftHsm::Module(), (moduleDir / "libaetpkss1.so").c_str()), 0);
    ScopedEnv modules("MIRVO_PKCS11_MODULES",
                      std::string("/nonexistent/module.so:") + ekey_test::SoftHsm::Module());
    EXPECT_EQ(TokenModulePaths().size(), 1u);
    auto providers = EnumKeyProviders(kUsageDigitalSignature);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0]->GetName(), kLabel);
    // With mask 0 the CSP provider is there too, after the tokens.
    auto everything = EnumKeyProviders(0);
    ASSERT_GE(everything.size(), 2u);
    EXPECT_EQ(everything.back()->GetName(), kTokenCspName);
}

}  // namespace
