// The start-up check of overlapping send folders and its log lines.
#include <gtest/gtest.h>

#include "engine/config/SendPathOverlap.h"
#include "tests/engine/MainLogCapture.h"

// Folders are compared as text with a trailing '/' dropped and case kept. One folder holds another
// only when it is scanned with sub-folders and the other lies beneath it at a folder boundary.
// Equal folders are Same whatever their sub-folder flags, as the two types in a later test show.
TEST(SendPathOverlap, FolderComparison) {
    using R = FolderRelation;
    struct Case {
        const char* first;
        int firstSubDir;
        const char* second;
        int secondSubDir;
        R expected;
    } const cases[] = {
        {"/data/send", 0, "/data/send", 0, R::Same},
        {"/data/send/", 0, "/data/send", 0, R::Same},        // a trailing '/' names the same folder
        {"/data/Send", 0, "/data/send", 0, R::None},         // Linux names differ by case
        {"/data/send", 1, "/data/sender", 1, R::None},       // a longer name is not nested
        {"/data/send", 1, "/data/send/x", 0, R::FirstHolds},
        {"/data/send", 0, "/data/send/x", 1, R::None},       // only a folder scanned with sub-folders holds
        {"/data/send/x/y", 0, "/data/send/", 1, R::SecondHolds},
        {"/", 1, "/data", 0, R::FirstHolds},                 // the root holds everything
        {"", 1, "/data", 1, R::None},                        // empty folders are never compared
        {"/out/<USERID>", 1, "/out/<USERID>/x", 0, R::FirstHolds},   // rules compare unexpanded
        {"/数据/发送", 1, "/数据/发送/分行", 0, R::FirstHolds},
    };
    // Both folders are streamed after a failure so the case is named.
    for (const auto& c : cases)
        EXPECT_EQ(CompareSendFolders(c.first, c.firstSubDir, c.second, c.secondSubDir), c.expected)
            << c.first << " | " << c.second;
}

namespace {
// Builds a contact from its id, send folder, sub-folder flag and receive folder; other fields keep
// their defaults.
CLinkUserInfo Contact(const std::string& id, const std::string& send, int subDir, const std::string& recv) {
    CLinkUserInfo u;
    u.UserID = id;
    u.SendPath = send;
    u.SubDir = subDir;
    u.RecvPath = recv;
    return u;
}
// The same for a business type, named by AdvnName.
CAdvnInfo Type(const std::string& name, const std::string& send, int subDir, const std::string& recv) {
    CAdvnInfo t;
    t.AdvnName = name;
    t.SendPath = send;
    t.SubDir = subDir;
    t.RecvPath = recv;
    return t;
}
}  // namespace

TEST(SendPathOverlap, EveryFindingIsLoggedAtLevelThree) {
    MainLogCapture log;
    // 报表 scans sub-folders, so it holds c2 and c3 beneath it. 对账 sits beneath 报表 but scans no
    // sub-folders. 无收 shares c1's folder and has no receive folder.
    const std::vector<CAdvnInfo> types = {
        Type("报表", "/out/report", 1, "/in/report"),
        Type("对账", "/out/report/check", 0, "/in/check"),
        Type("无收", "/out/c1", 0, ""),
    };
    // c2 scans sub-folders and holds c3, c3 has no receive folder, and c4 overlaps nothing.
    const std::vector<CLinkUserInfo> contacts = {
        Contact("c1", "/out/c1", 0, "/in/c1"),
        Contact("c2", "/out/report/c2", 1, "/in/c2"),
        Contact("c3", "/out/report/c2/deep", 0, ""),
        Contact("c4", "/out/c4", 0, "/in/c4"),
    };
    // The check returns true here although it logs findings.
    EXPECT_TRUE(CheckSendPathOverlap(types, contacts));

    // Types against contacts are reported once per pair, even when one side has no receive folder.
    // Pairs of one kind are reported from both sides only where both have a receive folder, so c2
    // holding c3 appears once and 无收 is left out of the type pairs.
    const std::vector<std::string> expected = {
        // business types against contacts
        "业务类型[报表]配置的发送目录包含了按连接人[c2]配置的发送目录,不能有包含关系,请修改!",
        "业务类型[报表]配置的发送目录包含了按连接人[c3]配置的发送目录,不能有包含关系,请修改!",
        "按业务类型[无收]发送目录与按连接人[c1]发送目录相同,不能相同,请修改!",
        // business types among themselves (无收 has no receive folder: reported, not compared)
        "业务类型[报表]配置的发送目录包含了按业务类型[对账]配置的发送目录,不能有包含关系,请修改!",
        "按业务类型[报表]配置的发送目录包含了按业务类型[对账]配置的发送目录,不能有包含关系,请修改!",
        "按业务类型[无收]配置的接收目录为空,建议将此目录配全!",
        // contacts among themselves
        "连接人[c2]配置的发送目录包含了连接人[c3]配置的发送目录,不能有包含关系,请修改!",
        "按连接人[c3]配置的接收目录为空,建议将此目录配全!",
    };
    std::vector<std::string> logged;
    // Each line is cut after its first "] ", leaving only the message, which is compared in order.
    for (const auto& line : log.Lines()) logged.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(logged, expected);
    // Every line must carry the warning tag, the level the test name calls three.
    for (const auto& line : log.Lines()) EXPECT_NE(line.find(" [警告] "), std::string::npos) << line;
}

TEST(SendPathOverlap, SameFoldersOfOneKindAreReportedFromEachSideWithAReceiveFolder) {
    MainLogCapture log;
    // The trailing '/' on b's folder still makes the two the same. Both have receive folders, so
    // each side reports, naming itself first.
    CheckSendPathOverlap({}, {Contact("a", "/out/x", 0, "/in/a"), Contact("b", "/out/x/", 0, "/in/b")});
    EXPECT_EQ(log.Matching("发送目录相同").size(), 2u);
    EXPECT_TRUE(log.Contains("按连接人[a]发送目录与按连接人[b]发送目录相同,不能相同,请修改!"));
    EXPECT_TRUE(log.Contains("按连接人[b]发送目录与按连接人[a]发送目录相同,不能相同,请修改!"));
}

// Each kind of pair with each finding, seen from both records where both have a
// receive folder: the words and the order of the names of every line.
TEST(SendPathOverlap, EachFindingOfEachPairInItsOwnWords) {
    // Each case gives its records and the message lines expected, in order.
    struct Case {
        const char* what;
        std::vector<CAdvnInfo> types;
        std::vector<CLinkUserInfo> contacts;
        std::vector<std::string> lines;
    } const cases[] = {
        {"type and contact, same folder", {Type("T", "/o/a", 0, "/i/t")}, {Contact("c", "/o/a/", 0, "/i/c")},
         {"按业务类型[T]发送目录与按连接人[c]发送目录相同,不能相同,请修改!"}},
        {"type holds contact", {Type("T", "/o", 1, "/i/t")}, {Contact("c", "/o/a", 0, "/i/c")},
         {"业务类型[T]配置的发送目录包含了按连接人[c]配置的发送目录,不能有包含关系,请修改!"}},
        {"contact holds type", {Type("T", "/o/a", 0, "/i/t")}, {Contact("c", "/o", 1, "/i/c")},
         {"按连接人[c]配置的发送目录包含了按业务类型[T]配置的发送目录,不能有包含关系,请修改!"}},
        {"two types, same folder", {Type("T1", "/o/a", 0, "/i/1"), Type("T2", "/o/a", 1, "/i/2")}, {},
         {"按业务类型[T1]发送目录与业务类型[T2]发送目录相同,不能相同,请修改!",
          "按业务类型[T2]发送目录与业务类型[T1]发送目录相同,不能相同,请修改!"}},
        {"one type holds another", {Type("T1", "/o", 1, "/i/1"), Type("T2", "/o/a", 0, "/i/2")}, {},
         {"业务类型[T1]配置的发送目录包含了按业务类型[T2]配置的发送目录,不能有包含关系,请修改!",
          "按业务类型[T1]配置的发送目录包含了按业务类型[T2]配置的发送目录,不能有包含关系,请修改!"}},
        {"one contact holds another", {}, {Contact("c1", "/o/a", 0, "/i/1"), Contact("c2", "/o", 1, "/i/2")},
         {"连接人[c2]配置的发送目录包含了连接人[c1]配置的发送目录,不能有包含关系,请修改!",
          "连接人[c2]配置的发送目录包含了连接人[c1]配置的发送目录,不能有包含关系,请修改!"}},
        {"no receive folders", {Type("T1", "/o", 1, ""), Type("T2", "/o/a", 0, "")},
         {Contact("c1", "/p", 1, ""), Contact("c2", "/p", 0, "")},
         {"按业务类型[T1]配置的接收目录为空,建议将此目录配全!", "按业务类型[T2]配置的接收目录为空,建议将此目录配全!",
          "按连接人[c1]配置的接收目录为空,建议将此目录配全!", "按连接人[c2]配置的接收目录为空,建议将此目录配全!"}},
    };
    // A fresh log capture per case keeps the lines of earlier cases out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainLogCapture log;
        // In the last case the pairs overlap (T1 holds T2, c1 and c2 share /p), but none has a
        // receive folder. So only the empty-folder lines come out, types before contacts.
        CheckSendPathOverlap(c.types, c.contacts);
        std::vector<std::string> logged;
        for (const auto& line : log.Lines()) logged.push_back(line.substr(line.find("] ") + 2));
        EXPECT_EQ(logged, c.lines);
    }
}
