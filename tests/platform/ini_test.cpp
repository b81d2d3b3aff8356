/*
 * Tests the INI functions against Windows profile behaviour, each on its own file in a temporary
 * directory. Lookups trim their names and ignore case, and the first of two duplicate sections
 * wins. Integers are parsed with base prefixes and wrap to 32 bits. Writes change only the line
 * they touch, keep the file's line endings, and can delete keys or whole sections. Every call
 * reads the file again, so edits made elsewhere show up at once.
 */
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
// The sample uses CRLF endings and has a comment line, a duplicate section that differs only in
// case, a quoted UTF-8 value, a hex number, a number with trailing letters and an empty value.
const char* kSample =
    "; station settings\r\n"
    "[CONFIG]\r\n"
    "USERID = 00012345 \r\n"
    "UserName=\"测试机构\"\r\n"
    "Port=0x1F90\r\n"
    "Neg = -12abc\r\n"
    "Empty=\r\n"
    "\r\n"
    "[config]\r\n"
    "USERID=second section loses\r\n"
    "[Other]\r\n"
    "a=1\r\n";
}

TEST(Ini, ReadsWithWindowsSemantics) {
    TempDir dir;
    std::string file = dir / "config.ini";
    WriteFile(file, kSample);
    struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"CONFIG", "USERID", "00012345"},       // trimmed
        {"config", "userid", "00012345"},       // case-insensitive, first duplicate wins
        {" CONFIG ", " UserName ", "测试机构"},  // quotes removed, UTF-8 kept
        {"CONFIG", "Empty", ""},
        {"CONFIG", "Missing", "dflt"},
        {"Nowhere", "a", "dflt"},
        {"OTHER", "A", "1"},
    };
    // The default is passed as "  dflt " but expected as "dflt", so the default is trimmed like a
    // stored value.
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "  dflt ", file), c.expected) << c.section << "/" << c.key;
    // A missing file yields the default rather than an error.
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "USERID", "x", dir / "missing.ini"), "x");
}

TEST(Ini, ParsesIntegersAsWindowsDoes) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},   {"  42", 42},        {"-7", -7},      {"+7", 7},         {"12abc", 12},
                 {"abc", 0},   {"0x1F90", 8080},    {"0X10", 16},    {"0b101", 5},      {"0o17", 15},
                 {"4294967295", -1}, {"4294967296", 0}, {"99999999999", 1215752191}, {"08", 8}};
    // Values wrap modulo 2^32 into int: 4294967295 gives -1, 2^32 gives 0, and 99999999999 −
    // 23·2^32 = 1215752191. "08" gives 8, so a leading zero does not mean octal.
    for (const auto& c : cases) EXPECT_EQ(ParseWindowsInt(c.text), c.value) << c.text;

    TempDir dir;
    std::string file = dir / "a.ini";
    WriteFile(file, kSample);
    // 0x1F90 = 4096 + 15·256 + 9·16 = 8080.
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "Port", 1, file), 8080);
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "Neg", 1, file), -12);
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "Empty", 9, file), 9);
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "Missing", 9, file), 9);
    // An empty value falls back to the default, but a non-numeric one parses as 0.
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "UserName", 9, file), 0);
}

TEST(Ini, WritingAKeyLeavesTheRestOfTheFileAlone) {
    TempDir dir;
    std::string file = dir / "config.ini";
    WriteFile(file, kSample);
    // The lowercase name matches the first section, [CONFIG], so its Port line is replaced in
    // place and [config] is left untouched.
    ASSERT_TRUE(WritePrivateProfileString("config", "Port", "9000", file));
    // A new key goes after the section's last key and before its blank line.
    ASSERT_TRUE(WritePrivateProfileString("CONFIG", "NewKey", "v", file));
    // A new section is appended after a blank line, using the file's CRLF endings.
    ASSERT_TRUE(WritePrivateProfileString("Fresh", "k", "新值", file));
    std::string text = ReadFile(file);
    EXPECT_EQ(text,
              "; station settings\r\n"
              "[CONFIG]\r\n"
              "USERID = 00012345 \r\n"
              "UserName=\"测试机构\"\r\n"
              "Port=9000\r\n"
              "Neg = -12abc\r\n"
              "Empty=\r\n"
              "NewKey=v\r\n"
              "\r\n"
              "[config]\r\n"
              "USERID=second section loses\r\n"
              "[Other]\r\n"
              "a=1\r\n"
              "\r\n"
              "[Fresh]\r\n"
              "k=新值\r\n");
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "Port", 0, file), 9000);
    EXPECT_EQ(GetPrivateProfileString("fresh", "K", "", file), "新值");
}

TEST(Ini, DeletesKeysAndSectionsAndCreatesMissingFiles) {
    TempDir dir;
    std::string file = dir / "new.ini";
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "1", file));
    ASSERT_TRUE(WritePrivateProfileString("B", "y", "2", file));
    ASSERT_TRUE(WritePrivateProfileString("A", "z", "3", file));
    // A file created from nothing uses "\n" endings, with a blank line between sections.
    EXPECT_EQ(ReadFile(file), "[A]\nx=1\nz=3\n\n[B]\ny=2\n");
    const std::string key = "x";
    // A null value deletes the key; the null key below removes the whole section.
    ASSERT_TRUE(WritePrivateProfileString("A", &key, nullptr, file));
    EXPECT_EQ(GetPrivateProfileString("A", "x", "gone", file), "gone");
    ASSERT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, file));
    EXPECT_EQ(GetPrivateProfileSectionNames(file), std::vector<std::string>{"B"});
    EXPECT_EQ(GetPrivateProfileString("B", "y", "", file), "2");
}

TEST(Ini, SeesChangesMadeByOthersBetweenReads) {
    TempDir dir;
    std::string file = dir / "c.ini";
    WriteFile(file, "[S]\nk=1\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 0, file), 1);
    // Nothing is cached between calls: the second read sees the rewritten value.
    WriteFile(file, "[S]\nk=22\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 0, file), 22);
}
