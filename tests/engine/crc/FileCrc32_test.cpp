/*
 * Tests FileCrc32, which computes a file's CRC32 in two table modes, against zlib and known
 * values. It also tests the wrappers WholeFileCrc and OpenFileCrc, which give an optional result.
 * Two subclasses override the protected ReadChunk hook: one fails reads past a byte count as a
 * disk error would, and the other sets a give-up flag part-way through a read. Failures must give
 * return 1 and a zeroed CRC, and a give-up must give kGivenUp, not the CRC of what was read so
 * far. One instance must serve several threads at once.
 */
#include "engine/crc/FileCrc32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Pseudo-random bytes fixed by the seed, so a failing size gives the same data on a rerun; each
// byte is the low byte of one mt19937 output.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// The reference value: zlib's crc32 over the whole buffer, started from 0.
uint32_t ZlibCrc(const std::string& data) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Fails the read that would go past failAfter bytes, as a disk error part-way would.
class FailingReadCrc : public FileCrc32 {
public:
    explicit FailingReadCrc(long failAfter) : m_failAfter(failAfter) {}

protected:
    // Counts the bytes actually delivered; once the count reaches failAfter, the next call fails
    // with EIO. With 0 the first read fails, and with 8192 on a 20480-byte file the read stops
    // part-way.
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        if (m_done >= m_failAfter) {
            errno = EIO;
            return -1;
        }
        long n = FileCrc32::ReadChunk(fd, buffer, size);
        // Zero at end of file and -1 on error leave the count alone.
        if (n > 0) m_done += n;
        return n;
    }

private:
    long m_failAfter;
    long m_done = 0;
};

}  // namespace

TEST(FileCrc32, KnownVectors) {
    TempDir dir;
    struct {
        std::string content;
        uint32_t crc;
    } const cases[] = {
        {"", 0u},   // also the "no checksum" value, so an empty file is never compared
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    // Both modes run the same vectors, so their tables must agree with each other and with the
    // expected values.
    for (int mode : {FileCrc32::kConstantTable, FileCrc32::kBuiltTable}) {
        FileCrc32 calc;
        calc.SetMode(mode);
        for (const auto& c : cases) {
            std::string path = dir / "v";
            WriteFile(path, c.content);
            int crc = -1;
            EXPECT_EQ(calc.GetFileCrc(path.c_str(), &crc), 0);
            // GetFileCrc reports through an int, so the value is compared as unsigned.
            EXPECT_EQ(static_cast<uint32_t>(crc), c.crc) << "mode " << mode << " size " << c.content.size();
        }
    }
}

TEST(FileCrc32, MatchesZlibAcrossChunkBoundariesInBothModes) {
    TempDir dir;
    FileCrc32 constant;
    FileCrc32 built;
    built.SetMode(FileCrc32::kBuiltTable);
    // The sizes straddle 4096 (one short, exact, one over, and three times plus a remainder) and
    // reach 1 MiB; the size is also the seed.
    for (size_t size : {1u, 4095u, 4096u, 4097u, 3u * 4096u + 17u, 1u << 20}) {
        std::string data = RandomBytes(size, static_cast<unsigned>(size));
        std::string path = dir / "r";
        WriteFile(path, data);
        int a = 0, b = 0;
        constant.SetMode(FileCrc32::kConstantTable);
        ASSERT_EQ(constant.GetFileCrc(path.c_str(), &a), 0);
        ASSERT_EQ(built.GetFileCrc(path.c_str(), &b), 0);
        EXPECT_EQ(static_cast<uint32_t>(a), ZlibCrc(data)) << size;
        EXPECT_EQ(a, b) << size;
    }
}

TEST(FileCrc32, FailuresGiveZeroAndOne) {
    TempDir dir;
    FileCrc32 calc;
    calc.SetMode(FileCrc32::kConstantTable);
    std::string missing = dir / "missing";
    std::string folder = dir.Path();
    std::string wildcard = dir / "*";
    // 'present' exists, so '*' would match it if it were taken as a pattern. Like the null path, a
    // missing file and the folder itself, it fails.
    WriteFile(dir / "present", "x");
    for (const char* path : {static_cast<const char*>(nullptr), missing.c_str(), folder.c_str(), wildcard.c_str()}) {
        int crc = 12345;
        EXPECT_EQ(calc.GetFileCrc(path, &crc), 1) << (path ? path : "(null)");
        EXPECT_EQ(crc, 0);
    }
}

TEST(FileCrc32, ReadErrorPartWayIsAFailureNotAPrefixChecksum) {
    TempDir dir;
    std::string path = dir / "big";
    WriteFile(path, RandomBytes(5 * 4096, 7));
    // Reads fail after 8192 of the 20480 bytes, so the result must be failure and 0, not the CRC
    // of the first 8192.
    FailingReadCrc calc(2 * 4096);
    calc.SetMode(FileCrc32::kConstantTable);
    int crc = 12345;
    EXPECT_EQ(calc.GetFileCrc(path.c_str(), &crc), 1);
    EXPECT_EQ(crc, 0);
}

// A read whose give-up flag is set between two chunks stops there and says it
// gave up, not that the file failed; with the flag clear the same read is whole.
TEST(FileCrc32, AReadGivenUpPartWaySaysSoApartFromAFailure) {
    class GivingUpCrc : public FileCrc32 {
    public:
        std::atomic<bool> giveUp{false};
        int chunks = 0;

    protected:
        long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
            // The flag is set during the second chunk, so the check between chunks stops the read
            // before a third.
            if (++chunks == 2) giveUp = true;   // the caller calls it off during the second
            return FileCrc32::ReadChunk(fd, buffer, size);
        }
    };
    TempDir dir;
    const std::string path = dir / "big";
    const std::string content = RandomBytes(300000, 9);
    WriteFile(path, content);
    GivingUpCrc calc;
    calc.SetMode(FileCrc32::kConstantTable);
    int crc = 12345;
    EXPECT_EQ(calc.GetFileCrc(path.c_str(), &crc, &calc.giveUp), FileCrc32::kGivenUp);
    EXPECT_EQ(crc, 0);
    EXPECT_EQ(calc.chunks, 2) << "the read went on after it was given up";

    // calc.giveUp is still true, but this read watches never instead, and chunks is already past
    // 2, so the flag is not set again.
    const std::atomic<bool> never{false};
    EXPECT_EQ(calc.GetFileCrc(path.c_str(), &crc, &never), FileCrc32::kRead);
    EXPECT_EQ(static_cast<uint32_t>(crc), ZlibCrc(content));
}

TEST(FileCrc32, OneInstanceServesSeveralThreadsInMode1) {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 5; ++i) {
        std::string data = RandomBytes(300000 + i * 777, 100 + i);
        paths.push_back(dir / ("f" + std::to_string(i)));
        WriteFile(paths.back(), data);
        expected.push_back(ZlibCrc(data));
    }
    // One static instance is read by all five threads at once, each also setting the same mode.
    static FileCrc32 shared;
    // Each thread writes only its own slot, so no count is shared.
    std::vector<int> mismatches(paths.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                shared.SetMode(FileCrc32::kConstantTable);
                int crc = 0;
                if (shared.GetFileCrc(paths[i].c_str(), &crc) != 0 || static_cast<uint32_t>(crc) != expected[i])
                    ++mismatches[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(mismatches[i], 0) << i;
}

// The one way the engine takes a file's CRC32: the file's value (0 too, an empty
// file's), or nothing when the file cannot be read whole.
TEST(WholeFileCrc, GivesTheFilesCrcOrNothing) {
    TempDir dir;
    const std::string content = RandomBytes(3 * 65536 + 5, 11);
    WriteFile(dir / "big", content);
    WriteFile(dir / "empty", "");
    struct {
        std::string path;
        std::optional<uint32_t> crc;
    } const cases[] = {
        {dir / "big", ZlibCrc(content)},
        {dir / "empty", 0u},   // read, not failed
        {dir / "missing", std::nullopt},
        {dir.Path(), std::nullopt},
        {"", std::nullopt},
    };
    // An empty file gives 0 as a value, while a missing name, a folder and an empty name give
    // nullopt.
    for (const auto& c : cases) EXPECT_EQ(WholeFileCrc(c.path), c.crc) << c.path;
}

// A test's calculator reads in place of the standard one, in mode 1 whatever mode
// it was left in; a read given up is nothing, as a failed one is.
TEST(WholeFileCrc, AGivenCalculatorReadsInPlaceOfTheStandardOne) {
    TempDir dir;
    const std::string path = dir / "f";
    const std::string content = RandomBytes(200000, 12);
    WriteFile(path, content);
    FailingReadCrc failing(65536);
    // The failing calculator stops after 65536 of 200000 bytes, so nothing is returned; the next
    // line's default calculator reads the same file whole.
    EXPECT_EQ(WholeFileCrc(path, &failing), std::nullopt);
    EXPECT_EQ(WholeFileCrc(path), ZlibCrc(content));
    FileCrc32 built;
    built.SetMode(FileCrc32::kBuiltTable);
    EXPECT_EQ(WholeFileCrc(path, &built), ZlibCrc(content));
    const std::atomic<bool> givenUp{true};
    // The flag is set before the read starts, so even the standard calculator gives nothing.
    EXPECT_EQ(WholeFileCrc(path, nullptr, &givenUp), std::nullopt);
}

// Of the open file itself, from its first byte wherever its position stood, and
// after its name has gone.
TEST(OpenFileCrc, ReadsTheOpenFileFromItsFirstByte) {
    TempDir dir;
    const std::string path = dir / "f";
    const std::string content = RandomBytes(100000, 13);
    WriteFile(path, content);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(OpenFileCrc(fd), ZlibCrc(content));
    // failAfter 0 fails the first read, so the same descriptor now gives nothing.
    FailingReadCrc failing(0);
    EXPECT_EQ(OpenFileCrc(fd, &failing), std::nullopt);
    ::close(fd);
    // A descriptor of -1 gives nothing.
    EXPECT_EQ(OpenFileCrc(-1), std::nullopt);
}
