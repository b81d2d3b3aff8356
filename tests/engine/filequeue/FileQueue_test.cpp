// The file queues of active transfers with real files: data blocks cut from a file
// on send, received blocks written through the buffer, resume from a partial file,
// and every refusal that keeps a wrong byte out of a packet or a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "engine/daytasks/Md5.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/filequeue/FileQueue.h"
#include "engine/filequeue/PartialFile.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileMarks.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr int32_t kTime = 1700000000;

std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

uint32_t Crc32Of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

FileTaskRecord TaskFor(const std::string& path, uint32_t length, int32_t time = kTime) {
    FileTaskRecord r;
    EXPECT_TRUE(r.FileTask.SetSrcId("STA001"));
    EXPECT_TRUE(r.FileTask.SetDestId("STA009"));
    EXPECT_TRUE(r.FileTask.SetSrcFilePath(path));
    r.FileTask.Length = r.FileTask.FileSize = length;
    r.FileTask.time = time;
    r.FileIndex = 7;
    return r;
}

struct Block {
    uint8_t flags;
    uint32_t offset;
    std::string payload;
};

class FileQueueTest : public ::testing::Test {
protected:
    testing_support::ProgramHome home;
    testing_support::TempDir dir;
    CFileQueue queue;

    void SetUp() override { g_mainLog.SetFile("test.log"); }

    std::string MakeFile(const std::string& name, const std::string& data, int32_t time = kTime) {
        std::string path = dir / name;
        WriteFile(path, data);
        EXPECT_TRUE(platform::SetFileTimes(path, time, time));
        return path;
    }

    // Taken in and activated at once, as a request whose claim succeeds leaves it.
    int AddSend(const FileTaskRecord& record, uint32_t offset = 0) {
        FileQueueEntry e;
        e.record = record;
        e.localPath = record.FileTask.GetSrcFilePath();
        e.doneOffset = offset;
        const int rc = queue.AddTask(e);
        return rc == 0 ? queue.Activate(record.FileTask, TaskStamp()) : rc;
    }

    // Reads blocks of entry 0 until the last one; every packet checked for its fixed
    // bytes and for the task it carries.
    std::vector<Block> ReadAll(const FileTaskRecord& record, int& percent) {
        std::vector<Block> blocks;
        for (int guard = 0; guard < 10000; ++guard) {
            uint8_t packet[kMaxDataPacketSize + 16];
            std::memset(packet, 0xEE, sizeof packet);
            int length = 0, last = 0, speed = 0;
            FileTaskRecord out;
            EXPECT_EQ(queue.ReadData(0, packet, length, out, last, percent, speed), 0);
            EXPECT_EQ(packet[0], 36);
            EXPECT_GE(length, kDataPacketHeadSize);
            EXPECT_LE(length, kMaxDataPacketSize);
            uint16_t sent;
            std::memcpy(&sent, packet + 2, 2);
            EXPECT_EQ(sent, length - 12);
            EXPECT_EQ(std::memcmp(packet + 12, &record.FileTask, 473), 0);
            EXPECT_EQ(out.FileIndex, record.FileIndex);
            EXPECT_EQ(packet[length], 0xEE) << "wrote past the packet";
            blocks.push_back({packet[1], PacketOffset(packet),
                              std::string(reinterpret_cast<char*>(packet) + 489, static_cast<size_t>(length - 489))});
            if (last) break;
        }
        return blocks;
    }

    static std::vector<uint8_t> DataPacket(const FileTask& task, uint32_t offset, const std::string& payload,
                                           bool last) {
        FileDataHead head = MakeFileTaskPacket<FileDataHead>(36, last ? 0x85 : 0x05, task);
        head.header.sentLength = static_cast<uint16_t>(477 + payload.size());
        head.offset = offset;
        std::vector<uint8_t> p(sizeof head + payload.size());
        std::memcpy(p.data(), &head, sizeof head);
        std::memcpy(p.data() + sizeof head, payload.data(), payload.size());
        return p;
    }

    int AddRecv(const FileTaskRecord& record, const std::string& temp, uint32_t* start = nullptr) {
        FileQueueEntry e;
        e.record = record;
        e.localPath = temp;
        int rc = queue.AddTask(e);
        if (start) *start = e.doneOffset;
        return rc == 0 ? queue.Activate(record.FileTask, TaskStamp()) : rc;
    }

    // Feeds data from the entry's start offset in blocks as a hub would, flushing when
    // the queue says so; returns whether the last flush reported the file complete.
    bool Receive(const FileTaskRecord& record, const std::string& data, uint32_t from) {
        int completed = 0;
        for (uint32_t off = from;;) {
            uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(data.size()) - off, 3607);
            bool last = off + n == data.size();
            auto p = DataPacket(record.FileTask, off, data.substr(off, n), last);
            FileQueueEntry before;
            int percent = 0, speed = 0;
            EXPECT_EQ(queue.WriteData(p, before, percent, speed), 0);
            if (queue.NeedFlush(record.FileTask) == 1) {
                EXPECT_EQ(queue.FlushData(record.FileTask, completed), 0);
            }
            off += n;
            if (last) {
                EXPECT_EQ(percent, 100);
                break;
            }
        }
        return completed == 1;
    }
};

// Sizes around the block size, with a buffer small enough to need several refills.
TEST_F(FileQueueTest, SendCutsTheFileIntoBlocksOfAtMost3607BytesTheLastFlagged) {
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 5, 10000), 0);
    for (size_t size : {size_t(0), size_t(1), size_t(3607), size_t(3608), size_t(3607 * 9 + 5)}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size, static_cast<unsigned>(size));
        FileTaskRecord r = TaskFor(MakeFile("f" + std::to_string(size), data), static_cast<uint32_t>(size));
        ASSERT_EQ(AddSend(r), 0);
        int percent = -2;
        std::vector<Block> blocks = ReadAll(r, percent);
        ASSERT_EQ(blocks.size(), size == 0 ? 1u : (size + 3606) / 3607);
        std::string joined;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].offset, joined.size());
            EXPECT_EQ(blocks[i].flags, i + 1 == blocks.size() ? 0x85 : 0x05);
            joined += blocks[i].payload;
        }
        EXPECT_EQ(joined, data);
        EXPECT_EQ(percent, 100);
        EXPECT_EQ(queue.GetCount(), 0) << "the last block releases the entry";
    }
}

TEST_F(FileQueueTest, SendStartsAtTheOffsetTheHubAskedFor) {
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 5, 8000), 0);
    const std::string data = Pattern(20000);
    FileTaskRecord r = TaskFor(MakeFile("mid", data), 20000);
    ASSERT_EQ(AddSend(r, 7214), 0);
    int percent = 0;
    std::vector<Block> blocks = ReadAll(r, percent);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].offset, 7214u);
    std::string joined;
    for (const auto& b : blocks) joined += b.payload;
    EXPECT_EQ(joined, data.substr(7214));

    // An offset equal to the size: one empty block, flagged last.
    ASSERT_EQ(AddSend(r, 20000), 0);
    blocks = ReadAll(r, percent);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].payload, "");
    EXPECT_EQ(blocks[0].flags, 0x85);
}

// A source that changes under a send ends the entry; no packet ever carries bytes
// that were not read from the file.
TEST_F(FileQueueTest, SendDropsTheEntryWhenTheFileChangesUnderIt) {
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 5, 4000), 0);
    const std::string data = Pattern(12000);
    struct Case {
        const char* what;
        std::string content;
        int32_t time;
    } cases[] = {
        {"renewed", data, kTime + 1},
        {"cut in place, time put back", data.substr(0, 9000), kTime},
        {"cut below the offset", data.substr(0, 2000), kTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = MakeFile("changing", data);
        FileTaskRecord r = TaskFor(path, 12000);
        ASSERT_EQ(AddSend(r, 3607), 0);
        uint8_t packet[kMaxDataPacketSize];
        int length = 0, last = 0, percent = 0, speed = 0;
        FileTaskRecord out;
        ASSERT_EQ(queue.ReadData(0, packet, length, out, last, percent, speed), 0);   // fills 4000 bytes
        MakeFile("changing", c.content, c.time);
        int rc = 0;
        while ((rc = queue.ReadData(0, packet, length, out, last, percent, speed)) == 0) {
            ASSERT_LE(PacketOffset(packet) + static_cast<uint32_t>(length - 489), c.content.size())
                << "a block beyond what the file holds";
            EXPECT_EQ(std::string(reinterpret_cast<char*>(packet) + 489, static_cast<size_t>(length - 489)),
                      data.substr(PacketOffset(packet), static_cast<size_t>(length - 489)));
            ASSERT_FALSE(last);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(queue.GetCount(), 0);
    }
}

TEST_F(FileQueueTest, ReceiveWritesTheFileThroughTheBufferAndKeepsTheTasksTime) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 16384), 0);
    for (size_t size : {size_t(0), size_t(3607), size_t(3608), size_t(50000)}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size, 3);
        std::string temp = dir / ("r" + std::to_string(size) + ".kve!");
        FileTaskRecord r = TaskFor("/far/away.txt", static_cast<uint32_t>(size));
        ASSERT_EQ(r.SetLocalPath(temp.substr(0, temp.size() - 5)), true);
        uint32_t start = 99;
        ASSERT_EQ(AddRecv(r, temp, &start), 0);
        EXPECT_EQ(start, 0u);
        EXPECT_TRUE(Receive(r, data, 0));
        ASSERT_EQ(queue.CloseTask(r.FileTask), 0);
        EXPECT_EQ(ReadFile(temp), data);
        EXPECT_EQ(platform::GetFileInfo(temp).mtime, kTime);
    }
}

// After a flush the bytes are in the file and its time is the task's: a transfer
// cut off right then resumes from the file's size.
TEST_F(FileQueueTest, FlushLeavesTheFileAtItsSizeWithTheTasksTimeSoResumeWorks) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 12000), 0);
    const std::string data = Pattern(30000, 5);
    std::string temp = dir / "part.kve!";
    FileTaskRecord r = TaskFor("/far/part.txt", 30000);
    ASSERT_EQ(AddRecv(r, temp), 0);
    int flushed = 0;
    for (uint32_t off = 0; flushed == 0; off += 3607) {
        FileQueueEntry before;
        int percent, speed, last;
        ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, off, data.substr(off, 3607), false), before, percent, speed),
                  0);
        if (queue.NeedFlush(r.FileTask) == 1) {
            ASSERT_EQ(queue.FlushData(r.FileTask, last), 0);
            EXPECT_EQ(last, 0);
            flushed = static_cast<int>(off + 3607);
        }
    }
    EXPECT_EQ(platform::GetFileInfo(temp).size, flushed) << "flushed bytes reached the file";
    EXPECT_EQ(platform::GetFileInfo(temp).mtime, kTime);

    // One more block waits in memory when the entry is taken out: it is written too.
    FileQueueEntry before;
    int percent, speed;
    ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, static_cast<uint32_t>(flushed),
                                         data.substr(static_cast<size_t>(flushed), 100), false),
                              before, percent, speed),
              0);
    ASSERT_EQ(queue.RemoveTask(r.FileTask), 0);
    EXPECT_EQ(platform::GetFileInfo(temp).size, flushed + 100);
    EXPECT_EQ(platform::GetFileInfo(temp).mtime, kTime);

    uint32_t start = 0;
    ASSERT_EQ(AddRecv(r, temp, &start), 0);
    EXPECT_EQ(start, static_cast<uint32_t>(flushed + 100));
    EXPECT_TRUE(Receive(r, data, start));
    ASSERT_EQ(queue.CloseTask(r.FileTask), 0);
    EXPECT_EQ(ReadFile(temp), data);
}

// The mark a build before the version's key set: the task's whole 473 bytes.
std::string TaskMarkOf(const FileTask& task) {
    uint8_t digest[16];
    EXPECT_TRUE(Md5Buffer(&task, sizeof task, digest));
    return Md5Hex(digest, 16);
}

// True when the file at path carries the mark of the task's version, whatever its time.
bool MarkedAs(const std::string& path, const FileTask& task) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat status {};
    bool marked = false;
    if (fstat(fileno(f), &status) == 0) {
        status.st_mtime = 0;   // not the task's time: the mark alone decides
        marked = IsPartialOf(f, status, task);
    }
    std::fclose(f);
    return marked;
}

// A partial file is continued when it holds the start of this task's version: it
// carries the version's mark (whatever its time, which a kill between a piece and
// its time leaves wrong), the mark an
// earlier build set for this very task, or no mark and the task's time. Another
// version's file, or one longer than the task, starts over as a new file; either
// way the file ends up marked with the version and with its time.
TEST_F(FileQueueTest, APartialFileIsContinuedOnlyWhenItHoldsThisVersion) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 16384), 0);
    FileTaskRecord r = TaskFor("/far/v.txt", 5000);
    FileTaskRecord other = TaskFor("/far/v.txt", 5000, kTime + 1);   // another version
    FileTaskRecord requeued = r;                                     // the same file, queued again
    requeued.FileTask.Date = r.FileTask.Date + 1;
    enum Mark { kNone, kThis, kOther, kEarlierBuild, kEarlierBuildRequeued };
    struct Case {
        const char* what;
        size_t size;
        int32_t time;
        Mark mark;
        uint32_t start;
    } cases[] = {
        {"unmarked, the task's time", 1200, kTime, kNone, 1200},
        {"unmarked, complete", 5000, kTime, kNone, 5000},
        {"unmarked, another time", 1200, kTime - 60, kNone, 0},
        {"unmarked, longer than the task", 5001, kTime, kNone, 0},
        {"the version's mark, the time a kill left", 1200, kTime + 3600, kThis, 1200},
        {"the version's mark, longer than the task", 5001, kTime, kThis, 0},
        {"another version's mark, the task's time", 1200, kTime, kOther, 0},
        {"an earlier build's mark of this task", 1200, kTime + 3600, kEarlierBuild, 1200},
        {"an earlier build's mark of another task", 1200, kTime, kEarlierBuildRequeued, 0},
    };
    const std::string temp = dir / "v.kve!";
    if (!testing_support::KeepsFileMarks(dir.Path())) GTEST_SKIP() << "the file system keeps no marks";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeleteFileAt(temp);
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        ASSERT_TRUE(f);
        if (c.mark == kThis || c.mark == kOther) {
            ASSERT_TRUE(MarkPartial(f, (c.mark == kThis ? r : other).FileTask));
        } else if (c.mark != kNone) {
            const FileTask& marker = (c.mark == kEarlierBuild ? r : requeued).FileTask;
            ASSERT_TRUE(platform::SetFileMark(f, "mirvo.task", TaskMarkOf(marker)));
        }
        ASSERT_EQ(std::fwrite(Pattern(c.size, 9).data(), 1, c.size, f), c.size);
        std::fclose(f);
        ASSERT_TRUE(platform::SetFileTimes(temp, c.time, c.time));
        uint32_t start = 99;
        ASSERT_EQ(AddRecv(r, temp, &start), 0);
        EXPECT_EQ(start, c.start);
        ASSERT_EQ(queue.RemoveTask(r.FileTask), 0);
        platform::FileInfo info = platform::GetFileInfo(temp);
        EXPECT_EQ(static_cast<uint32_t>(info.size), c.start);
        EXPECT_EQ(ReadFile(temp), Pattern(c.size, 9).substr(0, c.start));
        EXPECT_EQ(info.mtime, kTime);
        EXPECT_TRUE(MarkedAs(temp, r.FileTask));
        EXPECT_TRUE(MarkedAs(temp, requeued.FileTask));
        EXPECT_FALSE(MarkedAs(temp, other.FileTask));
    }
}

// The mark names the bytes, not the task that asked for them: a task that differs
// only in where and when it was queued continues the partial file; one that
// differs in anything that makes other bytes travel starts over.
TEST_F(FileQueueTest, TheMarkKeysWhatMakesTheBytesTheSame) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 16384), 0);
    const FileTaskRecord r = TaskFor("/far/k.txt", 5000);
    struct Case {
        const char* what;
        void (*change)(FileTask&);
        uint32_t start;
    } const cases[] = {
        {"another date", [](FileTask& t) { t.Date += 1; }, 1200},
        {"another source path", [](FileTask& t) { ASSERT_TRUE(t.SetSrcFilePath("/far/old/k.txt")); }, 1200},
        {"another sub-folder", [](FileTask& t) { ASSERT_TRUE(t.SetSubDir("2024")); }, 1200},
        {"a business type", [](FileTask& t) { ASSERT_TRUE(t.SetType("日报")); }, 1200},
        {"one of a group send", [](FileTask& t) { t.Options |= kOptionGroupSend; }, 1200},
        {"another sender", [](FileTask& t) { ASSERT_TRUE(t.SetSrcId("STA002")); }, 0},
        {"another time", [](FileTask& t) { t.time += 1; }, 0},
        {"another source size", [](FileTask& t) { t.FileSize += 1; }, 0},
        {"another CRC32", [](FileTask& t) { t.Crc32 += 1; }, 0},
        {"another length", [](FileTask& t) { t.Length += 1; }, 0},
        {"compressed", [](FileTask& t) { t.Options |= kOptionCompressed; }, 0},
    };
    const std::string temp = dir / "k.kve!";
    if (!testing_support::KeepsFileMarks(dir.Path())) GTEST_SKIP() << "the file system keeps no marks";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileTaskRecord changed = r;
        c.change(changed.FileTask);
        platform::DeleteFileAt(temp);
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_TRUE(MarkPartial(f, r.FileTask));
        ASSERT_EQ(std::fwrite(Pattern(1200, 3).data(), 1, 1200, f), 1200u);
        std::fclose(f);
        // Not the task's time: the mark alone decides.
        ASSERT_TRUE(platform::SetFileTimes(temp, kTime + 3600, kTime + 3600));
        uint32_t start = 99;
        ASSERT_EQ(AddRecv(changed, temp, &start), 0);
        EXPECT_EQ(start, c.start);
        ASSERT_EQ(queue.RemoveTask(changed.FileTask), 0);
    }
}

// The extended attributes of the file at path (the name itself: no link followed).
std::map<std::string, std::string> AttributesOf(const std::string& path) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[256];
        const ssize_t v = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = v < 0 ? std::string("(unreadable)") : std::string(value, static_cast<size_t>(v));
    }
    return attributes;
}

// Another account that can write the receive folder swaps the temporary name while
// a transfer holds the file: the file renamed away (or deleted) and a link to a
// file of its own choosing put under the name. Whatever the transfer does next
// (writes a piece and sets its time, on the caller's thread or behind it on the
// writer's; cuts the file to nothing; lets it go with bytes still gathered) is
// done to the file it opened: the file the link leads to keeps its bytes, its time
// and its attributes, and the file renamed away gets the bytes and the task's time.
// With the file deleted, the piece fails as it does when the folder was removed.
TEST_F(FileQueueTest, ATransferTouchesOnlyTheFileItOpenedWhateverItsNameLeadsToLater) {
    enum Step { kPiece, kPieceBehind, kCut, kLetGo };
    struct Case {
        const char* what;
        Step step;
        bool deleted;
    } const cases[] = {
        {"a piece, the file renamed away", kPiece, false},
        {"a piece, the file deleted", kPiece, true},
        {"a piece written behind, the file renamed away", kPieceBehind, false},
        {"a cut to nothing, the file renamed away", kCut, false},
        {"the let-go with bytes gathered, the file renamed away", kLetGo, false},
    };
    struct ClearHook {
        ~ClearHook() { g_pieceWrittenSeam.Clear(); }
    } clearHook;
    constexpr int32_t kTheirTime = kTime - 90 * 86400;
    const std::string theirs = "another account's file, not the station's to change";
    const std::string data = Pattern(40 * 3607, 11);
    const bool marks = testing_support::KeepsFileMarks(dir.Path());
    ASSERT_TRUE(platform::CreateDirectories(dir / "in"));
    ASSERT_TRUE(platform::CreateDirectories(dir / "theirs"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "swap" + std::to_string(++n);
        const std::string temp = dir / ("in/" + name + ".kve!");
        const std::string away = dir / ("in/" + name + ".away");
        const std::string outside = MakeFile("theirs/" + name, theirs, kTheirTime);
        if (marks) {
            ASSERT_EQ(::setxattr(outside.c_str(), "user.theirs", "kept", 4, 0), 0);
        }
        const auto attributes = AttributesOf(outside);
        std::atomic<bool> swapped{false};
        auto swap = [&] {
            EXPECT_EQ(c.deleted ? ::unlink(temp.c_str()) : ::rename(temp.c_str(), away.c_str()), 0);
            EXPECT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
            swapped = true;
        };
        // Where the threads meet: the piece's bytes are in the file, its time not yet set.
        if (c.step == kPiece || c.step == kPieceBehind)
            g_pieceWrittenSeam.Set([&](const FilePiece&) {
                if (!swapped) swap();
            });

        CFileQueue q;
        ASSERT_EQ(q.Init(FileQueueRecv, nullptr, 5, c.step == kPieceBehind ? 128 * 1024 : 16384), 0);
        if (c.step == kPieceBehind) q.WriteBehind();   // pieces of 32 KiB, on the writer's thread
        const FileTaskRecord r = TaskFor("/far/" + name, static_cast<uint32_t>(data.size()));
        FileQueueEntry e;
        e.record = r;
        e.localPath = temp;
        ASSERT_EQ(q.AddTask(e), 0);
        ASSERT_EQ(q.Activate(r.FileTask, TaskStamp()), 0);
        // Blocks up to the first piece, which is not the file's last.
        uint32_t written = 0;
        int flushed = 1, sysError = 0;
        while (flushed == 1) {
            FileQueueEntry before;
            int percent, speed, last;
            ASSERT_EQ(q.WriteData(DataPacket(r.FileTask, written, data.substr(written, 3607), false), before, percent,
                                  speed),
                      0);
            written += 3607;
            if (q.NeedFlush(r.FileTask) == 1) flushed = q.FlushData(r.FileTask, last, &sysError);
        }
        ASSERT_LT(written, data.size());
        uint32_t crc = 0;
        switch (c.step) {
        case kPiece:
            EXPECT_EQ(flushed, c.deleted ? -1 : 0);
            EXPECT_EQ(sysError, c.deleted ? ENOENT : 0);
            break;
        case kPieceBehind:
            EXPECT_EQ(flushed, 0);
            EXPECT_EQ(q.WholeFileCrc(r.FileTask, crc), 1);   // the piece in flight collected
            break;
        case kCut:
            swap();
            ASSERT_EQ(q.RestartRecvFile(r.FileTask), 0);
            written = 0;
            break;
        case kLetGo: {
            FileQueueEntry before;
            int percent, speed;
            ASSERT_EQ(q.WriteData(DataPacket(r.FileTask, written, data.substr(written, 3607), false), before, percent,
                                  speed),
                      0);
            written += 3607;
            swap();
            break;
        }
        }
        ASSERT_EQ(q.RemoveTask(r.FileTask), 0);
        EXPECT_TRUE(swapped);

        EXPECT_EQ(ReadFile(outside), theirs);
        EXPECT_EQ(platform::GetFileInfo(outside).mtime, kTheirTime);
        EXPECT_EQ(AttributesOf(outside), attributes);
        if (!c.deleted) {
            EXPECT_EQ(ReadFile(away), data.substr(0, written));
            EXPECT_EQ(platform::GetFileInfo(away).mtime, kTime);
        }
        g_pieceWrittenSeam.Clear();
    }
}

// Every way a data packet can disagree with its entry is refused and leaves the
// entry as it was.
TEST_F(FileQueueTest, ReceiveRefusesBlocksThatDoNotFit) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 12000), 0);
    const std::string data = Pattern(20000, 4);
    FileTaskRecord r = TaskFor("/far/fit.txt", 20000);
    std::string temp = dir / "fit.kve!";
    ASSERT_EQ(AddRecv(r, temp), 0);
    FileQueueEntry before;
    int percent, speed;
    ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, 0, data.substr(0, 3607), false), before, percent, speed), 0);

    // A task of 5000 bytes with one block in: only 1393 more bytes fit.
    FileTaskRecord small = TaskFor("/far/small.txt", 5000);
    ASSERT_EQ(AddRecv(small, dir / "small.kve!"), 0);
    ASSERT_EQ(queue.WriteData(DataPacket(small.FileTask, 0, data.substr(0, 3607), false), before, percent, speed), 0);

    FileTaskRecord other = r;
    other.FileTask.time += 1;
    auto shortLength = DataPacket(r.FileTask, 3607, "abc", false);
    uint16_t tooShort = 476;
    std::memcpy(shortLength.data() + 2, &tooShort, 2);
    auto longerThanPacket = DataPacket(r.FileTask, 3607, "abc", false);
    uint16_t tooLong = 477 + 4;
    std::memcpy(longerThanPacket.data() + 2, &tooLong, 2);
    std::vector<uint8_t> truncated = DataPacket(r.FileTask, 3607, "", false);
    truncated.resize(488);

    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
    } cases[] = {
        {"offset behind", DataPacket(r.FileTask, 0, data.substr(0, 3607), false)},
        {"offset ahead", DataPacket(r.FileTask, 7214, data.substr(7214, 3607), false)},
        {"unknown task", DataPacket(other.FileTask, 3607, data.substr(3607, 3607), false)},
        {"length below the task and offset", shortLength},
        {"length past the packet", longerThanPacket},
        {"packet shorter than its head", truncated},
        {"past the file's end", DataPacket(small.FileTask, 3607, data.substr(0, 1394), false)},
        {"last block leaving the file short", DataPacket(r.FileTask, 3607, data.substr(3607, 3607), true)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(queue.WriteData(c.packet, before, percent, speed), -1);
    }
    FileQueueEntry now;
    ASSERT_EQ(queue.GetAt(0, now), 0);
    EXPECT_EQ(now.buffered, 3607u);
    EXPECT_EQ(now.lastPacket, 0);
    ASSERT_EQ(queue.GetAt(1, now), 0);
    EXPECT_EQ(now.buffered, 3607u);
}

// A caller that never flushes cannot push the buffer past its end.
TEST_F(FileQueueTest, ReceiveRefusesABlockThatWouldOverflowTheBuffer) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 10000), 0);
    const std::string data = Pattern(20000, 6);
    FileTaskRecord r = TaskFor("/far/big.txt", 20000);
    ASSERT_EQ(AddRecv(r, dir / "big.kve!"), 0);
    FileQueueEntry before;
    int percent, speed;
    ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, 0, data.substr(0, 3607), false), before, percent, speed), 0);
    EXPECT_EQ(queue.NeedFlush(r.FileTask), 1);
    ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, 3607, data.substr(3607, 3607), false), before, percent, speed), 0);
    EXPECT_EQ(queue.WriteData(DataPacket(r.FileTask, 7214, data.substr(7214, 3607), false), before, percent, speed),
              -1);
    int last;
    ASSERT_EQ(queue.FlushData(r.FileTask, last), 0);
    EXPECT_EQ(queue.WriteData(DataPacket(r.FileTask, 7214, data.substr(7214, 3607), false), before, percent, speed),
              0);
}

// Written behind, pieces are in flight while the next blocks arrive; whatever
// interrupts the transfer, the file holds exactly the bytes received so far, with
// the task's time, and the transfer resumes from its size. The file's CRC32 is
// kept as the bytes come while the entry has taken all of them.
TEST_F(FileQueueTest, WritingBehindLeavesTheFileAsIfEachPieceWereWrittenAtOnce) {
    ASSERT_EQ(queue.Init(FileQueueRecv, nullptr, 5, 128 * 1024), 0);
    queue.WriteBehind();   // pieces of a quarter slot: 32 KiB
    const std::string data = Pattern(3607 * 120 + 11, 8);
    FileTaskRecord r = TaskFor("/far/behind.txt", static_cast<uint32_t>(data.size()));
    const std::string temp = dir / "behind.kve!";
    uint32_t from = 0;
    // Cut off after 40 blocks (pieces in flight), removed; then after 80 more
    // minus one, restarted from nothing; then received whole.
    for (uint32_t cut : {40u * 3607, 79u * 3607}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(AddRecv(r, temp, &from), 0);
        int flushes = 0;
        for (uint32_t off = from; off < cut; off += 3607) {
            FileQueueEntry before;
            int percent, speed, last;
            ASSERT_EQ(queue.WriteData(DataPacket(r.FileTask, off, data.substr(off, 3607), false), before, percent,
                                      speed),
                      0);
            EXPECT_EQ(percent, static_cast<int>((off + 3607ull) * 100 / data.size()));
            if (queue.NeedFlush(r.FileTask) == 1) {
                ASSERT_EQ(queue.FlushData(r.FileTask, last), 0);
                EXPECT_EQ(last, 0);
                ++flushes;
            }
        }
        EXPECT_GE(flushes, 3);
        uint32_t crc = 0;
        if (cut == 40u * 3607) {
            EXPECT_EQ(queue.WholeFileCrc(r.FileTask, crc), 1);
            EXPECT_EQ(crc, Crc32Of(data.substr(0, cut)));
            ASSERT_EQ(queue.RemoveTask(r.FileTask), 0);
            EXPECT_EQ(ReadFile(temp), data.substr(0, cut));
            EXPECT_EQ(platform::GetFileInfo(temp).mtime, kTime);
        } else {
            EXPECT_EQ(queue.WholeFileCrc(r.FileTask, crc), 0) << "a resumed file's start was not taken here";
            ASSERT_EQ(queue.RestartRecvFile(r.FileTask), 0);
            EXPECT_EQ(queue.WholeFileCrc(r.FileTask, crc), 1);
            EXPECT_EQ(crc, 0u);
            EXPECT_EQ(platform::GetFileInfo(temp).size, 0);
            ASSERT_EQ(queue.RemoveTask(r.FileTask), 0);
        }
    }
    ASSERT_EQ(AddRecv(r, temp, &from), 0);
    EXPECT_EQ(from, 0u);
    EXPECT_TRUE(Receive(r, data, 0));
    uint32_t crc = 0;
    EXPECT_EQ(queue.WholeFileCrc(r.FileTask, crc), 1);
    EXPECT_EQ(crc, Crc32Of(data));
    ASSERT_EQ(queue.CloseTask(r.FileTask), 0);
    EXPECT_EQ(ReadFile(temp), data);
    EXPECT_EQ(platform::GetFileInfo(temp).mtime, kTime);
}

TEST_F(FileQueueTest, CapacityDuplicatesAndTheWrongDirectionAreRefused) {
    CFileQueue recv;
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 5, 4096), 0);
    ASSERT_EQ(recv.Init(FileQueueRecv, nullptr, 5, 4096), 0);
    std::vector<FileTaskRecord> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(TaskFor(MakeFile("c" + std::to_string(i), "abc"), 3));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(AddSend(tasks[static_cast<size_t>(i)]), 0);
    EXPECT_EQ(queue.IsFull(), 1);
    EXPECT_EQ(AddSend(tasks[5]), -1);
    ASSERT_EQ(queue.RemoveTask(tasks[4].FileTask), 0);
    EXPECT_EQ(queue.RemoveTask(tasks[4].FileTask), -1);
    EXPECT_EQ(AddSend(tasks[0]), -1) << "already in the queue";
    EXPECT_EQ(AddSend(tasks[5]), 0) << "the freed slot is reused";
    EXPECT_EQ(AddSend(TaskFor(dir / "missing", 3)), -1);
    EXPECT_EQ(queue.HasTask(tasks[5].FileTask), 1);
    EXPECT_EQ(queue.HasTask(tasks[4].FileTask), 0);

    int last;
    FileQueueEntry e;
    int percent, speed, length;
    uint8_t packet[kMaxDataPacketSize];
    FileTaskRecord out;
    EXPECT_EQ(queue.NeedFlush(tasks[0].FileTask), -1);
    EXPECT_EQ(queue.FlushData(tasks[0].FileTask, last), -1);
    EXPECT_EQ(queue.WriteData(DataPacket(tasks[0].FileTask, 0, "abc", true), e, percent, speed), -1);
    EXPECT_EQ(recv.ReadData(0, packet, length, out, last, percent, speed), -1);
    EXPECT_EQ(queue.ReadData(5, packet, length, out, last, percent, speed), -1);
    EXPECT_EQ(queue.GetAt(5, e), -1);

    EXPECT_EQ(queue.ClearAll(), 0);
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(AddSend(tasks[0]), 0) << "every slot is free again";
}

// A request takes its task's file in pending, claims the task, and only then
// activates the entry: until then no data thread reads a block from it or writes
// one into it. An entry goes when its own transfer ends (by the stamp it stands
// on) or when a change made after that stamp withdraws it, never otherwise.
TEST_F(FileQueueTest, AnEntryIsATransferOnlyOnceItsTaskIsClaimed) {
    TaskArray db;   // the stamps are a real database's
    ASSERT_EQ(db.Init(TaskDirSend), 0);
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 2, 4096), 0);
    const std::string path = MakeFile("h", "held");
    FileTaskRecord r = TaskFor(path, 4);
    ASSERT_EQ(db.AddTask(r), 0);
    TaskStamp read;
    ASSERT_EQ(db.GetTask(r.FileIndex, r, &read), 0);
    FileQueueEntry e;
    e.record = r;
    e.localPath = path;
    e.claim = read;
    ASSERT_EQ(queue.AddTask(e), 0);

    // Pending: the task is in the queue and takes its room, the data threads see none.
    uint8_t packet[kMaxDataPacketSize];
    int length = 0, last = 0, percent = 0, speed = 0;
    FileTaskRecord out;
    EXPECT_EQ(queue.HasTask(r.FileTask), 1);
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(queue.ReadData(0, packet, length, out, last, percent, speed), -1);
    EXPECT_EQ(queue.GetAt(0, e), -1);
    EXPECT_EQ(AddSend(TaskFor(MakeFile("other", "x"), 1)), 0);
    EXPECT_EQ(queue.IsFull(), 1);
    EXPECT_EQ(queue.Withdraw(r.FileTask, read), -1) << "the change it was read at is no later change";

    TaskStamp claim;
    ASSERT_EQ(db.SetTaskStateFrom(read, TaskTransferring, &claim), 0);
    ASSERT_EQ(queue.Activate(r.FileTask, claim), 0);
    ASSERT_EQ(queue.GetCount(), 2);
    ASSERT_EQ(queue.GetAt(1, e), 0);
    EXPECT_TRUE(e.claim == claim);
    EXPECT_EQ(queue.RemoveTask(r.FileTask, read), -1) << "the end of another transfer takes nothing";
    EXPECT_EQ(queue.Withdraw(r.FileTask, claim), -1);

    // A stop after the claim takes it out; nothing is pending to activate again.
    TaskStamp stopped;
    ASSERT_EQ(db.SetTaskStateFrom(claim, TaskStopped, &stopped), 0);
    EXPECT_EQ(queue.Withdraw(r.FileTask, stopped), 0);
    EXPECT_EQ(queue.HasTask(r.FileTask), 0);
    EXPECT_EQ(queue.Activate(r.FileTask, claim), -1);

    // Pending entries go with the rest when the link is (re)built.
    e.record = r;
    e.claim = stopped;
    ASSERT_EQ(queue.AddTask(e), 0);
    EXPECT_EQ(queue.ClearAll(), 0);
    EXPECT_EQ(queue.HasTask(r.FileTask), 0);
    EXPECT_EQ(queue.IsFull(), 0);
}

TEST(TransferPercent, SixtyFourBitsAndAnEmptyFileIsComplete) {
    EXPECT_EQ(TransferPercent(0, 0), 100);
    EXPECT_EQ(TransferPercent(0, 3607), 0);
    EXPECT_EQ(TransferPercent(3606, 3607), 99);
    EXPECT_EQ(TransferPercent(50000000, 100000000), 50) << "done × 100 passes 32 bits";
    EXPECT_EQ(TransferPercent(2147483645u, 2147483645u), 100);
}

// Below 1000 bytes a second the whole-number division gives 0: the sample keeps
// counting until it yields a value.
TEST(SampleSpeed, ReportsOnlySamplesOfOver500MsAndAtLeast1000BytesASecond) {
    platform::DriveTickCount(100000);
    FileQueueEntry e;
    e.sampleTick = 100000;
    e.sampleBytes = 400;
    platform::AdvanceTickCount(500);
    EXPECT_EQ(SampleSpeed(e, platform::GetTickCount()), -1);
    EXPECT_EQ(e.sampleBytes, 400);
    platform::AdvanceTickCount(501);   // 1001 ms: 400 / 1001 = 0
    EXPECT_EQ(SampleSpeed(e, platform::GetTickCount()), -1);
    EXPECT_EQ(e.sampleBytes, 400) << "the bytes keep counting";
    EXPECT_EQ(e.sampleTick, 101001u);
    e.sampleBytes = 5000;
    platform::AdvanceTickCount(1000);
    EXPECT_EQ(SampleSpeed(e, platform::GetTickCount()), 5000);
    EXPECT_EQ(e.sampleBytes, 0);

    // Across the wrap of the tick count.
    e.sampleTick = 0xFFFFFF00u;
    e.sampleBytes = 100000;
    EXPECT_EQ(SampleSpeed(e, 0x2F3u), 100000 / 1011 * 1000);   // 0x100 + 0x2F3 ms
    platform::ReleaseTickCount();
}

#if !defined(__SANITIZE_ADDRESS__)
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Five idle 80 MiB buffers cost address space, not memory.
TEST(FileQueueMemory, IdleBuffersAreNotTouched) {
    long before = ResidentKiB();
    CFileQueue queue;
    ASSERT_EQ(queue.Init(FileQueueSend, nullptr, 5), 0);
    EXPECT_LT(ResidentKiB() - before, 16 * 1024);
}
#endif

}  // namespace
