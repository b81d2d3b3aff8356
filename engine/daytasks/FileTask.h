#pragma once
// The file task: the 473-byte description of a file that travels in the hub's
// packets and is the task's identity, and the 652-byte stored record that adds
// the station's bookkeeping. Both are byte images: packed, little-endian,
// fixed-width, exactly as the hub and the stored day databases lay them out, so
// they are copied and compared as raw bytes.
//
// The text fields hold the hub's code page (GBK). Code that builds a task from
// local text goes through the Set* functions, code that shows or opens what a
// task names goes through the Get* functions: those are the only places where
// the fields are encoded or decoded.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// The task's state, the record's State byte.
enum TaskState : uint8_t {
    TaskNone = 0,          // shown blank
    TaskWaiting = 1,       // send: to be announced; receive: to be requested
    TaskTransferring = 2,  // has an entry in a file queue
    TaskAtHub = 3,         // the whole file is at the hub, waiting for the receiver
    TaskDone = 4,
    TaskError = 5,
    TaskStopped = 6,       // by the user
    TaskDeleted = 7,       // by the user
};
constexpr int kMaxTaskState = TaskDeleted;

// The record's Direction byte.
enum TaskDirection : uint8_t { TaskDirSend = 1, TaskDirRecv = 2 };

// FileTask::Flag.
enum FileTaskFlag : uint8_t { FileFlagNormal = 0, FileFlagUpdate = 1, FileFlagNotice = 2 };

// FileTask::Options bits.
constexpr uint32_t kOptionCompressed = 0x1;   // sent as ".bz2"
constexpr uint32_t kOptionGroupSend = 0x2;    // one of a group send sharing GroupIndex

static_assert(std::endian::native == std::endian::little,
              "the task records are little-endian byte images");

#pragma pack(push, 1)

struct FileTask {
    char SrcId[64]{};          // sender's station id
    char DestID[64]{};         // receiver's station id; "#HUB#" is the hub
    char SrcFilePath[128]{};   // sender's full path, wire form (backslashes)
    char SubDir[128]{};        // sub-folder text carried with the task, wire form
    int32_t Date = 0;          // yyyymmdd the task was created or last queued again
    uint32_t Length = 0;       // bytes to transfer (compressed size once compressed)
    uint32_t FileSize = 0;     // size of the source before compression
    int32_t time = 0;          // source's modification time, seconds since 1970 UTC
    uint32_t Crc32 = 0;        // CRC-32 of the source before compression; 0 = none
    char type[64]{};           // business type; empty for none
    uint8_t Flag = 0;          // FileTaskFlag
    uint32_t Options = 0;      // kOption* bits

    // Text in (UTF-8; paths in local form). False, with the field left empty, when
    // the text cannot be encoded or does not fit with its terminator.
    bool SetSrcId(const std::string& id);
    bool SetDestId(const std::string& id);
    bool SetSrcFilePath(const std::string& localPath);
    bool SetSubDir(const std::string& localSubDir);
    bool SetType(const std::string& name);

    // Text out (UTF-8; paths in local form). Bytes that do not decode show as
    // U+FFFD rather than being dropped.
    std::string GetSrcId() const;
    std::string GetDestId() const;
    std::string GetSrcFilePath() const;
    // The local file the task was made from: SrcFilePath, less the ".bz2" of a
    // task sent compressed, whose size, time and CRC32 are its source's.
    std::string GetSourcePath() const;
    std::string GetSubDir() const;
    std::string GetType() const;
};

struct FileTaskRecord {
    ::FileTask FileTask;           // the task, its identity
    // The word the user's last command owes the hub about this task (a status
    // code: a stop's 18, an inbox restart's 1, a received file's 2), 0 when none:
    // written with the change that owes it and cleared once the hub is known to
    // have read it (OwedWords.h). Two bytes of the record's reserved three, so
    // the stored layout stays as it was.
    uint8_t OwedWord = 0;
    // Which command's word it is: taken anew each time a word is owed, so the
    // hub's reading of an older word never settles a newer one of the same code.
    uint16_t OwedSerial = 0;
    int32_t FileIndex = 0;         // number within its day database, never reused there
    uint16_t StatusCode = 0;       // last status code received or sent
    uint8_t State = TaskWaiting;   // TaskState
    uint8_t SentFlag = 0;          // announced to the hub (type 31)
    uint8_t Direction = TaskDirSend;
    char LocalPath[131]{};         // receive tasks: final local path (local form)
    int32_t StateTime = 0;         // last state change or activity
    int32_t StartTime = 0;         // 0 = not yet
    int32_t FinishTime = 0;        // 0 = not yet
    uint8_t CompressState = 0;     // 0 none; else the compression job's status
    uint8_t Hidden = 0;            // exchanged with the hub itself, kept out of sight
    uint8_t reserved2[2]{};
    int32_t CreateTime = 0;
    int32_t Percent = 0;           // 0..100
    int32_t TransSpeed = 0;        // bytes per second
    int32_t GroupIndex = 0;        // shared by the tasks of one group send; 0 otherwise
    int32_t RecordIndex = -1;      // slot in the day database file; -1 = not stored

    // A new task: zero-filled but for Date = today, State waiting, Direction send,
    // StateTime = CreateTime = now, RecordIndex -1.
    FileTaskRecord();

    bool SetLocalPath(const std::string& localPath);
    std::string GetLocalPath() const;
    // The path the task is known by in the log: a send task's source, where a
    // receive task is received to.
    std::string GetShownPath() const;
};

#pragma pack(pop)

constexpr size_t kFileTaskSize = 473;
constexpr size_t kFileTaskRecordSize = 652;

static_assert(sizeof(FileTask) == kFileTaskSize);
static_assert(sizeof(FileTaskRecord) == kFileTaskRecordSize);
static_assert(std::is_trivially_copyable_v<FileTask> && std::is_standard_layout_v<FileTask>);
static_assert(std::is_trivially_copyable_v<FileTaskRecord> && std::is_standard_layout_v<FileTaskRecord>);

static_assert(offsetof(FileTask, SrcId) == 0);
static_assert(offsetof(FileTask, DestID) == 64);
static_assert(offsetof(FileTask, SrcFilePath) == 128);
static_assert(offsetof(FileTask, SubDir) == 256);
static_assert(offsetof(FileTask, Date) == 384);
static_assert(offsetof(FileTask, Length) == 388);
static_assert(offsetof(FileTask, FileSize) == 392);
static_assert(offsetof(FileTask, time) == 396);
static_assert(offsetof(FileTask, Crc32) == 400);
static_assert(offsetof(FileTask, type) == 404);
static_assert(offsetof(FileTask, Flag) == 468);
static_assert(offsetof(FileTask, Options) == 469);

static_assert(offsetof(FileTaskRecord, FileTask) == 0);
static_assert(offsetof(FileTaskRecord, OwedWord) == 473);
static_assert(offsetof(FileTaskRecord, OwedSerial) == 474);
static_assert(offsetof(FileTaskRecord, FileIndex) == 476);
static_assert(offsetof(FileTaskRecord, StatusCode) == 480);
static_assert(offsetof(FileTaskRecord, State) == 482);
static_assert(offsetof(FileTaskRecord, SentFlag) == 483);
static_assert(offsetof(FileTaskRecord, Direction) == 484);
static_assert(offsetof(FileTaskRecord, LocalPath) == 485);
static_assert(offsetof(FileTaskRecord, StateTime) == 616);
static_assert(offsetof(FileTaskRecord, StartTime) == 620);
static_assert(offsetof(FileTaskRecord, FinishTime) == 624);
static_assert(offsetof(FileTaskRecord, CompressState) == 628);
static_assert(offsetof(FileTaskRecord, Hidden) == 629);
static_assert(offsetof(FileTaskRecord, CreateTime) == 632);
static_assert(offsetof(FileTaskRecord, Percent) == 636);
static_assert(offsetof(FileTaskRecord, TransSpeed) == 640);
static_assert(offsetof(FileTaskRecord, GroupIndex) == 644);
static_assert(offsetof(FileTaskRecord, RecordIndex) == 648);

// A task exchanged with the hub itself: its DestID starts with "#HUB#".
bool DestIsHub(const FileTask& task);

// 1 when the two 473-byte blocks are byte-for-byte equal, else 0.
int SameFileTask(const FileTask* a, const FileTask* b);

// True when every text field of the task holds its terminating zero, so it can be
// read as a C string without running past the field.
bool TaskTextTerminated(const FileTask& task);
bool RecordTextTerminated(const FileTaskRecord& record);
