// The digest against the RFC 1321 test suite, and the task keys built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/Md5.h"
#include "engine/daytasks/TaskArray.h"

namespace {

// Hashes the string in one call and returns the 16-byte digest as 32 hex characters; the EXPECT on
// the return value makes a refused buffer fail the test while a digest is still returned. The
// piecewise and key tests below use it as their reference.
std::string Md5Of(const std::string& s) {
    uint8_t digest[16];
    EXPECT_TRUE(Md5Buffer(s.data(), s.size(), digest));
    return Md5Hex(digest, 16);
}

}  // namespace

// The seven inputs run from the empty string to 80 bytes, so both the single-block and the
// two-block padding paths of the final step are exercised.
TEST(Md5Test, Rfc1321Vectors) {
    struct {
        std::string input;
        const char* digest;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Of(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5Test, PiecewiseUpdatesEqualOneShotAcrossBlockBoundaries) {
    std::string data;
    // The byte values are i*7+3 truncated to char, so the data is not text and takes many
    // different byte values.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + 3);
    // The lengths sit around MD5's padding edge. 55 bytes plus the 0x80 marker and the 8-byte
    // length fill exactly one 64-byte block, while 56 bytes need a second block. The multiples of
    // 64 test full blocks with no tail.
    for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 473u, 1000u}) {
        std::string part = data.substr(0, len);
        for (size_t step : {1u, 3u, 63u, 64u, 100u}) {
            CMd5 md5;
            // std::min trims the last piece. For example, len 55 with step 64 is a single Update
            // of 55 bytes, and len 65 with step 64 is 64 bytes and then 1 byte.
            for (size_t off = 0; off < len; off += step) md5.Update(part.data() + off, std::min(step, len - off));
            uint8_t digest[16];
            md5.Final(digest);
            EXPECT_EQ(Md5Hex(digest, 16), Md5Of(part)) << len << "/" << step;
        }
    }
}

TEST(Md5Test, HexIsLowercaseAndEmptyBelowOneByte) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(Md5Hex(bytes, 4), "000fabff");
    EXPECT_EQ(Md5Hex(bytes, 0), "");
    // The length is signed, and a negative count is treated like zero rather than read as a huge
    // size.
    EXPECT_EQ(Md5Hex(bytes, -1), "");
}

TEST(TaskKeyTest, CoversTheTaskBytesOnly) {
    FileTaskRecord a;
    ASSERT_TRUE(a.FileTask.SetSrcFilePath("/data/a.txt"));
    std::string key = TaskArray::GetTaskKey(a);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The key is the MD5 of the record's first 473 bytes, which is the whole FileTask part and
    // ends just after the 4-byte Options at offset 469.
    EXPECT_EQ(key, Md5Of(std::string(reinterpret_cast<const char*>(&a.FileTask), 473)));
    EXPECT_EQ(key, TaskArray::GetFileTaskKey(a.FileTask));

    // Bookkeeping does not enter the key.
    FileTaskRecord b = a;
    // State, percent, times, FileIndex and LocalPath all lie past byte 473, so changing them
    // leaves the key as it was.
    b.State = TaskDone;
    b.Percent = 100;
    b.StartTime = b.FinishTime = 12345;
    b.FileIndex = 77;
    std::strcpy(b.LocalPath, "/x");
    EXPECT_EQ(TaskArray::GetTaskKey(b), key);

    // A byte after a terminator does.
    b = a;
    // SrcId holds only "SRC"-style short text here, so byte 40 is padding after the terminator.
    // The key hashes raw bytes, so that padding still counts.
    b.FileTask.SrcId[40] = 1;
    EXPECT_NE(TaskArray::GetTaskKey(b), key);
}
