// config.ini, detail.ini and advn.ini on real files: defaults, limits, damaged
// values, the writers' rules and whole-station round trips.
#include <gtest/gtest.h>

#include <functional>

#include "engine/config/ConfigFiles.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Writes the body under a [CONFIG] header into config.ini and reads it back. Each call overwrites
// the previous case's file, so every case sees only its own keys.
StationConfig ConfigFrom(const TempDir& dir, const std::string& body) {
    WriteFile(dir / "config.ini", "[CONFIG]\n" + body);
    return ReadStationConfig(dir / "config.ini");
}

// Concatenates n copies of s, and n of zero or below gives an empty string. It builds Chinese
// names of a known character count, whose byte length then differs between UTF-8 and the hub's
// code page.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(ReadConfig, MissingFilesGiveTheDefaults) {
    TempDir dir;
    StationConfig c = ReadStationConfig(dir / "none.ini");
    EXPECT_EQ(c, StationConfig{});
    EXPECT_EQ(c.USERID, "");
    EXPECT_EQ(c.UseIpPort, 0);
    EXPECT_EQ(c.CommLine, 1);
    EXPECT_EQ(c.SendScanFreq, 1);
    EXPECT_EQ(c.RecvScanFreq, 1);
    EXPECT_EQ(c.BeginTime, 0);
    EXPECT_EQ(c.EndTime, 2400);
    EXPECT_TRUE(c.LinkUsers.empty());
    EXPECT_TRUE(c.TimerSendTimes.empty());

    // A missing section, a contact's or a business type's, reads as a new record
    // of its name but for the day's end (24:00) and the last timed scan (a minute
    // before the read).
    const time_t now = 1700000000;
    // Checks the fields a missing section sets, then puts EndTime and LastTimerScan on the
    // caller's freshly built record and compares whole records. Any other field that differs from
    // a default-constructed one then fails. With now = 1700000000 the expected LastTimerScan is
    // 1699999940.
    auto expectBlank = [&](const char* what, const auto& read, auto blank) {
        SCOPED_TRACE(what);
        EXPECT_EQ(read.SendScanFreq, 1);
        EXPECT_EQ(read.EndTime, 2400);
        EXPECT_EQ(read.SendPath, "");
        EXPECT_EQ(read.LastScanTick, 0u);
        EXPECT_EQ(read.LastTimerScan, now - 60);
        blank.EndTime = 2400;
        blank.LastTimerScan = now - 60;
        EXPECT_EQ(read, blank);
    };
    // The reader takes the list of wanted names, not the file's sections, so one record per listed
    // name comes back even though the file does not exist.
    auto users = ReadLinkUsers(dir / "none.ini", {"k0002"}, now);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].UserID, "k0002");
    CLinkUserInfo blankUser;
    blankUser.UserID = "k0002";
    expectBlank("contact", users[0], blankUser);
    auto types = ReadAdvnInfos(dir / "none.ini", {"T"}, now);
    ASSERT_EQ(types.size(), 1u);
    CAdvnInfo blankType;
    blankType.AdvnName = "T";
    expectBlank("business type", types[0], blankType);
}

TEST(ReadConfig, KeysAsTheFileHoldsThem) {
    TempDir dir;
    const std::string long200(200, 'p');
    const std::string chinese100 = Repeat("目", 100);
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const StationConfig&)> check;
    } const cases[] = {
        {"enabled addresses only", "UseIpPort=6\nIpAddress1=10.0.0.1\nPort1=1\nIpAddress2=10.0.0.2\nPort2=0\n"
                                   "IpAddress3=host3\nPort3=7100\n",
         [](const StationConfig& c) {
             // UseIpPort acts as a bit mask: 6 is binary 110, so addresses 2 and 3 are enabled and
             // address 1 is not. That is why IpAddress1 stays empty although the file holds it.
             // Port1 is likewise unread, and Port2=0 falls back to 7015.
             EXPECT_EQ(c.UseIpPort, 6);
             EXPECT_EQ(c.IpAddress1, "");
             EXPECT_EQ(c.IpAddress2, "10.0.0.2");
             EXPECT_EQ(c.Port2, 7015);
             EXPECT_EQ(c.IpAddress3, "host3");
             EXPECT_EQ(c.Port3, 7100);
         }},
        {"the whole port range", "UseIpPort=15\nPort1=32768\nPort2=65535\nPort3=65536\nPort4=-1\n",
         [](const StationConfig& c) {
             // Ports from 1 to 65535 are kept as written, while 65536 and -1 fall back to 7015.
             EXPECT_EQ(c.Port1, 32768);
             EXPECT_EQ(c.Port2, 65535);
             EXPECT_EQ(c.Port3, 7015);
             EXPECT_EQ(c.Port4, 7015);
         }},
        {"ports that are no number", "UseIpPort=3\nPort1=abc\nPort2=0x1F90\n",
         [](const StationConfig& c) {
             // A port with no digits falls back to 7015, while a hexadecimal spelling is accepted:
             // 0x1F90 reads as 8080.
             EXPECT_EQ(c.Port1, 7015);
             EXPECT_EQ(c.Port2, 8080);
         }},
        {"older line keys", "DDNaddr=192.168.1.1\nVSATaddr=\nIpAddress1=ignored\n",
         [](const StationConfig& c) {
             // With no UseIpPort key, DDNaddr fills address 1 with the default port and turns the
             // mask to 1. The IpAddress1 key is then ignored, and the empty VSATaddr enables
             // nothing.
             EXPECT_EQ(c.UseIpPort, 1);
             EXPECT_EQ(c.IpAddress1, "192.168.1.1");
             EXPECT_EQ(c.Port1, 7015);
             EXPECT_EQ(c.IpAddress2, "");
         }},
        {"both older lines", "UseIpPort=0\nDDNaddr=a\nVSATaddr=b\n",
         [](const StationConfig& c) {
             // The older keys override an explicit UseIpPort=0: DDNaddr sets bit 1 and VSATaddr
             // bit 2, giving 3, and each older address gets port 7015.
             EXPECT_EQ(c.UseIpPort, 3);
             EXPECT_EQ(c.IpAddress2, "b");
             EXPECT_EQ(c.Port2, 7015);
         }},
        {"bad numbers and flags", "SendMode=abc\nSendScanFreq=\nSaveLogDay=3\nIsBackup=5\nIsDealLog=-1\nSubDir=0\n"
                                  "BeginTime= 830 \nEndTime=12x\n",
         [](const StationConfig& c) {
             // Integers take their leading digits after blanks are trimmed (" 830 " is 830, "12x"
             // is 12), and text with no digits reads as 0. Flags such as IsBackup and IsDealLog
             // become 1 for any non-zero value, a negative one included.
             EXPECT_EQ(c.SendMode, 0);
             EXPECT_EQ(c.SendScanFreq, 1);   // an empty value gives the default
             EXPECT_EQ(c.SaveLogDay, 3);     // no range test on reading
             EXPECT_EQ(c.IsBackup, 1);
             EXPECT_EQ(c.IsDealLog, 1);
             EXPECT_EQ(c.SubDir, 0);
             EXPECT_EQ(c.BeginTime, 830);
             EXPECT_EQ(c.EndTime, 12);
         }},
        {"long values are cut to their buffers",
         "USERID=" + std::string(80, 'u') + "\nSendPathRule=" + long200 + "\nRecvPathRule=/in/" + chinese100 +
             "\nUseIpPort=1\nIpAddress1=very.long.host.name.example\n",
         [](const StationConfig& c) {
             // Strings are cut to byte limits counted in the hub's code page: 63 for USERID, 126
             // for the path rules and 15 for an address. The Chinese rule therefore keeps 61
             // two-byte characters after its four-byte prefix, never half a character.
             EXPECT_EQ(c.USERID, std::string(63, 'u'));
             EXPECT_EQ(c.SendPathRule, std::string(126, 'p'));
             EXPECT_EQ(c.RecvPathRule, "/in/" + Repeat("目", 61));   // 4 + 122 bytes in GBK
             EXPECT_EQ(c.IpAddress1, "very.long.host.");
         }},
        {"lists decide the counts", "LinkUserCount=7\nLinkUsers=A, B,,C\nAdvnCount=0\nAdvnTypes=报表,对账\n"
                                    "TimerSendTimes=9:5;;12:00;x;13\n",
         [](const StationConfig& c) {
             // The counts in the file are ignored. LinkUserCount=7 and AdvnCount=0 become the list
             // sizes, 3 and 2, after blanks are trimmed and empty items dropped. In the time list
             // "9:5" gives 905, while the empty item, "x" and "13" lack two colon-separated parts
             // and are skipped.
             EXPECT_EQ(c.LinkUsers, (std::vector<std::string>{"A", "B", "C"}));
             EXPECT_EQ(c.LinkUserCount, 3);
             EXPECT_EQ(c.AdvnTypes, (std::vector<std::string>{"报表", "对账"}));
             EXPECT_EQ(c.AdvnCount, 2);
             EXPECT_EQ(c.TimerSendTimes, (std::vector<int>{905, 1200}));
         }},
        {"names and keys in any case", "userid = 小站01 \nendtime=1800\n",
         [](const StationConfig& c) {
             // Key names match in any case, and values are trimmed, so the padded value comes back
             // without its blanks.
             EXPECT_EQ(c.USERID, "小站01");
             EXPECT_EQ(c.EndTime, 1800);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ConfigFrom rewrites the same file for every case, so a case inherits nothing from the
        // one before.
        c.check(ConfigFrom(dir, c.body));
    }
}

TEST(ReadConfig, OnlyNamedSectionsAreReadAndListsOfTypesAreFiltered) {
    TempDir dir;
    MainLogCapture log;
    WriteFile(dir / "detail.ini",
              "[k0001]\nUserName=北京分行\nSendPath=/out/k0001\nSubDir=7\nReplaceDate=2\nForceDate=1\n"
              "ForceHourMinPoint=300\nTimerSendTimes=08:30;14:00\nDemo=x\n"
              "[stranger]\nUserName=never read\n");
    // Sections are looked up only by the listed ids, so [stranger] is never read. k0009, which has
    // no section, comes back as a record with an empty name.
    auto users = ReadLinkUsers(dir / "detail.ini", {"K0001", "k0009"}, 0);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].UserID, "K0001");   // the section matches in any case, the id stays as listed
    EXPECT_EQ(users[0].UserName, "北京分行");
    // SubDir=7 and ReplaceDate=2 are flags and read as 1, while ForceHourMinPoint is an integer
    // and keeps 300.
    EXPECT_EQ(users[0].SubDir, 1);
    EXPECT_EQ(users[0].ReplaceDate, 1);
    EXPECT_EQ(users[0].ForceHourMinPoint, 300);
    EXPECT_EQ(users[0].TimerSendTimes, (std::vector<int>{830, 1400}));
    EXPECT_EQ(users[1].UserName, "");

    // The section's own LinkUserCount of 9 is replaced by the filtered list's size. Empty and
    // blank items are dropped, and the 64-byte name exceeds the 63-byte limit, so it is skipped
    // and logged under the key's name.
    WriteFile(dir / "advn.ini", "[报表]\nLinkUserCount=9\nLinkUsers=k0001,,  ,k0002," + std::string(64, 'z') +
                                    "\nDemo=" + std::string(300, 'd') + "\nMultSend=1\n");
    auto types = ReadAdvnInfos(dir / "advn.ini", {"报表"}, 0);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].LinkUsers, (std::vector<std::string>{"k0001", "k0002"}));
    EXPECT_EQ(types[0].LinkUserCount, 2);
    // Demo is cut from 300 to 255 bytes.
    EXPECT_EQ(types[0].Demo, std::string(255, 'd'));
    EXPECT_EQ(types[0].MultSend, 1);
    EXPECT_TRUE(log.Contains("配置项[LinkUsers]中的[" + std::string(64, 'z') + "]"));
}

// A contact's section and a business type's section hold the same keys for their
// folders, schedule, yesterday's scan and compression, read with the same rules.
TEST(ReadConfig, TheKeysAContactAndABusinessTypeShareReadAlike) {
    TempDir dir;
    const std::string keys = "SendPath=/out/x\nRecvPath=/in/x\nSubDir=7\nSendMode=2\nSendScanFreq=\nScanTime=3\n"
                             "BeginTime=830\nEndTime=1700\nTimerSendTimes=08:30;x;14:05\nReplaceDate=2\n"
                             "ReplaceHourMinPoint=905\nCompress=9\n";
    WriteFile(dir / "detail.ini", "[c]\n" + keys);
    WriteFile(dir / "advn.ini", "[t]\n" + keys);
    const time_t now = 1700000000;
    // ScanTime=3 and Compress=9 read as 1 like SubDir, so both are flags, while
    // ReplaceHourMinPoint is an integer kept as written.
    auto check = [&](const auto& r) {
        EXPECT_EQ(r.SendPath, "/out/x");
        EXPECT_EQ(r.RecvPath, "/in/x");
        EXPECT_EQ(r.SubDir, 1);                 // flags read any non-zero value as 1
        EXPECT_EQ(r.SendMode, 2);               // an integer, kept as it stands
        EXPECT_EQ(r.SendScanFreq, 1);           // an empty value gives the default
        EXPECT_EQ(r.ScanTime, 1);
        EXPECT_EQ(r.BeginTime, 830);
        EXPECT_EQ(r.EndTime, 1700);
        EXPECT_EQ(r.TimerSendTimes, (std::vector<int>{830, 1405}));
        EXPECT_EQ(r.ReplaceDate, 1);
        EXPECT_EQ(r.ReplaceHourMinPoint, 905);
        EXPECT_EQ(r.Compress, 1);
        EXPECT_EQ(r.LastScanTick, 0u);
        // Every read sets LastScanTick to 0 and LastTimerScan to now minus 60, whatever the file
        // holds.
        EXPECT_EQ(r.LastTimerScan, now - 60);
    };
    auto users = ReadLinkUsers(dir / "detail.ini", {"c"}, now);
    ASSERT_EQ(users.size(), 1u);
    // A SCOPED_TRACE lasts to the end of the test body, so a failure in the business-type check is
    // reported under both traces.
    SCOPED_TRACE("contact");
    check(users[0]);
    auto types = ReadAdvnInfos(dir / "advn.ini", {"t"}, now);
    ASSERT_EQ(types.size(), 1u);
    SCOPED_TRACE("business type");
    check(types[0]);
}

namespace {

// Groups the parts written and read together: the general settings, the contacts of detail.ini and
// the business types of advn.ini.
struct Station {
    StationConfig config;
    std::vector<CLinkUserInfo> contacts;
    std::vector<CAdvnInfo> types;
};

// Several contacts and business types with Chinese names, in both send modes.
Station RealisticStation() {
    // UseIpPort=5 enables addresses 1 and 3 only, which is why only those two get addresses and
    // ports. The contacts and types mix both send modes, scan windows, timed sends and mostly
    // default records.
    Station s;
    StationConfig& c = s.config;
    c.USERID = "k0001";
    c.UseIpPort = 5;
    c.IpAddress1 = "10.1.2.3";
    c.Port1 = 7015;
    c.IpAddress3 = "hub.example";
    c.Port3 = 40000;
    c.CommLine = 1;
    c.SendPathRule = "/data/out/<USERID>";
    c.RecvPathRule = "/data/in/<USERNAME>/<YYYYMMDD>";
    c.SubDir = 1;
    c.SendMode = 1;
    c.SendScanFreq = 5;
    c.RecvScanFreq = 1;
    c.ScanTime = 1;
    c.BeginTime = 800;
    c.EndTime = 1730;
    c.TimerSendTimes = {900, 1530};
    c.BackupPath = "/data/备份";
    c.IsBackup = 1;
    c.IsMoveBackup = 1;
    c.CallInterfacePath = "/opt/接口/run.sh";
    c.IsCallInterface = 1;
    c.PlayErrorPath = "/snd/err.wav";
    c.PlaySuccessPath = "/snd/ok.wav";
    c.IsPlayMusic = 1;
    c.SaveLogDay = 30;
    c.IsDealLog = 1;
    c.IsReReadEkey = 1;

    CLinkUserInfo a;
    a.UserID = "k0002";
    a.UserName = "上海分行";
    a.SendPath = "/data/out/k0002";
    a.RecvPath = "/data/in/上海分行/<YYYYMMDD>";
    a.SendMode = 0;
    a.SendScanFreq = 2;
    a.ScanTime = 1;
    a.BeginTime = 830;
    a.EndTime = 1700;
    a.ReplaceDate = 1;
    a.ReplaceHourMinPoint = 200;
    a.Compress = 1;
    CLinkUserInfo b;
    b.UserID = "k0003";
    b.UserName = "深圳支行";
    b.SendPath = "/data/out/k0003";
    b.RecvPath = "/data/in/k0003";
    b.SubDir = 1;
    b.SendMode = 1;
    b.TimerSendTimes = {830, 1200, 1645};
    b.EndTime = 2400;
    b.ForceDate = 1;
    b.ForceHourMinPoint = 300;
    CLinkUserInfo d;
    d.UserID = "k0004";
    d.UserName = "Test Bank";
    d.EndTime = 2400;
    s.contacts = {a, b, d};

    CAdvnInfo t1;
    t1.AdvnName = "日终报表";
    t1.Demo = "每日日终报表, 发往各分行";
    t1.LinkUsers = {"k0002", "k0003"};
    t1.LinkUserCount = 2;
    t1.SendPath = "/data/report/<USERNAME>";
    t1.RecvPath = "/data/report-in";
    t1.MultSend = 1;
    t1.SendMode = 1;
    t1.TimerSendTimes = {1800};
    t1.EndTime = 2400;
    t1.Compress = 1;
    CAdvnInfo t2;
    t2.AdvnName = "对账";
    t2.LinkUsers = {"k0004"};
    t2.LinkUserCount = 1;
    t2.SendPath = "/data/check";
    t2.RecvPath = "/data/check-in";
    t2.SendScanFreq = 10;
    t2.ScanTime = 1;
    t2.BeginTime = 900;
    t2.EndTime = 1500;
    t2.ReplaceDate = 1;
    t2.ReplaceHourMinPoint = 100;
    s.types = {t1, t2};

    // The config's lists must name every contact and type above in the same order. ReadStation
    // reads the section files by these lists, and the vectors are compared element by element.
    c.LinkUsers = {"k0002", "k0003", "k0004"};
    c.LinkUserCount = 3;
    c.AdvnTypes = {"日终报表", "对账"};
    c.AdvnCount = 2;
    return s;
}

// Sets the first two change flags and clears the third. Passed to all three writers, it makes them
// write the list keys and replace the section files.
const ConfigChangeFlags kAllChanged{true, true, false};

// ASSERT_TRUE returns from this void helper on failure, so the later writes are skipped. The
// calling test goes on running after that.
void WriteStation(const TempDir& dir, const Station& s) {
    ASSERT_TRUE(WriteConfigIni(dir / "config.ini", s.config, s.contacts, s.types, kAllChanged));
    ASSERT_TRUE(WriteDetailIni(dir / "detail.ini", s.contacts, kAllChanged));
    ASSERT_TRUE(WriteAdvnIni(dir / "advn.ini", s.types, kAllChanged));
}

// Compares whole records with operator==, so every field must match, runtime ones such as
// LastTimerScan included.
void ExpectSameStation(const Station& read, const Station& expected) {
    EXPECT_EQ(read.config, expected.config);
    EXPECT_EQ(read.contacts, expected.contacts);
    EXPECT_EQ(read.types, expected.types);
}

// Reads config.ini first, because its LinkUsers and AdvnTypes lists choose the sections, and their
// order, in the other two files.
Station ReadStation(const TempDir& dir, time_t now) {
    Station s;
    s.config = ReadStationConfig(dir / "config.ini");
    s.contacts = ReadLinkUsers(dir / "detail.ini", s.config.LinkUsers, now);
    s.types = ReadAdvnInfos(dir / "advn.ini", s.config.AdvnTypes, now);
    return s;
}

}  // namespace

TEST(ConfigRoundTrip, ARealisticStationLoadsSavesAndLoadsAgainUnchanged) {
    TempDir dir;
    const time_t now = 1700000000;
    Station written = RealisticStation();
    // Reading sets LastTimerScan to now minus 60 on every record, so the written records get the
    // same value for the comparison to hold.
    for (auto& u : written.contacts) u.LastTimerScan = now - 60;
    for (auto& t : written.types) t.LastTimerScan = now - 60;
    WriteStation(dir, written);

    Station first = ReadStation(dir, now);
    ExpectSameStation(first, written);

    // Keeps the first write's bytes. Writing back the records just read must reproduce them
    // exactly, so no value drifts through a load and save.
    const std::string files[] = {ReadFile(dir / "config.ini"), ReadFile(dir / "detail.ini"), ReadFile(dir / "advn.ini")};
    WriteStation(dir, first);
    EXPECT_EQ(ReadFile(dir / "config.ini"), files[0]);
    EXPECT_EQ(ReadFile(dir / "detail.ini"), files[1]);
    EXPECT_EQ(ReadFile(dir / "advn.ini"), files[2]);

    Station second = ReadStation(dir, now);
    ExpectSameStation(second, first);
}

TEST(ConfigRoundTrip, TheFilesReadAsTheKeyTablesSay) {
    TempDir dir;
    WriteStation(dir, RealisticStation());
    const std::string config = ReadFile(dir / "config.ini");
    // Keys follow a fixed order. Only the enabled addresses 1 and 3 get IpAddress and Port lines,
    // so the keys of address 1 are followed directly by those of address 3.
    EXPECT_NE(config.find("[CONFIG]\nUSERID=k0001\nUseIpPort=5\nIpAddress1=10.1.2.3\nPort1=7015\n"
                          "IpAddress3=hub.example\nPort3=40000\nSendPathRule=/data/out/<USERID>\n"),
              std::string::npos)
        << config;
    // Times are written as zero-padded HH:MM joined by ";" and names are joined by "," with no
    // blanks. Each count comes just before its list.
    EXPECT_NE(config.find("TimerSendTimes=09:00;15:30\nLinkUserCount=3\nLinkUsers=k0002,k0003,k0004\n"
                          "AdvnCount=2\nAdvnTypes=日终报表,对账\n"),
              std::string::npos)
        << config;
    const std::string detail = ReadFile(dir / "detail.ini");
    // Every contact key is written even at its default, such as ScanTime=0, and ForceDate and
    // ForceHourMinPoint follow Compress.
    EXPECT_NE(detail.find("[k0003]\nUserName=深圳支行\nSendPath=/data/out/k0003\nRecvPath=/data/in/k0003\n"
                          "SubDir=1\nSendMode=1\nSendScanFreq=1\nScanTime=0\nBeginTime=0\nEndTime=2400\n"
                          "ReplaceDate=0\nReplaceHourMinPoint=0\nCompress=0\nForceDate=1\nForceHourMinPoint=300\n"
                          "TimerSendTimes=08:30;12:00;16:45\n"),
              std::string::npos)
        << detail;
    const std::string advn = ReadFile(dir / "advn.ini");
    EXPECT_NE(advn.find("Compress=1\nLinkUserCount=2\nLinkUsers=k0002,k0003\nDemo=每日日终报表, 发往各分行\n"),
              std::string::npos)
        << advn;
    // An empty time list and an empty Demo are still written, as keys with empty values.
    EXPECT_NE(advn.find("[对账]\nSendPath=/data/check\nRecvPath=/data/check-in\nSubDir=0\nMultSend=0\nSendMode=0\n"
                        "SendScanFreq=10\nScanTime=1\nBeginTime=900\nEndTime=1500\nTimerSendTimes=\nReplaceDate=1\n"
                        "ReplaceHourMinPoint=100\nCompress=0\nLinkUserCount=1\nLinkUsers=k0004\nDemo=\n"),
              std::string::npos)
        << advn;
}

TEST(WriteConfig, KeysNotWrittenKeepTheirLines) {
    TempDir dir;
    // The file has CRLF line ends, a leading comment and a second section, none of which the
    // writer may lose.
    WriteFile(dir / "config.ini",
              "; station file\r\n[CONFIG]\r\nUSERID=old\r\nUseIpPort=4\r\nIpAddress3=1.1.1.1\r\nPort3=9000\r\n"
              "DDNaddr=2.2.2.2\r\nLinkUserCount=2\r\nLinkUsers=x,y\r\nAdvnCount=1\r\nAdvnTypes=z\r\n"
              "[OTHER]\r\nkey=value\r\n");
    Station s = RealisticStation();   // addresses 1 and 3 enabled
    s.config.UseIpPort = 1;
    // With default flags neither list key is rewritten. UseIpPort is now 1, so address 3 is not
    // written and its old lines survive, as does DDNaddr.
    ASSERT_TRUE(WriteConfigIni(dir / "config.ini", s.config, s.contacts, s.types, ConfigChangeFlags{}));
    std::string text = ReadFile(dir / "config.ini");
    for (const char* kept : {"; station file\r\n", "IpAddress3=1.1.1.1\r\nPort3=9000\r\n", "DDNaddr=2.2.2.2\r\n",
                             "LinkUsers=x,y\r\n", "AdvnTypes=z\r\n", "[OTHER]\r\nkey=value\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // Rewritten keys take the file's CRLF line ends.
    EXPECT_NE(text.find("USERID=k0001\r\nUseIpPort=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("IpAddress1=10.1.2.3\r\n"), std::string::npos);

    ConfigChangeFlags contactsOnly;
    contactsOnly.contactsChanged = true;
    // With contactsChanged alone, the contact count and list are rewritten from the three
    // contacts, while AdvnTypes keeps its old line.
    ASSERT_TRUE(WriteConfigIni(dir / "config.ini", s.config, s.contacts, s.types, contactsOnly));
    text = ReadFile(dir / "config.ini");
    EXPECT_NE(text.find("LinkUserCount=3\r\nLinkUsers=k0002,k0003,k0004\r\n"), std::string::npos);
    EXPECT_NE(text.find("AdvnTypes=z\r\n"), std::string::npos);
}

TEST(WriteConfig, SectionFilesAreReplacedOnlyWhenTheirPartChanged) {
    TempDir dir;
    Station s = RealisticStation();
    WriteFile(dir / "detail.ini", "[gone]\nUserName=old\n");
    WriteFile(dir / "advn.ini", "[gone]\nSendPath=/old\n");

    // With no flag set, both writers leave the old files as they were and still report success.
    ASSERT_TRUE(WriteDetailIni(dir / "detail.ini", s.contacts, ConfigChangeFlags{}));
    ASSERT_TRUE(WriteAdvnIni(dir / "advn.ini", s.types, ConfigChangeFlags{}));
    EXPECT_EQ(ReadFile(dir / "detail.ini"), "[gone]\nUserName=old\n");
    EXPECT_EQ(ReadFile(dir / "advn.ini"), "[gone]\nSendPath=/old\n");

    ConfigChangeFlags rules;
    rules.defaultRuleApplied = true;
    // defaultRuleApplied alone makes the detail file be rewritten. The stale section disappears,
    // so the file is replaced, not merged.
    ASSERT_TRUE(WriteDetailIni(dir / "detail.ini", s.contacts, rules));
    ASSERT_TRUE(WriteAdvnIni(dir / "advn.ini", s.types, kAllChanged));
    EXPECT_EQ(ReadFile(dir / "detail.ini").find("[gone]"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "advn.ini").find("[gone]"), std::string::npos);
    EXPECT_EQ(ReadLinkUsers(dir / "detail.ini", {"k0002"}, 0)[0].UserName, "上海分行");
}

TEST(WriteConfig, AValueCannotForgeKeysAndAFailedWriteIsLogged) {
    TempDir dir;
    MainLogCapture log;
    Station s = RealisticStation();
    // A newline in a value would start a new key line. The writer turns it into a space, so the
    // name reads back on one line and SendPath keeps its own value.
    s.contacts[0].UserName = "evil\nSendPath=/etc";
    ASSERT_TRUE(WriteDetailIni(dir / "detail.ini", s.contacts, kAllChanged));
    auto users = ReadLinkUsers(dir / "detail.ini", {"k0002"}, 0);
    EXPECT_EQ(users[0].UserName, "evil SendPath=/etc");
    EXPECT_EQ(users[0].SendPath, "/data/out/k0002");

    // A plain file in place of the folder makes the write fail. The writer returns false and logs
    // the path it could not write.
    WriteFile(dir / "blocker", "a file, not a folder");
    EXPECT_FALSE(WriteAdvnIni(dir / "blocker/advn.ini", s.types, kAllChanged));
    EXPECT_TRUE(log.Contains("写配置文件[" + (dir / "blocker/advn.ini") + "]失败"));
}
