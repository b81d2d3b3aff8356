// Path rules with wildcards and the per-contact working list of business types.
#include <gtest/gtest.h>

#include "engine/config/AdvnWorkList.h"
#include "engine/config/PathRules.h"
#include "tests/engine/FixedTimeZone.h"
#include "tests/engine/MainLogCapture.h"

namespace {
constexpr time_t k20060104Noon = 1136376000;   // 2006-01-04 12:00:00 UTC
}  // namespace

// Each case expands one rule with an id, a name and a custom value, and a wildcard whose value is
// empty stays as written. The fifth case shows that <USERID> is filled before <USERNAME>: the id
// "<USERNAME>" becomes a wildcard that the name step then fills.
TEST(PathRules, UserWildcards) {
    struct Case {
        const char* rule;
        const char* id;
        const char* name;
        const char* custom;
        const char* expected;
    } const cases[] = {
        {"/in/<USERID>/<YYYYMMDD>", "k0002", "", "", "/in/k0002/<YYYYMMDD>"},
        {"/in/<USERID>", "", "name", "", "/in/<USERID>"},                       // empty value: stays
        {"/a/<USERID>/b/<USERID>", "k1", "", "", "/a/k1/b/k1"},                 // every occurrence
        {"/in/<USERNAME>", "k1", "<USERNAME>x", "", "/in/<USERNAME>x"},          // inserted text not searched again
        {"/in/<USERID>", "<USERNAME>", "上海分行", "", "/in/上海分行"},          // later wildcards see earlier values
        {"/in/<CUSTOM>/<USERNAME>", "k1", "上海分行", "", "/in/<CUSTOM>/上海分行"},  // the engine's custom is empty
        {"/in/<CUSTOM>", "", "", "季报", "/in/季报"},
        {"/in/<userid>/<OTHER>/<USERID", "k1", "n", "c", "/in/<userid>/<OTHER>/<USERID"},  // exact matches only
    };
    // The rule is streamed after a failure so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(ExpandUserWildcards(c.rule, c.id, c.name, c.custom), c.expected) << c.rule;
}

TEST(PathRules, DateWildcards) {
    // With the zone held at UTC, k20060104Noon falls on 20060104, the today that every date-0 and
    // $YYYYMMDD$ case expects.
    UtcTimeZone utc;
    const time_t now = k20060104Noon;
    struct Case {
        const char* rule;
        int date;
        const char* expected;
    } const cases[] = {
        {"/in/k0002/<YYYYMMDD>", 20060103, "/in/k0002/20060103"},
        {"/in/<YYYYMMDD>", 0, "/in/20060104"},                          // date 0 is today
        {"/in/$YYYYMMDD$/<YYYYMMDD>", 20051231, "/in/20060104/20051231"},  // $..$ is always today
        {"/in/$YYYYMMDD$$YYYYMMDD$", 1, "/in/2006010420060104"},
        {"/in/yyyymmdd/<YYYYMMDD", 5, "/in/yyyymmdd/<YYYYMMDD"},
    };
    // <YYYYMMDD> takes the given date and $YYYYMMDD$ takes the day of now. In the fourth case no
    // <YYYYMMDD> is present, so the date 1 never shows and only today appears.
    for (const auto& c : cases) EXPECT_EQ(ExpandDateWildcards(c.rule, c.date, now), c.expected) << c.rule;
    // Without now, both forms take today from the same clock, so the two results match.
    EXPECT_EQ(ExpandDateWildcards("<YYYYMMDD>", 0), ExpandDateWildcards("$YYYYMMDD$", 0));
}

TEST(PathRules, BothExpandersTogetherAsTheReceiveSideUsesThem) {
    const std::string rule = "/in/<USERID>/<YYYYMMDD>";
    // The user step runs first, so a date wildcard left in its output, or brought in by a user
    // value, is filled by the date step.
    EXPECT_EQ(ExpandDateWildcards(ExpandUserWildcards(rule, "k0002", "", ""), 20060104), "/in/k0002/20060104");
}

namespace {
// Builds a stored business type with the given contacts. RecvPath and LastTimerScan are fixed so
// the tests can see that they pass into each work entry unchanged.
CAdvnInfo Type(const std::string& name, const std::string& sendPath, std::vector<std::string> users) {
    CAdvnInfo t;
    t.AdvnName = name;
    t.SendPath = sendPath;
    t.RecvPath = "/in/<USERID>";
    // The count is taken before users is moved from on the next line.
    t.LinkUserCount = static_cast<int>(users.size());
    t.LinkUsers = std::move(users);
    t.LastTimerScan = 42;
    return t;
}
}  // namespace

TEST(AdvnWorkList, OneEntryPerContactWhereTheFolderNamesOne) {
    CLinkUserInfo a, b;
    a.UserID = "a";
    a.UserName = "甲行";
    b.UserID = "b";
    b.UserName = "乙行";
    LinkUserMap contacts{{"a", &a}, {"b", &b}};
    const std::vector<CAdvnInfo> stored = {
        Type("plain", "/out/plain", {"a", "b"}),
        Type("named", "/out/<USERNAME>", {"a", "b", "unknown"}),
        Type("nobody", "/out/<USERID>", {}),
        Type("ids", "/out/<USERID>/<YYYYMMDD>", {"b"}),
    };
    auto work = BuildAdvnWorkList(stored, contacts);
    // Five entries: plain stays one, named gives one per contact (three), nobody gives none and
    // ids gives one for b.
    ASSERT_EQ(work.size(), 5u);
    EXPECT_EQ(work[0], stored[0]);   // a plain folder stays one entry with all its contacts
    struct Expect {
        const char* name;
        const char* sendPath;
        const char* user;
    } const expected[] = {
        {"named", "/out/甲行", "a"},
        {"named", "/out/乙行", "b"},
        {"named", "/out/<USERNAME>", "unknown"},   // a contact not configured has no name
        {"ids", "/out/b/<YYYYMMDD>", "b"},
    };
    // The four split entries follow the plain one, in stored order and then in contact order.
    for (size_t i = 0; i < 4; ++i) {
        const CAdvnInfo& w = work[i + 1];
        EXPECT_EQ(w.AdvnName, expected[i].name);
        EXPECT_EQ(w.SendPath, expected[i].sendPath);
        EXPECT_EQ(w.LinkUsers, std::vector<std::string>{expected[i].user});
        EXPECT_EQ(w.LinkUserCount, 1);
        EXPECT_EQ(w.RecvPath, "/in/<USERID>");   // expanded per task on receipt
        EXPECT_EQ(w.LastTimerScan, 42);
    }
}

TEST(AdvnWorkList, AnExpandedFolderTooLongToSendFromIsLeftOut) {
    MainLogCapture log;
    CLinkUserInfo a;
    a.UserID = "a";
    a.UserName = std::string(63, 'n');
    // The map also holds b with no record; the type links only a, so this entry stays unused here.
    LinkUserMap contacts{{"a", &a}, {"b", nullptr}};
    const std::string rule = "/" + std::string(61, 'o') + "/<USERNAME>/x";   // 62 + 63 + 3 = 128: fits
    auto fits = BuildAdvnWorkList({Type("t", rule, {"a"})}, contacts);
    ASSERT_EQ(fits.size(), 1u);
    // 128 bytes is kept; the same rule two bytes longer, below, is dropped and logged.
    EXPECT_EQ(fits[0].SendPath.size(), 128u);

    const std::string longRule = "/o" + rule;   // 130 bytes once expanded
    EXPECT_TRUE(BuildAdvnWorkList({Type("t", longRule, {"a"})}, contacts).empty());
    // Only the start of the log line is checked: the type and the contact whose expansion was
    // dropped.
    EXPECT_TRUE(log.Contains("业务类型[t]按连接人[a]展开的发送目录["));
}
