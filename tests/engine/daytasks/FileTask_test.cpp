// The task records as byte images: every field at its documented offset, the
// text fields in the hub's code page, and the defaults of a new record.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Utils.h"
#include "engine/daytasks/FileTask.h"
#include "engine/filequeue/FileQueueEntry.h"

namespace {

uint32_t U32At(const unsigned char* p, size_t off) {
    return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
}

void PutU32(unsigned char* p, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[off + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string Hex(const char* field, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n && field[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Integer fields with distinct values, so a field at a wrong offset shows.
struct IntField {
    size_t offset;
    size_t width;
    uint32_t value;
};
const IntField kIntFields[] = {
    {384, 4, 20240131},    // Date
    {388, 4, 0xA1B2C3D4},  // Length
    {392, 4, 0x0BADF00D},  // FileSize
    {396, 4, 0x65BA1234},  // time
    {400, 4, 0xCAFEBABE},  // Crc32
    {468, 1, 2},           // Flag
    {469, 4, 0x80000003},  // Options (unaligned)
    {476, 4, 0x01020304},  // FileIndex
    {480, 2, 0xBEEF},      // StatusCode
    {482, 1, 5},           // State
    {483, 1, 1},           // SentFlag
    {484, 1, 2},           // Direction
    {616, 4, 0x11111111},  // StateTime
    {620, 4, 0x22222222},  // StartTime
    {624, 4, 0x33333333},  // FinishTime
    {628, 1, 4},           // CompressState
    {629, 1, 1},           // Hidden
    {632, 4, 0x44444444},  // CreateTime
    {636, 4, 100},         // Percent
    {640, 4, 0x55555555},  // TransSpeed
    {644, 4, 0x66666666},  // GroupIndex
    {648, 4, 0x77777777},  // RecordIndex
};

FileTaskRecord RecordWithDistinctFields() {
    FileTaskRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    std::strcpy(r.FileTask.SrcId, "SRC");
    std::strcpy(r.FileTask.DestID, "DST");
    std::strcpy(r.FileTask.SrcFilePath, "C:\\a.txt");
    std::strcpy(r.FileTask.SubDir, "sub");
    std::strcpy(r.FileTask.type, "TYPE");
    std::strcpy(r.LocalPath, "/recv/a.txt");
    r.FileTask.Date = 20240131;
    r.FileTask.Length = 0xA1B2C3D4;
    r.FileTask.FileSize = 0x0BADF00D;
    r.FileTask.time = 0x65BA1234;
    r.FileTask.Crc32 = 0xCAFEBABE;
    r.FileTask.Flag = 2;
    r.FileTask.Options = 0x80000003;
    r.FileIndex = 0x01020304;
    r.StatusCode = 0xBEEF;
    r.State = 5;
    r.SentFlag = 1;
    r.Direction = 2;
    r.StateTime = 0x11111111;
    r.StartTime = 0x22222222;
    r.FinishTime = 0x33333333;
    r.CompressState = 4;
    r.Hidden = 1;
    r.CreateTime = 0x44444444;
    r.Percent = 100;
    r.TransSpeed = 0x55555555;
    r.GroupIndex = 0x66666666;
    r.RecordIndex = 0x77777777;
    return r;
}

uint32_t ValueAt(const unsigned char* p, const IntField& f) {
    if (f.width == 1) return p[f.offset];
    if (f.width == 2) return uint32_t(p[f.offset]) | uint32_t(p[f.offset + 1]) << 8;
    return U32At(p, f.offset);
}

}  // namespace

TEST(FileTaskRecordTest, FieldsSitAtTheirOffsetsInLittleEndian) {
    FileTaskRecord r = RecordWithDistinctFields();
    unsigned char bytes[652];
    std::memcpy(bytes, &r, sizeof bytes);
    for (const IntField& f : kIntFields) EXPECT_EQ(ValueAt(bytes, f), f.value) << "offset " << f.offset;
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 0), "SRC");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 64), "DST");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 128), "C:\\a.txt");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 256), "sub");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 404), "TYPE");
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 485), "/recv/a.txt");
    // The reserved bytes stay zero.
    for (size_t off : {473u, 474u, 475u, 630u, 631u}) EXPECT_EQ(bytes[off], 0) << off;
}

TEST(FileTaskRecordTest, BytesWrittenByHandReadBackAsFields) {
    unsigned char bytes[652] = {};
    for (const IntField& f : kIntFields) {
        if (f.width == 4) PutU32(bytes, f.offset, f.value);
        else for (size_t i = 0; i < f.width; ++i) bytes[f.offset + i] = static_cast<unsigned char>(f.value >> (8 * i));
    }
    FileTaskRecord r;
    std::memcpy(static_cast<void*>(&r), bytes, sizeof bytes);
    FileTaskRecord expected = RecordWithDistinctFields();
    EXPECT_EQ(+r.FileTask.Options, +expected.FileTask.Options);   // copied out: the field is unaligned
    EXPECT_EQ(r.StatusCode, expected.StatusCode);
    EXPECT_EQ(r.FileTask.Date, expected.FileTask.Date);
    EXPECT_EQ(r.FileTask.time, expected.FileTask.time);
    EXPECT_EQ(r.FileIndex, expected.FileIndex);
    EXPECT_EQ(r.RecordIndex, expected.RecordIndex);
    EXPECT_EQ(r.GroupIndex, expected.GroupIndex);
    EXPECT_EQ(r.CompressState, expected.CompressState);
}

TEST(FileTaskRecordTest, NewRecordHasOnlyTheConstructorsFields) {
    time_t before = time(nullptr);
    FileTaskRecord r;
    time_t after = time(nullptr);
    EXPECT_EQ(r.FileTask.Date, TodayYmd());
    EXPECT_EQ(r.State, TaskWaiting);
    EXPECT_EQ(r.Direction, TaskDirSend);
    EXPECT_EQ(r.RecordIndex, -1);
    EXPECT_GE(r.StateTime, before);
    EXPECT_LE(r.StateTime, after);
    EXPECT_EQ(r.CreateTime, r.StateTime);
    // Every other byte is zero.
    FileTaskRecord expected;
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.FileTask.Date = r.FileTask.Date;
    expected.State = 1;
    expected.Direction = 1;
    expected.StateTime = r.StateTime;
    expected.CreateTime = r.CreateTime;
    expected.RecordIndex = -1;
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST(FileTaskRecordTest, AssignmentCopiesEveryByte) {
    FileTaskRecord a = RecordWithDistinctFields();
    FileTaskRecord b;
    b = a;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(FileTaskTest, SameFileTaskSeesEveryByteEvenPastTheTerminator) {
    FileTask a;
    ASSERT_TRUE(a.SetSrcFilePath("/data/a.txt"));
    FileTask b = a;
    EXPECT_EQ(SameFileTask(&a, &b), 1);
    b.SrcFilePath[100] = 'x';   // after the terminator
    EXPECT_EQ(SameFileTask(&a, &b), 0);
    b = a;
    reinterpret_cast<unsigned char*>(&b)[472] ^= 0x80;   // last byte of Options
    EXPECT_EQ(SameFileTask(&a, &b), 0);
}

TEST(FileTaskTest, TextGoesInAsGbkAndComesBackAsUtf8) {
    FileTask t;
    ASSERT_TRUE(t.SetSrcId("文件"));
    EXPECT_EQ(Hex(t.SrcId, sizeof t.SrcId), "cec4bcfe");
    // Paths travel in the wire form: backslashes.
    ASSERT_TRUE(t.SetSrcFilePath("/数据/报表.txt"));
    EXPECT_EQ(Hex(t.SrcFilePath, sizeof t.SrcFilePath), "5c" "cafdbedd" "5c" "b1a8b1ed2e747874");
    EXPECT_EQ(t.GetSrcFilePath(), "/数据/报表.txt");
    EXPECT_EQ(t.GetSrcId(), "文件");
    ASSERT_TRUE(t.SetSubDir("日报/2024"));
    EXPECT_STREQ(t.SubDir, "\xc8\xd5\xb1\xa8\\2024");
    EXPECT_EQ(t.GetSubDir(), "日报/2024");
    ASSERT_TRUE(t.SetType("业务"));
    EXPECT_EQ(t.GetType(), "业务");

    FileTaskRecord r;
    ASSERT_TRUE(r.SetLocalPath("/收件/a.txt"));
    EXPECT_EQ(r.GetLocalPath(), "/收件/a.txt");   // never sent: stays in local form
}

// The restart and the hub's status check both read a task's source by this one
// name: only a task sent compressed drops its ".bz2", and only that suffix.
TEST(FileTaskTest, SourcePathDropsTheBz2OfACompressedTaskOnly) {
    struct {
        const char* srcPath;
        uint32_t options;
        const char* source;
    } const cases[] = {
        {"/out/a.txt.bz2", kOptionCompressed, "/out/a.txt"},
        {"/out/a.txt.bz2", kOptionCompressed | kOptionGroupSend, "/out/a.txt"},
        {"/out/a.txt.bz2", 0, "/out/a.txt.bz2"},   // a plain task that sends a ".bz2" of its own
        {"/out/a.txt.BZ2", kOptionCompressed, "/out/a.txt.BZ2"},   // the compressor's suffix is lower case
        {"/out/a.txt", kOptionCompressed, "/out/a.txt"},   // still under its source's name, not compressed yet
        {"/数据/报表.txt.bz2", kOptionCompressed, "/数据/报表.txt"},
        {"", kOptionCompressed, ""},
    };
    for (const auto& c : cases) {
        FileTask t;
        ASSERT_TRUE(t.SetSrcFilePath(c.srcPath));
        t.Options = c.options;
        EXPECT_EQ(t.GetSourcePath(), c.source) << c.srcPath << " options " << c.options;
    }
}

TEST(FileTaskTest, LimitsCountEncodedBytesAndRefusalLeavesFieldEmpty) {
    FileTask t;
    // 63 ASCII bytes fit SrcId[64] with the terminator; 64 do not.
    EXPECT_TRUE(t.SetSrcId(std::string(63, 'a')));
    EXPECT_FALSE(t.SetSrcId(std::string(64, 'a')));
    EXPECT_EQ(t.SrcId[0], 0);
    // 31 Chinese characters are 93 UTF-8 bytes but 62 GBK bytes: they fit.
    std::string chinese;
    for (int i = 0; i < 31; ++i) chinese += "数";
    EXPECT_TRUE(t.SetSrcId(chinese));
    EXPECT_FALSE(t.SetSrcId(chinese + "数数"));   // 66 bytes
    // Not valid UTF-8: refused.
    EXPECT_FALSE(t.SetDestId("\xff\xfe"));
    EXPECT_EQ(t.DestID[0], 0);
}

TEST(FileTaskTest, UnterminatedTextIsDetected) {
    FileTaskRecord r;
    EXPECT_TRUE(RecordTextTerminated(r));
    std::memset(r.FileTask.type, 'x', sizeof r.FileTask.type);
    EXPECT_FALSE(TaskTextTerminated(r.FileTask));
    r.FileTask.type[63] = 0;
    std::memset(r.LocalPath, 'y', sizeof r.LocalPath);
    EXPECT_TRUE(TaskTextTerminated(r.FileTask));
    EXPECT_FALSE(RecordTextTerminated(r));
}

TEST(FileQueueEntryTest, StartsEmptyWithAZeroRecord) {
    FileQueueEntry e;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&e.record);
    EXPECT_TRUE(std::all_of(p, p + sizeof e.record, [](unsigned char c) { return c == 0; }));
    EXPECT_TRUE(e.localPath.empty());
    EXPECT_EQ(e.file, nullptr);
    EXPECT_EQ(e.buffer, nullptr);
    EXPECT_EQ(e.slot, -1);
    EXPECT_EQ(e.doneOffset + e.readPos + e.buffered + e.lastPacket, 0u);
    EXPECT_EQ(e.sampleBytes, 0);
}
