#pragma once
// The five packets that carry file tasks between the station and the hub, byte for
// byte: a PacketHeader, the 473-byte FileTask (the task's key), and for some types
// a status byte or a file offset. Both sides find a task by all 473 bytes, so a
// packet's task is always copied whole, never rebuilt from its fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/daytasks/FileTask.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/PacketHeader.h"

// The types (HubPackets.h): PKT_FILE_TASK 31, announce (station) or offer (hub);
// PKT_TASK_STATUS 33, both ways; PKT_FILE_TASK_AGAIN 34, station only;
// PKT_FILE_REQUEST 35, request from an offset, both ways; PKT_FILE_DATA 36 ('$').

// Flags: every file-task packet but data carries adler32 and is a last part; data
// blocks may also be compressed, and the last block of a file is a last part.
constexpr uint8_t kFileTaskFlags = PKT_FLAG_CHECKSUM | PKT_FLAG_LAST;         // 0x84
constexpr uint8_t kDataBlockFlags = PKT_FLAG_COMPRESSED | PKT_FLAG_CHECKSUM;  // 0x05
constexpr uint8_t kLastDataBlockFlags = kDataBlockFlags | PKT_FLAG_LAST;      // 0x85

// The most file bytes one data block carries, and the largest data packet.
constexpr int kMaxBlockPayload = 3607;
constexpr int kDataPacketHeadSize = 489;
constexpr int kMaxDataPacketSize = kDataPacketHeadSize + kMaxBlockPayload;   // 4096

// The status byte of a type-33 packet. Read from the wire as a signed byte: values
// above 127 are negative and, like those above 18, unknown.
enum TaskStatusCode : int {
    StatusNone = 0,               // ignored
    StatusAtHub = 1,              // reached the hub, waits for the receiver
    StatusDelivered = 2,          // delivered / received and checked
    StatusDone = 3,
    StatusFailed = 4,             // recorded as 5
    StatusFailedTask = 5,
    StatusNone6 = 6,              // ignored
    StatusHubRefused = 7,
    StatusDestRefused = 8,
    StatusSrcUnknown = 9,
    StatusDestUnknown = 10,
    StatusSrcFileMissing = 11,
    StatusHubFileMissing = 12,
    StatusNone13 = 13,            // ignored
    StatusSrcFileChanged = 14,
    StatusHubFileChanged = 15,
    StatusBadBusinessType = 16,
    StatusHubTaskUnknown = 17,
    StatusTerminated = 18,
};
constexpr int kMaxTaskStatusCode = StatusTerminated;

#pragma pack(push, 1)

// Types 31 and 34.
struct FileTaskPacket {
    PacketHeader header;
    ::FileTask task;
};

// Type 33.
struct TaskStatusPacket {
    PacketHeader header;
    ::FileTask task;
    uint8_t status;   // TaskStatusCode
};

// Type 35.
struct FileRequestPacket {
    PacketHeader header;
    ::FileTask task;
    uint32_t offset;   // the first byte wanted
};

// Type 36: this head, then the payload (at most kMaxBlockPayload bytes).
struct FileDataHead {
    PacketHeader header;
    ::FileTask task;
    uint32_t offset;   // file offset of the first payload byte
};

#pragma pack(pop)

static_assert(sizeof(FileTaskPacket) == 485);
static_assert(sizeof(TaskStatusPacket) == 486);
static_assert(sizeof(FileRequestPacket) == 489);
static_assert(sizeof(FileDataHead) == kDataPacketHeadSize);
static_assert(offsetof(FileTaskPacket, task) == 12);
static_assert(offsetof(TaskStatusPacket, task) == 12);
static_assert(offsetof(TaskStatusPacket, status) == 485);
static_assert(offsetof(FileRequestPacket, task) == 12);
static_assert(offsetof(FileRequestPacket, offset) == 485);
static_assert(offsetof(FileDataHead, task) == 12);
static_assert(offsetof(FileDataHead, offset) == 485);

// Packet offsets of the task's fields, as the hub reads them.
static_assert(12 + offsetof(FileTask, DestID) == 76);
static_assert(12 + offsetof(FileTask, SrcFilePath) == 140);
static_assert(12 + offsetof(FileTask, SubDir) == 268);
static_assert(12 + offsetof(FileTask, Date) == 396);
static_assert(12 + offsetof(FileTask, Length) == 400);
static_assert(12 + offsetof(FileTask, FileSize) == 404);
static_assert(12 + offsetof(FileTask, time) == 408);
static_assert(12 + offsetof(FileTask, Crc32) == 412);
static_assert(12 + offsetof(FileTask, type) == 416);
static_assert(12 + offsetof(FileTask, Flag) == 480);
static_assert(12 + offsetof(FileTask, Options) == 481);

// Packets are built as these structs (zeroed first, so the bytes the sender fills
// in start as zeros) and read from received bytes by copying, since a receive
// buffer is neither aligned nor one of these objects.
template <class Packet>
Packet MakeFileTaskPacket(uint8_t type, uint8_t flags, const FileTask& task) {
    Packet p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.header.type = type;
    p.header.flags = flags;
    std::memcpy(static_cast<void*>(&p.task), &task, sizeof task);
    return p;
}

// The task of any file-task packet of at least 485 bytes.
inline FileTask PacketTask(const uint8_t* packet) {
    FileTask task;
    std::memcpy(static_cast<void*>(&task), packet + offsetof(FileTaskPacket, task), sizeof task);
    return task;
}

// The u32 at offset 485 of a type-35 or type-36 packet.
inline uint32_t PacketOffset(const uint8_t* packet) {
    uint32_t v;
    std::memcpy(&v, packet + offsetof(FileRequestPacket, offset), sizeof v);
    return v;
}

// The status byte of a type-33 packet, signed as the hub's byte reads.
inline int PacketStatus(const uint8_t* packet) {
    return static_cast<int8_t>(packet[offsetof(TaskStatusPacket, status)]);
}
