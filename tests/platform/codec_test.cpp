#include <gtest/gtest.h>

#include <cstring>

#include "platform/TextCodec.h"

using namespace platform;

TEST(TextCodec, ChineseRoundTripsThroughTheHubCodePage) {
    const std::string utf8 = "测试机构 ABC 主站提示";
    std::string gbk;
    ASSERT_TRUE(Utf8ToHub(utf8, gbk));
    // GBK bytes of "测试": B2 E2 CA D4
    EXPECT_EQ(gbk.substr(0, 4), "\xB2\xE2\xCA\xD4");
    std::string back;
    ASSERT_TRUE(HubToUtf8(gbk, back));
    EXPECT_EQ(back, utf8);
}

TEST(TextCodec, CharactersOutsideGbkStillRoundTrip) {
    const std::string utf8 = "emoji 😀 and 𠀀";   // four-byte GB18030 sequences
    std::string hub, back;
    ASSERT_TRUE(Utf8ToHub(utf8, hub));
    ASSERT_TRUE(HubToUtf8(hub, back));
    EXPECT_EQ(back, utf8);
}

TEST(TextCodec, InvalidInputIsRefused) {
    std::string out = "x";
    EXPECT_FALSE(Utf8ToHub("bad \xFF utf8", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Utf8ToHub("\xE6\xB5", out));   // truncated sequence
    EXPECT_FALSE(HubToUtf8("\x81", out));       // lead byte without its trail
}

TEST(TextCodec, FieldsAreBoundedByTheirSize) {
    char field[8];
    EXPECT_TRUE(EncodeHubField("测试", field, sizeof field));
    EXPECT_EQ(std::memcmp(field, "\xB2\xE2\xCA\xD4\0\0\0\0", 8), 0);
    // 8 bytes of text leave no room for the terminating zero.
    EXPECT_FALSE(EncodeHubField("测试测试", field, sizeof field));
    EXPECT_EQ(std::memcmp(field, "\0\0\0\0\0\0\0\0", 8), 0);
    EXPECT_TRUE(EncodeHubField("1234567", field, sizeof field));

    // A field without a terminating zero is read up to its size only.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    std::string out;
    ASSERT_TRUE(DecodeHubField(unterminated, sizeof unterminated, out));
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(DecodeHubFieldLenient("a\x81", 2), "a\xEF\xBF\xBD");
}

TEST(TextCodec, PathsConvertBetweenWireAndLocal) {
    struct {
        const char* wire;
        const char* local;
    } cases[] = {
        {"D:\\data\\send\\a.txt", "/data/send/a.txt"},
        {"c:\\", "/"},
        {"sub\\dir", "sub/dir"},
        {"plain.txt", "plain.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalPathFromWire(c.wire), c.local) << c.wire;
    EXPECT_EQ(WirePathFromLocal("/data/send/a.txt"), "\\data\\send\\a.txt");
    EXPECT_EQ(WirePathFromLocal("sub/dir"), "sub\\dir");
}
