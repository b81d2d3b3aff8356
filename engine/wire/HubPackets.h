#pragma once
// The packet types of the hub protocol and the layouts of its control messages,
// byte for byte as the hub speaks them: packed, little-endian, a PacketHeader at
// offset 0. Text fields hold the hub's code page (GBK) and are zero-padded; a
// field received from the hub may fill its whole size without a terminating zero,
// so it is always read bounded by the field (platform::DecodeHubField).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/wire/PacketHeader.h"

enum PacketType : uint8_t {
    PKT_IDLE = 1,               // keep-alive, both ways; ignored when received
    PKT_REMOTE_STOPPED = 2,     // the hub's communication program stops
    PKT_LINK = 11,              // connect request (out) and reply (in)
    PKT_HUB_TEXT_STATUS = 20,   // hub text, then handled as a task status
    PKT_HUB_TEXT = 21,
    PKT_UNUSED_22 = 22,         // sent by the hub, carries nothing for us
    PKT_HUB_PARAM = 23,         // hub parameter (in); keep-files request (out)
    PKT_STATION_LIST = 24,
    PKT_USER_QUERY = 25,
    PKT_FILE_TASK = 31,
    PKT_TASK_STATUS = 33,
    PKT_FILE_TASK_AGAIN = 34,
    PKT_FILE_REQUEST = 35,
    PKT_FILE_DATA = 36,         // '$': the hub connection routes these to the data queue
    PKT_CONFIG_REQUEST = 37,
    PKT_NOTICE_CONFIRM = 38,
    PKT_REDOWNLOAD = 39,
};

// Flags of every control packet the station sends: adler32 present, last part.
constexpr uint8_t kControlPacketFlags = PKT_FLAG_CHECKSUM | PKT_FLAG_LAST;

// The smallest whole packet (header included) a received type is read as; a
// shorter one would make its handler read past the packet. 0: any length.
int MinPacketLength(uint8_t type);

#pragma pack(push, 1)

// Connect request (type 11, out). Bytes not named are zero.
struct LinkPacket {
    PacketHeader header;
    uint32_t version;          // kProtocolVersion
    char userId[64];           // the station's id
    char password[16];         // the system password typed at login
    uint8_t reserved[3];
};
constexpr uint32_t kProtocolVersion = 20111103;

// Hub parameter (type 23). Received: a name and a decimal value running to the end
// of the packet. Sent: the whole 4096 bytes, zero-filled.
struct HubParamHead {
    PacketHeader header;
    char name[24];             // zero-padded
    // the value as decimal text follows at offset 36
};
constexpr int kHubParamPacketSize = 4096;

// One station as the hub lists it; also the record of user.dat.
struct StationEntry {
    char UserID[64];           // station id
    char UserName[64];         // short name of the institution
    uint8_t State;             // 1 = online
};

// Station list (type 24, in): a kind byte, then (uncompressed length - 1) / 129
// StationEntry records.
struct StationListHead {
    PacketHeader header;
    uint8_t kind;              // kStationKindPeerStates, or any other: the station list
};
constexpr uint8_t kStationKindList = 1;
constexpr uint8_t kStationKindPeerStates = 2;

// User query (type 25, out).
struct UserQueryPacket {
    PacketHeader header;
    uint8_t kind;              // kStationKindList or kStationKindPeerStates
};

// Configuration request (type 37, in); bytes 12 to 331 are not read.
struct ConfigRequestPacket {
    PacketHeader header;
    uint8_t unread[320];
    uint8_t kind;              // kConfigKindFiles or kConfigKindLog
    int32_t logDate;           // yyyymmdd, for kConfigKindLog
};
constexpr uint8_t kConfigKindFiles = 3;
constexpr uint8_t kConfigKindLog = 4;

// Notice confirmation (type 38, out).
struct NoticeConfirmPacket {
    PacketHeader header;
    char path[128];            // the notice file's path, at most 127 bytes, zero-padded
};

// Re-download request (type 39, out). Bytes not named are zero.
struct ReDownloadPacket {
    PacketHeader header;
    char userId[64];           // station whose files are wanted again; empty = all
    int32_t date;              // yyyymmdd
};

#pragma pack(pop)

static_assert(sizeof(LinkPacket) == 99);
static_assert(offsetof(LinkPacket, version) == 12);
static_assert(offsetof(LinkPacket, userId) == 16);
static_assert(offsetof(LinkPacket, password) == 80);
static_assert(offsetof(LinkPacket, reserved) == 96);
static_assert(sizeof(HubParamHead) == 36);
static_assert(offsetof(HubParamHead, name) == 12);
static_assert(sizeof(StationEntry) == 129);
static_assert(offsetof(StationEntry, UserName) == 64);
static_assert(offsetof(StationEntry, State) == 128);
static_assert(sizeof(StationListHead) == 13);
static_assert(sizeof(UserQueryPacket) == 13);
static_assert(sizeof(ConfigRequestPacket) == 337);
static_assert(offsetof(ConfigRequestPacket, kind) == 332);
static_assert(offsetof(ConfigRequestPacket, logDate) == 333);
static_assert(sizeof(NoticeConfirmPacket) == 140);
static_assert(sizeof(ReDownloadPacket) == 80);
static_assert(offsetof(ReDownloadPacket, date) == 76);

// The text fields of a station entry in UTF-8, read bounded by their size; bytes
// that do not decode become U+FFFD.
std::string StationEntryId(const StationEntry& entry);
std::string StationEntryName(const StationEntry& entry);

// A decimal value from the hub, read as atoi reads it (leading blanks, a sign,
// digits up to the first other character; no digits reads as 0), but a value
// beyond int is refused rather than left to overflow: false, value untouched.
bool ParseHubDecimal(std::string_view text, int& value);
