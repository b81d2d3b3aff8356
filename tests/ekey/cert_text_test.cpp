// Certificate names, times and key-usage bits, against certificates made here.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "ssl/ekey/CertText.h"
#include "ssl/ekey/KeyUsage.h"
#include "support/TestPki.h"

namespace {

using ekey_test::CertFields;
using ekey_test::MakeCert;

// One key, made once for the suite, backs every certificate here; only the names, times and
// extensions differ between tests.
class CertTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_key = ekey_test::TestKey(ekey_test::kOtherKey).Release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(s_key); }
    static OpenSSL_Ptr<X509> Make(const CertFields& fields) { return MakeCert(fields, s_key, nullptr, nullptr); }
    static EVP_PKEY* s_key;
};
EVP_PKEY* CertTextTest::s_key = nullptr;

TEST_F(CertTextTest, NameShowsShortNamesInOrderAndDottedTextForUnknownTypes) {
    CertFields fields;
    // The subject mixes known short names, UTF-8 text and a type OpenSSL has no short name for;
    // the string keeps the entry order and writes that type as its dotted identifier.
    fields.subject = {{"C", "CN"}, {"O", "中国金融数据"}, {"1.2.3.4.5", "x"}, {"CN", "Station 7"}};
    OpenSSL_Ptr<X509> cert = Make(fields);
    EXPECT_EQ(X509NameToString(X509_get_subject_name(cert.Get())), "/C=CN/O=中国金融数据/1.2.3.4.5=x/CN=Station 7");
    EXPECT_EQ(GetSubjectCommonName(cert.Get()), "Station 7");
    EXPECT_EQ(GetNameEntryByNid(X509_get_subject_name(cert.Get()), NID_organizationName), "中国金融数据");
    // A missing entry, an empty name and a null certificate each give an empty string rather than
    // a failure.
    EXPECT_EQ(GetNameEntryByNid(X509_get_subject_name(cert.Get()), NID_localityName), "");

    X509_NAME* empty = X509_NAME_new();
    EXPECT_EQ(X509NameToString(empty), "");
    X509_NAME_free(empty);
    EXPECT_EQ(GetSubjectCommonName(nullptr), "");
}

TEST_F(CertTextTest, TimeReadsAsOpenSslPrintsIt) {
    ASN1_TIME* t = ASN1_TIME_new();
    ASSERT_TRUE(ASN1_TIME_set_string(t, "20250102030405Z"));
    // The day is padded to two characters with a space, as ASN1_TIME_print writes it; a null time
    // gives an empty string.
    EXPECT_EQ(Asn1TimeToString(t), "Jan  2 03:04:05 2025 GMT");
    ASN1_TIME_free(t);
    EXPECT_EQ(Asn1TimeToString(nullptr), "");
}

TEST(Utf8ToAnsiTest, TrimsPaddingOnlyWhenAskedAndReplacesBrokenBytes) {
    // 32 bytes padded with blanks and no terminating zero, the layout of a PKCS#11 token label.
    const char label[32] = {'T', 'o', 'k', 'e', 'n', ' ', 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(Utf8ToAnsi(label, 32, true), "Token A");
    EXPECT_EQ(Utf8ToAnsi(label, 32, false).size(), 32u);
    // Nine bytes: two three-byte characters, a blank and two zero bytes; trimming drops the blank
    // and both zeros.
    EXPECT_EQ(Utf8ToAnsi("密钥 \0\0", 9, true), "密钥");
    // An invalid byte becomes U+FFFD (EF BF BD) in place, and the bytes around it are kept.
    EXPECT_EQ(Utf8ToAnsi("a\xFF" "b", 3, false), "a\xEF\xBF\xBD" "b");
    // Two bytes of a cut three-byte sequence give two replacement characters, one per byte.
    EXPECT_EQ(Utf8ToAnsi("\xE5\xAF", 2, false), "\xEF\xBF\xBD\xEF\xBF\xBD");   // cut in the middle
    EXPECT_EQ(Utf8ToAnsi(nullptr, 5, true), "");
}

TEST_F(CertTextTest, KeyUsageBitsAndMasks) {
    struct Case {
        const char* usage;
        bool critical;
        int bits;
        // Each named usage sits at its bit number (digitalSignature 0x1, keyEncipherment 0x4,
        // keyCertSign 0x20), and the critical case also gains 0x8000, so three usages marked
        // critical give 0x8007.
        bool passesSignatureMask;
    } const cases[] = {
        {"", false, kKeyUsageAny, true},   // no extension: any usage
        {"digitalSignature", false, 0x1, true},
        {"keyEncipherment", false, 0x4, false},
        {"digitalSignature,nonRepudiation,keyEncipherment", true, 0x8007, true},
        {"keyCertSign,cRLSign", false, 0x60, false},
        {"decipherOnly,keyAgreement", false, 0x110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        CertFields fields;
        fields.keyUsage = c.usage;
        fields.critical = c.critical;
        OpenSSL_Ptr<X509> cert = Make(fields);
        const int bits = GetKeyUsageBits(cert.Get());
        EXPECT_EQ(bits, c.bits);
        // The signature mask passes with the digitalSignature bit or with no extension at all;
        // mask 0 passes any bits.
        EXPECT_EQ(UsagePasses(bits, kUsageDigitalSignature), c.passesSignatureMask);
        EXPECT_TRUE(UsagePasses(bits, 0));
    }
    EXPECT_EQ(GetKeyUsageBits(nullptr), 0);
}

// An extension that cannot be read yields 0, not kKeyUsageAny, so the certificate fails the
// signature mask instead of passing as unrestricted.
TEST_F(CertTextTest, BrokenKeyUsageExtensionGrantsNothing) {
    OpenSSL_Ptr<X509> cert = Make(CertFields{});
    // A key-usage extension whose content is not a BIT STRING.
    ASN1_OCTET_STRING* garbage = ASN1_OCTET_STRING_new();
    const unsigned char notBitString[] = {0x04, 0x01, 0x00};
    ASN1_OCTET_STRING_set(garbage, notBitString, sizeof notBitString);
    // The extension is created critical, and X509_add_ext stores a copy, so both local objects are
    // freed right after adding.
    X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, NID_key_usage, 1, garbage);
    ASSERT_TRUE(ext);
    ASSERT_EQ(X509_add_ext(cert.Get(), ext, -1), 1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(garbage);
    EXPECT_EQ(GetKeyUsageBits(cert.Get()), 0);
    EXPECT_FALSE(UsagePasses(GetKeyUsageBits(cert.Get()), kUsageDigitalSignature));
}

}  // namespace
