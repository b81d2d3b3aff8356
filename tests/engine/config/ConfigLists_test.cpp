// The list syntaxes of the configuration files and the byte limits of names.
#include <gtest/gtest.h>

#include <climits>

#include "engine/config/ConfigLists.h"
#include "engine/wire/HubTextLimit.h"
#include "tests/engine/MainLogCapture.h"

using Pieces = std::vector<std::string>;

TEST(SplitString, KeepsEmptyPiecesOnlyWhenAsked) {
    struct Case {
        const char* text;
        const char* sep;
        bool keepEmpty;
        Pieces expected;
    } const cases[] = {
        {"a;b;c", ";", false, {"a", "b", "c"}},
        {";a;;b;", ";", false, {"a", "b"}},
        {";a;;b;", ";", true, {"", "a", "", "b"}},   // never a piece after the last separator
        {"a::b::", "::", true, {"a", "b"}},
        {"abc", ";", true, {"abc"}},
        {"", ";", true, {}},
        {"abc", "", false, {"abc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, c.sep, c.keepEmpty), c.expected) << c.text;
}

TEST(TimeList, ParsesAndFormatsAsTheFilesHoldThem) {
    struct Case {
        const char* text;
        std::vector<int> times;
        const char* formatted;
    } const cases[] = {
        {"08:30;14:00", {830, 1400}, "08:30;14:00"},
        {"9:5;;12:00;x;13", {905, 1200}, "09:05;12:00"},   // items without two parts are skipped
        {"23:59;00:00;12:", {2359, 0}, "23:59;00:00"},
        {"a:b", {0}, "00:00"},                             // no number reads as 0
        {"25:99", {2599}, "25:99"},                        // no range test
        {"", {}, ""},
        {"99999999999:0", {INT_MAX}, nullptr},             // clamps instead of overflowing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTimeList(c.text), c.times) << c.text;
        if (c.formatted) {
            EXPECT_EQ(FormatTimeList(c.times), c.formatted) << c.text;
        }
    }
}

TEST(TimeList, OddValuesSurviveAWriteAndRead) {
    const std::vector<int> odd{-5, 123456, 7};
    EXPECT_EQ(ParseTimeList(FormatTimeList(odd)), odd);
}

TEST(HubTextLimit, CountsAndCutsInTheHubsCodePage) {
    EXPECT_EQ(HubByteLength("abc"), 3);
    EXPECT_EQ(HubByteLength("上海a"), 5);
    EXPECT_EQ(HubByteLength("\xff"), -1);
    EXPECT_EQ(CutToHubBytes("上海银行", 5), "上海");   // never half a character
    EXPECT_EQ(CutToHubBytes("上海银行", 8), "上海银行");
    EXPECT_EQ(CutToHubBytes("abcdef", 3), "abc");
    EXPECT_EQ(CutToHubBytes("ab\xff\xfe", 3), "ab\xff");   // damaged text stays bounded
    // A byte-order mark is 3 bytes in UTF-8 but 4 in the hub's code page: a cut of
    // damaged text that converts again must still fit there.
    EXPECT_EQ(CutToHubBytes("a\xef\xbb\xbf\xff", 4), "a");
    EXPECT_EQ(CutToHubBytes("a\xef\xbb\xbf\xff", 5), "a\xef\xbb\xbf");
}

TEST(ReadNameList, DropsBlankItemsAndSkipsNamesThatDoNotFitWithALine) {
    MainLogCapture log;
    const std::string id63(63, 'k');
    const std::string id64(64, 'k');
    const std::string chinese31 = [] { std::string s; for (int i = 0; i < 31; ++i) s += "汇"; return s; }();
    const std::string chinese32 = chinese31 + "汇";   // 64 bytes in GBK, 96 in UTF-8
    const std::string text = " A , B,,C, ," + id63 + "," + id64 + "," + chinese31 + "," + chinese32 + ",\xff";

    EXPECT_EQ(ReadNameList(text, "LinkUsers"), (Pieces{"A", "B", "C", id63, chinese31}));
    EXPECT_EQ(log.Matching("超过63个字节").size(), 3u);
    EXPECT_TRUE(log.Contains("配置项[LinkUsers]中的[" + id64 + "]"));
    EXPECT_TRUE(log.Contains("[" + chinese32 + "]"));
    EXPECT_EQ(log.LevelOf(id64), "警告");   // level 3
}
