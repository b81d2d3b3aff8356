// The dispatcher and the received control messages, fed decoded packets with real
// bytes: what each type does, packets too short for their type, hub texts and
// parameters read no further than their packet, and the hub's request for the
// configuration files and a day's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "tests/engine/FakeHubLink.h"
#include "tests/engine/MainLogCapture.h"

using Bytes = std::vector<uint8_t>;
using testing_support::RecordingTarget;

namespace {

Bytes Gbk(const std::string& utf8) {
    std::string hub;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, hub));
    return Bytes(hub.begin(), hub.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A type-23 payload: the name zero-padded to 24 bytes, then the value bytes.
Bytes ParamPayload(const std::string& name, const std::string& value) {
    Bytes p(24, 0);
    memcpy(p.data(), name.data(), std::min<size_t>(name.size(), 24));
    return Cat(p, Bytes(value.begin(), value.end()));
}

class HubMessages : public ::testing::Test {
protected:
    void SetUp() override { context.SetProgramDir(log.Home().ProgramDir()); }

    // Dispatches the packet with extra bytes after it that must never be read.
    void Dispatch(const Bytes& packet) {
        Bytes buffer = packet;
        buffer.insert(buffer.end(), 64, '7');
        context.DispatchPacket(buffer.data(), static_cast<int>(packet.size()));
    }
    void Param(const std::string& name, const std::string& value) {
        Dispatch(PlainPacket(PKT_HUB_PARAM, 0x84, ParamPayload(name, value)));
    }

    MainLogCapture log;
    CTransferContext context;
};

TEST_F(HubMessages, EachTypeReachesItsHandler) {
    Dispatch(PlainPacket(PKT_IDLE, 0x80, {}));
    Dispatch(PlainPacket(PKT_UNUSED_22, 0x80, Bytes(5, 1)));
    EXPECT_TRUE(log.Lines().empty());

    Dispatch(PlainPacket(PKT_REMOTE_STOPPED, 0x84, {}));
    EXPECT_EQ(log.LevelOf("远端通信程序退出!"), "警告");

    EXPECT_EQ(context.m_registered.load(), 0);
    Dispatch(PlainPacket(PKT_LINK, 0x84, Bytes(40, 0xEE)));   // the reply's payload is not read
    EXPECT_EQ(context.m_registered.load(), 1);
    EXPECT_EQ(context.m_loggedOn.Get(), 1);
    EXPECT_EQ(log.LevelOf("收到连接应答报报文!"), "信息");
}

TEST_F(HubMessages, TypesWithoutHandlerAreUnknown) {
    // 25, 34, 38 and 39 only ever go to the hub; 200 prints as the signed byte.
    for (int type : {25, 34, 38, 39, 40, 200}) Dispatch(PlainPacket(static_cast<uint8_t>(type), 0x84, Bytes(500, 0)));
    const auto lines = log.Matching("收到未知类型的包");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "收到未知类型的包，类型为[25]！");
    EXPECT_EQ(lines[3], "收到未知类型的包，类型为[39]！");
    EXPECT_EQ(lines[5], "收到未知类型的包，类型为[-56]！");
}

TEST_F(HubMessages, PacketsShorterThanTheirTypeAreRefused) {
    const struct {
        uint8_t type;
        int length;   // one byte short of the least the type is read as
    } cases[] = {{20, 485}, {23, 36}, {24, 12}, {37, 336}, {31, 484}, {33, 485}, {35, 488}, {36, 488}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Dispatch(PlainPacket(c.type, 0x84, Bytes(static_cast<size_t>(c.length - 12), 'A')));
        const std::string expected = "收到类型为[" + std::to_string(c.type) + "]的包,长度[" +
                                     std::to_string(c.length) + "]不足[" + std::to_string(c.length + 1) + "],已丢弃!";
        EXPECT_TRUE(log.Contains(expected)) << expected;
    }
    EXPECT_FALSE(log.Contains("主站提示"));
    EXPECT_FALSE(log.Contains("收到未知类型"));
    EXPECT_FALSE(platform::PathExists(context.Layout().HubDir()));
}

TEST_F(HubMessages, HubTextIsLoggedAsDataWithinItsPacket) {
    RecordingTarget pane(true);
    // A format-like text, and one that fills its packet without a zero byte.
    Dispatch(PlainPacket(PKT_HUB_TEXT, 0x84, Cat(Gbk("请注意 %s%n%d 100%"), {0, 'X', 'Y'})));
    Dispatch(PlainPacket(PKT_HUB_TEXT, 0x84, Gbk("主站将于今晚维护")));
    const auto lines = log.Matching("");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "请注意 %s%n%d 100%");
    EXPECT_EQ(lines[1], "主站将于今晚维护");   // the '7's after the packet stay unread
    EXPECT_EQ(log.LevelOf("主站将于今晚维护"), "主站提示");
    auto posted = pane.Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].message, UM_LOG_LINE);
    EXPECT_EQ(posted[1].Payload<LogLine>()->text, "主站将于今晚维护");

    Dispatch(PlainPacket(PKT_HUB_TEXT, 0x84, {}));   // no text at all
    EXPECT_EQ(log.Matching("").size(), 3u);
}

TEST_F(HubMessages, HubTextWithStatusLogsTheTextAtItsStart) {
    Bytes payload(474, 0);   // a task record and its status byte
    const Bytes text = Gbk("文件已被主站拒收");
    memcpy(payload.data(), text.data(), text.size());
    Dispatch(PlainPacket(PKT_HUB_TEXT_STATUS, 0x84, payload));
    // The text comes first; the packet is then handled as a task status.
    const auto lines = log.Matching("文件已被主站拒收");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "文件已被主站拒收");
}

TEST_F(HubMessages, HubParametersSetTheirValues) {
    Param("MaxIPUpPktSize", "2048");
    Param("MaxIPDownSpeed", "128000");
    Param("MaxRelation", "12");
    Param("MaxIPUpSpeed", "96000");
    EXPECT_EQ(context.MaxIPUpPktSize.load(), 2048);
    EXPECT_EQ(context.MaxIPDownSpeed.load(), 128000);
    EXPECT_EQ(context.MaxRelation.load(), 12);
    EXPECT_EQ(context.MaxIPUpSpeed.load(), 96000);
    const auto lines = log.Matching("");
    EXPECT_EQ(lines, (std::vector<std::string>{"MAXMAXIPUpPktSize[2048]", "MAXIPDownSpeed [128000]",
                                               "MaxRelation [12]", "MAXIPUpSpeed [96000]"}));
    EXPECT_EQ(log.LevelOf("MaxRelation"), "信息");

    Param("MaxIPUpSpeed", "5");   // never below 10
    EXPECT_EQ(context.MaxIPUpSpeed.load(), 10);
    EXPECT_TRUE(log.Contains("MAXIPUpSpeed [10]"));
    Param("MaxIPUpSpeed", "-3000");
    EXPECT_EQ(context.MaxIPUpSpeed.load(), 10);

    Param("KeepFileDate", "20240105");
    EXPECT_EQ(context.KeepFileDate.load(), 20240105);
    EXPECT_EQ(context.m_keepFiles.load(), 1);
    EXPECT_TRUE(log.Contains("CfgKeepFileDate [20240105]"));
    Param("KeepFileDate", "0");
    EXPECT_EQ(context.KeepFileDate.load(), 0);
    EXPECT_EQ(context.m_keepFiles.load(), 0);
}

TEST_F(HubMessages, HubParameterValuesAreReadAsAtoiWithinThePacket) {
    const struct {
        std::string value;
        int expected;
    } cases[] = {
        {"  42xyz", 42}, {"+7", 7}, {"-15", -15}, {"abc", 0}, {"", 0},
        {std::string("12\0" "99", 5), 12},       // the zero ends the text
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A value of no bytes still needs one byte in the packet: the zero.
        Param("MaxRelation", c.value.empty() ? std::string(1, '\0') : c.value);
        EXPECT_EQ(context.MaxRelation.load(), c.expected);
    }
    // Digits right up to the packet's end, and more digits after it that are not
    // the hub's: the value is what the packet holds.
    Param("MaxRelation", "31");
    EXPECT_EQ(context.MaxRelation.load(), 31);
}

TEST_F(HubMessages, HubParameterOutOfRangeOrMisnamedChangesNothing) {
    Param("MaxRelation", "99");
    Param("MaxRelation", "2147483648");
    Param("MaxRelation", "-99999999999999999999");
    EXPECT_EQ(context.MaxRelation.load(), 99);
    EXPECT_EQ(log.Matching("主站参数[MaxRelation]的值超出整数范围,已忽略!").size(), 2u);

    Param("KeepFileDateX", "20240105");
    Param("keepfiledate", "20240105");
    Param("KeepFile", "20240105");
    // A name that fills all 24 bytes without a zero.
    Param("KeepFileDateKeepFileDate", "20240105");
    EXPECT_EQ(context.KeepFileDate.load(), 0);
    EXPECT_EQ(context.m_keepFiles.load(), 0);
    EXPECT_FALSE(log.Contains("CfgKeepFileDate"));
}

// --- configuration request ------------------------------------------------------

class ConfigRequest : public HubMessages {
protected:
    void Request(uint8_t kind, int32_t date) {
        Bytes payload(325, 0xAB);   // bytes 12 to 331 are not read
        payload[320] = kind;
        memcpy(&payload[321], &date, 4);
        Dispatch(PlainPacket(PKT_CONFIG_REQUEST, 0x84, payload));
    }
    std::string Cfg(const std::string& name) { return context.Layout().CfgDir() + "/" + name; }
    std::string Hub(const std::string& name) { return context.Layout().HubDir() + "/" + name; }
};

TEST_F(ConfigRequest, ConfigurationFilesAreCopiedToTheHubFolderWithFlags) {
    ASSERT_TRUE(platform::CreateDirectories(context.Layout().CfgDir()));
    testing_support::WriteFile(Cfg("config.ini"), "[CONFIG]\nUSERID=A1\n");
    testing_support::WriteFile(Cfg("advn.ini"), "[ADVN]\n");
    ASSERT_TRUE(platform::CreateDirectories(context.Layout().HubDir()));
    testing_support::WriteFile(Hub("config.ini"), "old copy");

    Request(3, 0);
    EXPECT_EQ(testing_support::ReadFile(Hub("config.ini")), "[CONFIG]\nUSERID=A1\n");
    EXPECT_TRUE(platform::PathExists(Hub("config.ini.ok")));
    EXPECT_FALSE(platform::PathExists(Hub("detail.ini")));   // there is none to copy
    EXPECT_FALSE(platform::PathExists(Hub("detail.ini.ok")));
    EXPECT_EQ(testing_support::ReadFile(Hub("advn.ini")), "[ADVN]\n");
    EXPECT_TRUE(platform::PathExists(Hub("advn.ini.ok")));
    EXPECT_EQ(log.Matching("失败"), std::vector<std::string>{"访问文件[1]失败"});
}

TEST_F(ConfigRequest, DayLogIsCopiedWhenItExists) {
    // The hub folder is created with its missing parents.
    const std::string logDir = context.Layout().LogDir();
    testing_support::WriteFile(logDir + "/mirvo20240105.log", "line one\n");
    Request(4, 20240105);
    EXPECT_EQ(testing_support::ReadFile(Hub("mirvo20240105.log")), "line one\n");
    EXPECT_TRUE(platform::PathExists(Hub("mirvo20240105.log.ok")));
}

TEST_F(ConfigRequest, MissingDayLogOnlyLogs) {
    Request(4, 20230101);
    EXPECT_EQ(log.Matching("Log File"),
              std::vector<std::string>{"Log File [" + context.Layout().LogDir() + "/mirvo20230101.log] no exist!"});
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(context.Layout().HubDir(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(ConfigRequest, OtherKindsDoNothing) {
    ASSERT_TRUE(platform::CreateDirectories(context.Layout().CfgDir()));
    testing_support::WriteFile(Cfg("config.ini"), "x");
    Request(5, 20240105);
    Request(0, 0);
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(context.Layout().HubDir(), entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
