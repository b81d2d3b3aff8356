// The control messages the station sends, byte by byte as they leave for the
// hub, and each sender's line when the link refuses the packet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/wire/HubPackets.h"
#include "platform/TextCodec.h"
#include "tests/engine/FakeHubLink.h"
#include "tests/engine/MainLogCapture.h"

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Converts UTF-8 into the hub's text encoding, the form the station's text fields take on the
// wire. A failed conversion fails the test.
std::string Gbk(const std::string& utf8) {
    std::string hub;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, hub));
    return hub;
}

// Each test gets a fresh context wired to a FakeHubLink. The link records every packet in Sent(),
// and with accept false it refuses them, which makes the senders take their failure paths.
class ControlSenders : public ::testing::Test {
protected:
    void SetUp() override {
        context.SetProgramDir(log.Home().ProgramDir());
        context.MaxIPUpSpeed = 1 << 30;   // no pacing pauses between packets
        context.SetHubLink(&link);
    }

    // The one packet sent, checked as the hub checks it; its bytes as a string.
    std::string Sent(size_t expectedSize, uint8_t type) {
        // Exactly one packet is expected. On any other count an empty string comes back, so the
        // caller's field checks fail instead of reading past the data.
        auto sent = link.Sent();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.size() != 1) return {};
        const Bytes& wire = sent[0];
        EXPECT_EQ(wire.size(), expectedSize);
        EXPECT_EQ(wire[0], type);
        EXPECT_EQ(wire[1], 0x84);
        uint8_t plain[kPacketBufferSize];
        // CheckPacket must return 0 on the packet as sent. The unpacked copy in plain is not
        // examined.
        EXPECT_EQ(CTransferContext::CheckPacket(wire.data(), static_cast<int>(wire.size()), plain, sizeof plain), 0);
        return std::string(reinterpret_cast<const char*>(wire.data()), wire.size());
    }
    static std::string Field(const std::string& s, size_t offset, size_t size) { return s.substr(offset, size); }
    // Text followed by zero bytes up to size. The text must be no longer than size.
    static std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

    MainLogCapture log;
    CTransferContext context;
    FakeHubLink link;
};

// The connect packet is 99 bytes. The station id, in hub encoding, fills 64 bytes from offset 16,
// the password fills 16 bytes from 80, and three zero bytes close it.
TEST_F(ControlSenders, ConnectRequest) {
    context.m_config.USERID = "小站A1";
    strcpy(context.m_systemPassword, "pass-15-chars!!");
    ASSERT_TRUE(context.SendLinkPacket());
    const std::string p = Sent(99, PKT_LINK);
    EXPECT_EQ(Field(p, 12, 4), "\xFF\xDE\x32\x01"s);   // 20111103
    EXPECT_EQ(Field(p, 16, 64), Padded(Gbk("小站A1"), 64));
    EXPECT_EQ(Field(p, 80, 16), Padded("pass-15-chars!!", 16));
    EXPECT_EQ(Field(p, 96, 3), std::string(3, '\0'));
    EXPECT_EQ(log.Matching("版本日期"), std::vector<std::string>{"版本日期20111103"});
    EXPECT_EQ(log.LevelOf("版本日期"), "信息");
    EXPECT_FALSE(log.Contains("pass-15"));   // the password is never logged
}

// A refused send returns false and logs the send failure.
TEST_F(ControlSenders, ConnectRequestRefusedByTheLink) {
    context.m_config.USERID = "A1";
    link.accept = false;
    EXPECT_FALSE(context.SendLinkPacket());
    EXPECT_TRUE(log.Contains("发送数据失败"));
}

TEST_F(ControlSenders, UserQuery) {
    // The online states' query goes among the words.
    context.m_registered = 1;
    for (uint8_t kind : {kStationKindList, kStationKindPeerStates}) {
        link.Clear();
        ASSERT_EQ(context.SendUserQuery(kind), 0);
        // SendUserQuery only queues the query among the words. Nothing reaches the link until
        // SendAll, so Sent is checked after it.
        context.m_words.SendAll();
        const std::string p = Sent(13, PKT_USER_QUERY);
        EXPECT_EQ(static_cast<uint8_t>(p[12]), kind);
    }
    // A refused query returns -1 and logs its failure at the info level.
    link.accept = false;
    EXPECT_EQ(context.SendUserQuery(1), -1);
    EXPECT_EQ(log.LevelOf("发送用户查询信息失败"), "信息");
}

// With keepFiles 0 and no hub date nothing is sent, and with a hub date the value is "0". With
// keepFiles 1 the hub's date is sent, or today's date when the hub gave none.
TEST_F(ControlSenders, KeepFileDateFollowsTheOptionAndTheHubsDate) {
    const std::string today = std::to_string(TodayYmd());
    const struct {
        uint8_t keepFiles;
        int hubDate;
        const char* value;   // null: nothing is sent
    } cases[] = {
        {0, 0, nullptr}, {0, 20240105, "0"}, {1, 0, today.c_str()}, {1, 20240105, "20240105"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hubDate);
        link.Clear();
        context.m_keepFiles = c.keepFiles;
        context.KeepFileDate = c.hubDate;
        EXPECT_EQ(context.SendKeepFileDate(), 0);
        if (!c.value) {
            EXPECT_TRUE(link.Sent().empty());
            continue;
        }
        // The parameter packet is 4096 bytes: a 24-byte name from offset 12 and a 4060-byte value
        // from 36.
        const std::string p = Sent(4096, PKT_HUB_PARAM);
        EXPECT_EQ(Field(p, 12, 24), Padded("KeepFileDate", 24));
        EXPECT_EQ(Field(p, 36, 4060), Padded(c.value, 4060));
    }
    link.accept = false;
    context.m_keepFiles = 1;
    EXPECT_EQ(context.SendKeepFileDate(), -1);
    EXPECT_TRUE(log.Contains("发送主站保留文件报文失败!"));
}

// Slashes become backslashes and the text is converted before it fills the 128-byte field at
// offset 12. The log line keeps the path as given.
TEST_F(ControlSenders, NoticeConfirmationCarriesTheWirePath) {
    const std::string path = "/srv/站点/HUB/通知20240105.txt";
    ASSERT_TRUE(context.SendNoticeConfirm(path));
    const std::string p = Sent(140, PKT_NOTICE_CONFIRM);
    EXPECT_EQ(Field(p, 12, 128), Padded(Gbk("\\srv\\站点\\HUB\\通知20240105.txt"), 128));
    EXPECT_EQ(log.Matching("通知确认"), std::vector<std::string>{"向主站发送通知确认信息成功,通知文件[" + path + "]"});
}

// 127 bytes plus the terminating zero fill the field exactly. One byte more is refused before
// anything is sent, and it logs the same failure line as a refused link.
TEST_F(ControlSenders, NoticePathMustFitItsField) {
    const std::string fits = "/" + std::string(126, 'n');   // 127 bytes and the zero
    ASSERT_TRUE(context.SendNoticeConfirm(fits));
    EXPECT_EQ(Field(Sent(140, PKT_NOTICE_CONFIRM), 12, 128), Padded("\\" + std::string(126, 'n'), 128));

    link.Clear();
    const std::string tooLong = "/" + std::string(126, 'n') + "x";
    EXPECT_FALSE(context.SendNoticeConfirm(tooLong));
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_TRUE(log.Contains("向主站发送通知确认信息失败,通知文件[" + tooLong + "]"));

    link.accept = false;
    EXPECT_FALSE(context.SendNoticeConfirm("/HUB/a.txt"));
    EXPECT_TRUE(log.Contains("向主站发送通知确认信息失败,通知文件[/HUB/a.txt]"));
}

// The request is 80 bytes: the station id in 64 bytes from offset 12 and a 4-byte date at 76.
// Success is logged at the warning level.
TEST_F(ControlSenders, ReDownloadRequest) {
    context.m_reDownloadUser = "B2";
    context.m_reDownloadDate = 20240105;
    ASSERT_EQ(context.SendReDownloadRequest(), 0);
    std::string p = Sent(80, PKT_REDOWNLOAD);
    EXPECT_EQ(Field(p, 12, 64), Padded("B2", 64));
    EXPECT_EQ(Field(p, 76, 4), "\xE9\xD6\x34\x01"s);
    EXPECT_TRUE(log.Contains("您选择重新下载用户[B2]日期为[20240105]的文件!"));
    EXPECT_EQ(log.LevelOf("您选择重新下载用户[B2]"), "警告");

    // All peer stations; a negative date goes as it is.
    link.Clear();
    // An empty user leaves the id field all zeros and logs the "all peers" wording. A date of -1
    // goes out as four 0xFF bytes.
    context.m_reDownloadUser.clear();
    context.m_reDownloadDate = -1;
    ASSERT_EQ(context.SendReDownloadRequest(), 0);
    p = Sent(80, PKT_REDOWNLOAD);
    EXPECT_EQ(Field(p, 12, 64), std::string(64, '\0'));
    EXPECT_EQ(Field(p, 76, 4), "\xFF\xFF\xFF\xFF"s);
    EXPECT_TRUE(log.Contains("您选择重新下载用户'所有对端用户'日期为[-1]的文件!"));
}

TEST_F(ControlSenders, ReDownloadStationIdIsCutAt63BytesBetweenCharacters) {
    // 31 two-byte characters and one more: 64 bytes, cut to 62 rather than split one.
    std::string id;
    for (int i = 0; i < 32; ++i) id += "站";
    context.m_reDownloadUser = id;
    ASSERT_EQ(context.SendReDownloadRequest(), 0);
    const std::string p = Sent(80, PKT_REDOWNLOAD);
    std::string cut;
    for (int i = 0; i < 31; ++i) cut += "站";
    EXPECT_EQ(Field(p, 12, 64), Padded(Gbk(cut), 64));

    link.Clear();
    link.accept = false;
    EXPECT_EQ(context.SendReDownloadRequest(), -1);
    EXPECT_EQ(log.LevelOf("发送重新下载文件请求报文失败!"), "警告");
}

}  // namespace
