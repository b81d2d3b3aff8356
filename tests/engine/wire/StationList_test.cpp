// Station lists from the hub over one or several packets, the posted online
// states, and user.dat: written whole, read back only as far as the file holds.
#include <gtest/gtest.h>

#include <cstring>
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

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;
using testing_support::RecordingTarget;

namespace {

// Encodes the id and name into the entry's fixed fields, and fails the test if either string does
// not fit. The rest of the entry starts zeroed, so bytes after each encoded string are zero.
StationEntry Entry(const std::string& id, const std::string& name, uint8_t state) {
    StationEntry e {};
    EXPECT_TRUE(platform::EncodeHubField(id, e.UserID, sizeof e.UserID));
    EXPECT_TRUE(platform::EncodeHubField(name, e.UserName, sizeof e.UserName));
    e.State = state;
    return e;
}

// A type-24 packet: the kind, the entries, then `tail` bytes of a torn entry.
Bytes ListPacket(uint8_t kind, const std::vector<StationEntry>& entries, bool last, size_t tail = 0) {
    // The payload is one kind byte, the entries, and then tail filler bytes. With two entries and
    // a tail of 128, it is 1 + 2*129 + 128 = 387 bytes. The 0x5A fill makes the torn tail nonzero,
    // so it cannot pass for padding.
    Bytes payload(1 + entries.size() * sizeof(StationEntry) + tail, 0x5A);
    payload[0] = kind;
    if (!entries.empty()) memcpy(&payload[1], entries.data(), entries.size() * sizeof(StationEntry));
    // The two flag values differ only in 0x80, which these tests set on the last packet of a list.
    return PlainPacket(PKT_STATION_LIST, last ? 0x84 : 0x04, payload);
}

// Decodes each entry's id, so a list can be compared with plain strings.
std::vector<std::string> Ids(const std::vector<StationEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(StationEntryId(e));
    return ids;
}

class StationList : public ::testing::Test {
protected:
    // The context must use the capture's program folder and have its log and cfg folders, or
    // user.dat cannot be written or read.
    void SetUp() override {
        context.SetProgramDir(log.Home().ProgramDir());
        ASSERT_TRUE(context.Layout().CreateLogAndCfgDirs());
    }
    void Dispatch(const Bytes& packet) { context.DispatchPacket(packet.data(), static_cast<int>(packet.size())); }
    std::string UserDat() { return context.Layout().UserDat(); }

    MainLogCapture log;
    CTransferContext context;
    // States 1, 0, 1 let the tests check that each entry keeps its own State.
    const StationEntry a = Entry("A1", "甲银行", 1), b = Entry("B2", "乙证券", 0), c = Entry("C3", "丙基金", 1);
};

// A packet that is not last only collects entries. The last one posts a single UM_PEER_STATES
// whose lParam is the entry count and whose payload holds every entry in arrival order.
TEST_F(StationList, PeerStatesOverTwoPacketsArePostedOnce) {
    RecordingTarget frame(true);
    Dispatch(ListPacket(kStationKindPeerStates, {a, b}, false));
    EXPECT_EQ(frame.Count(UM_PEER_STATES), 0u);
    Dispatch(ListPacket(kStationKindPeerStates, {c}, true));
    auto posted = frame.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, UM_PEER_STATES);
    EXPECT_EQ(posted[0].lParam, 3);
    auto* states = posted[0].Payload<std::vector<StationEntry>>();
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(Ids(*states), (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_EQ(StationEntryName((*states)[2]), "丙基金");
    EXPECT_EQ((*states)[1].State, 0);

    // The next packet of the kind starts a new list.
    Dispatch(ListPacket(kStationKindPeerStates, {b}, true));
    posted = frame.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Ids(*posted[0].Payload<std::vector<StationEntry>>()), std::vector<std::string>{"B2"});
    EXPECT_FALSE(platform::PathExists(UserDat()));   // online states are not the station list
}

// The peer-states packet arrives in the middle of a station list without ending it or adding to
// it. Kind 7 counts as the station list, so user.dat ends up with A1 and B2.
TEST_F(StationList, StationListGoesToUserDatAndTheKindsDoNotMix) {
    RecordingTarget frame(true);
    Dispatch(ListPacket(kStationKindList, {a}, false));
    Dispatch(ListPacket(kStationKindPeerStates, {c}, true));   // between two parts of the list
    Dispatch(ListPacket(7, {b}, true));                        // any kind but 2 is the station list
    EXPECT_EQ(frame.Count(UM_PEER_STATES), 1u);
    EXPECT_EQ(Ids(context.LoadUserInfo()), (std::vector<std::string>{"A1", "B2"}));
}

// The count is (payload length - 1) / 129. For {a, b} with a 128-byte tail, that is (387 - 1) /
// 129 = 2.
TEST_F(StationList, EntryCountLeavesOutTheKindByteAndTornEntries) {
    const struct {
        std::vector<StationEntry> entries;
        size_t tail;
        size_t expected;
    } cases[] = {
        {{a, b, c}, 0, 3},     // 1 + 129 * 3
        {{a, b}, 128, 2},      // a torn third entry is not read
        {{}, 128, 0},
        {{a}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Dispatch(ListPacket(kStationKindList, c.entries, false, c.tail));
        EXPECT_EQ(context.m_stationList.size(), c.expected);
        // None of these packets is last, so without this flag each case would append to the
        // previous case's list.
        context.m_bStationListDone = 1;   // the next case starts a new list
    }
}

// A last packet with no entries leaves user.dat and the main window untouched, but it still marks
// the list as done.
TEST_F(StationList, EmptyFinalListChangesNothing) {
    RecordingTarget frame(true);
    ASSERT_EQ(context.SaveUserInfo(&a, 1), 0);
    Dispatch(ListPacket(kStationKindList, {}, true));          // uncompressed length 1
    Dispatch(ListPacket(kStationKindPeerStates, {}, true));
    EXPECT_EQ(frame.Count(UM_PEER_STATES), 0u);
    EXPECT_EQ(Ids(context.LoadUserInfo()), std::vector<std::string>{"A1"});
    EXPECT_EQ(context.m_bStationListDone, 1);
}

// With no RecordingTarget there is no main window to post to, yet the entries are still collected
// into m_peerStates.
TEST_F(StationList, PeerStatesWithoutMainWindowAreDropped) {
    Dispatch(ListPacket(kStationKindPeerStates, {a, b}, true));   // freed, not leaked (sanitizer build)
    EXPECT_EQ(context.m_peerStates.size(), 2u);
}

// Each 129-byte entry holds the id at offset 0, the name at offset 64 and the state at offset 128.
// So c, the second entry, has its name at 4 + 129 + 64 = 197.
TEST_F(StationList, UserDatLayoutIsCountThenEntries) {
    const StationEntry entries[] = {a, c};
    ASSERT_EQ(context.SaveUserInfo(entries, 2), 0);
    const std::string bytes = testing_support::ReadFile(UserDat());
    ASSERT_EQ(bytes.size(), 4u + 2 * 129);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(bytes.substr(4, 3), "A1\0"s);
    std::string gbk;
    ASSERT_TRUE(platform::Utf8ToHub("丙基金", gbk));
    EXPECT_EQ(bytes.substr(4 + 129 + 64, gbk.size()), gbk);
    EXPECT_EQ(bytes[4 + 129 + 128], '\x01');
}

TEST_F(StationList, UserDatIsReadOnlyAsFarAsItHoldsEntries) {
    EXPECT_TRUE(context.LoadUserInfo().empty());   // no file

    const StationEntry entries[] = {a, b, c};
    ASSERT_EQ(context.SaveUserInfo(entries, 3), 0);
    const std::string whole = testing_support::ReadFile(UserDat());
    // Keeps the first keep bytes of the saved file, overwrites the count in its first 4 bytes, and
    // loads it again. A load succeeds only if 4 + count*129 bytes fit in the file and the count is
    // not zero.
    auto withCount = [&](uint32_t count, size_t keep) {
        std::string s = whole.substr(0, keep);
        memcpy(s.data(), &count, 4);
        testing_support::WriteFile(UserDat(), s);
        return context.LoadUserInfo();
    };
    EXPECT_EQ(withCount(3, whole.size()).size(), 3u);
    EXPECT_EQ(withCount(2, whole.size()).size(), 2u);             // more bytes than the count: fine
    EXPECT_TRUE(withCount(3, whole.size() - 1).empty());          // one byte short
    EXPECT_TRUE(withCount(0xFFFFFFFFu, whole.size()).empty());    // a count no file holds
    EXPECT_TRUE(withCount(0, whole.size()).empty());
    EXPECT_TRUE(withCount(1, 3).empty());                         // not even a count
}

TEST_F(StationList, UserDatWriteFailureKeepsTheOldList) {
    ASSERT_EQ(context.SaveUserInfo(&a, 1), 0);
    // The cfg folder cannot take the new file.
    const std::string cfg = context.Layout().CfgDir();
    ASSERT_TRUE(platform::SetReadOnly(cfg, true));
    // The -1 result and the log line are checked only when the folder really reports read-only and
    // a probe write into it fails. Otherwise only the final check runs.
    if (platform::GetFileInfo(cfg).readOnly && !platform::WriteWholeFileAtomic(cfg + "/probe", "x")) {
        EXPECT_EQ(context.SaveUserInfo(&b, 1), -1);
        EXPECT_TRUE(log.Contains("user.dat"));
    }
    // Clearing the flag first lets the final load, and the later cleanup, reach the folder. The
    // failed save must have left A1 in place.
    platform::SetReadOnly(cfg, false);
    EXPECT_EQ(Ids(context.LoadUserInfo()), std::vector<std::string>{"A1"});
}

}  // namespace
