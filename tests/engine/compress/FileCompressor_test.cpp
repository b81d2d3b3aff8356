#include "engine/compress/FileCompressor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"
#include "tests/engine/compress/CompressTestSupport.h"

using compress_test::Quote;
using compress_test::RandomBytes;
using compress_test::Shell;
using compress_test::TextBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
double ThreadCpuSeconds() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

namespace {

class FileCompressorTest : public ::testing::Test {
protected:
    bool Logged(const std::string& text) const { return log.Contains(text); }

    std::string Path(const std::string& name) const { return dir / name; }

    // The names in the folder: shows that no temporary or partial file was left.
    std::set<std::string> Names() const {
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(dir.Path(), entries);
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        return names;
    }

    int Compress(const std::string& in, const std::string& out, uint8_t* stop = nullptr) {
        return CompressFile(in.c_str(), out.c_str(), stop);
    }
    int Decompress(const std::string& in, const std::string& out, uint8_t* stop = nullptr) {
        return DecompressFile(in.c_str(), out.c_str(), stop);
    }

    // A received file's checked decompression: in opened here and given open.
    int Checked(const std::string& in, const std::string& out, uint32_t expected, uint32_t* crc) {
        FILE* stream = std::fopen(Path(in).c_str(), "rb");
        EXPECT_NE(stream, nullptr) << in;
        if (!stream) return kCompressIoError;
        const int result =
            DecompressOpenFile(stream, Path(in).c_str(), Path(out).c_str(), 1700000000, nullptr, &expected, crc);
        std::fclose(stream);
        return result;
    }

    // content compressed by us into name + ".bz2"
    std::string Bz2Of(const std::string& name, const std::string& content) {
        WriteFile(Path(name), content);
        EXPECT_EQ(Compress(Path(name), Path(name + ".bz2")), kCompressDone);
        return ReadFile(Path(name + ".bz2"));
    }

    MainLogCapture log;
    TempDir dir;
};

// Writes beyond the limit fail with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

}  // namespace

TEST_F(FileCompressorTest, RoundTripsKeepEveryByte) {
    struct {
        const char* name;
        std::string content;
    } const cases[] = {
        {"empty", ""},
        {"small", "123456789 交易文件\n"},
        {"multi-block", TextBytes(2500000, 1)},          // three 900 kB blocks
        {"already-compressed", RandomBytes(1500000, 2)},   // grows a little
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = Path(c.name);
        WriteFile(in, c.content);
        ASSERT_EQ(Compress(in, in + ".bz2"), kCompressDone);
        std::string packed = ReadFile(in + ".bz2");
        EXPECT_EQ(packed.substr(0, 4), "BZh9");
        EXPECT_EQ(ReadFile(in), c.content);   // the input is never changed

        // An output path ending in ".bz2" loses the suffix.
        std::string back = Path(std::string(c.name) + ".back");
        ASSERT_EQ(Decompress(in + ".bz2", back + ".bz2"), kCompressDone);
        EXPECT_FALSE(platform::PathExists(back + ".bz2"));
        EXPECT_TRUE(ReadFile(back) == c.content);
    }
}

TEST_F(FileCompressorTest, ByteCompatibleWithTheBzip2ProgramBothWays) {
    std::string data = TextBytes(1200000, 3) + RandomBytes(300000, 4);
    std::string ours = Bz2Of("data", data);
    ASSERT_EQ(Shell("bzip2 -9 -c " + Quote(Path("data")) + " > " + Quote(Path("ref.bz2"))), 0);
    EXPECT_TRUE(ours == ReadFile(Path("ref.bz2"))) << "output differs from bzip2 -9";
    ASSERT_EQ(Shell("bzip2 -d -c " + Quote(Path("data.bz2")) + " > " + Quote(Path("theirs.out"))), 0);
    EXPECT_TRUE(ReadFile(Path("theirs.out")) == data);

    // Streams made by the program, one after another, as `cat a.bz2 b.bz2` makes them;
    // one of ours appended too.
    WriteFile(Path("a"), "first file\n");
    WriteFile(Path("b"), TextBytes(1000000, 5));
    ASSERT_EQ(Shell("bzip2 -c " + Quote(Path("a")) + " > " + Quote(Path("a.bz2")) + " && bzip2 -c " + Quote(Path("b")) +
                    " > " + Quote(Path("b.bz2")) + " && cat " + Quote(Path("a.bz2")) + " " + Quote(Path("b.bz2")) +
                    " " + Quote(Path("data.bz2")) + " > " + Quote(Path("ab.bz2"))),
              0);
    ASSERT_EQ(Decompress(Path("ab.bz2"), Path("ab.bz2")), kCompressDone);
    EXPECT_TRUE(ReadFile(Path("ab")) == "first file\n" + ReadFile(Path("b")) + data);
}

// After complete streams, data that is no stream is left out, as the program does.
TEST_F(FileCompressorTest, TrailingDataAfterTheStreams) {
    std::string one = Bz2Of("one", "one\n");
    std::string two = Bz2Of("two", TextBytes(100000, 6));
    struct {
        const char* name;
        std::string input;
        int exitCode;
        std::string output;
    } const cases[] = {
        {"text after a stream", one + "this is no bzip2 stream", kCompressDone, "one\n"},
        {"zero padding after two streams", one + two + std::string(1024, '\0'), kCompressDone,
         "one\n" + ReadFile(Path("two"))},
        {"a stream cut after its first byte", one + "B", kCompressDataError, ""},
        {"a damaged second stream", one + two.substr(0, 200), kCompressDataError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("in.bz2"), c.input);
        ::unlink(Path("in").c_str());
        EXPECT_EQ(Decompress(Path("in.bz2"), Path("in.bz2")), c.exitCode);
        if (c.exitCode == kCompressDone) {
            EXPECT_TRUE(ReadFile(Path("in")) == c.output);
            // The bzip2 program gives the same bytes.
            ASSERT_EQ(Shell("bzip2 -d -c " + Quote(Path("in.bz2")) + " > " + Quote(Path("ref")) + " 2>/dev/null"), 0);
            EXPECT_TRUE(ReadFile(Path("ref")) == c.output);
        } else {
            EXPECT_FALSE(platform::PathExists(Path("in")));
        }
    }
    EXPECT_TRUE(Logged("about compress:Trailing garbage after EOF ignored, input file [" + Path("in.bz2") + "]."));
}

TEST_F(FileCompressorTest, DataThatIsNoBzip2AtAllPassesThroughUnchanged) {
    std::string text = TextBytes(12345, 7);
    WriteFile(Path("plain.txt"), text);
    EXPECT_EQ(Decompress(Path("plain.txt"), Path("copy.txt")), kCompressDone);
    EXPECT_TRUE(ReadFile(Path("copy.txt")) == text);
}

TEST_F(FileCompressorTest, DamagedInputFailsAndLeavesNoOutput) {
    std::string good = Bz2Of("orig", TextBytes(400000, 8));
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    struct {
        const char* name;
        std::string input;
        const char* message;
    } const cases[] = {
        {"damaged", flipped, nullptr},
        {"truncated", good.substr(0, good.size() / 2),
         "about compress:Compressed file ends unexpectedly,perhaps it is corrupted"},
        {"empty", "", "about compress:Compressed file ends unexpectedly,perhaps it is corrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = Path(std::string(c.name) + ".bz2");
        WriteFile(in, c.input);
        WriteFile(Path(c.name), "an older file of the output's name");
        EXPECT_EQ(Decompress(in, in), kCompressDataError);
        EXPECT_FALSE(platform::PathExists(Path(c.name)));
        if (c.message) {
            EXPECT_TRUE(Logged(c.message));
        }
    }
    EXPECT_TRUE(Logged("It is possible that the compressed file(s) have become corrupted."));
    EXPECT_TRUE(Logged("about compress:Deleting output file [" + Path("truncated") + "], if it exists."));
    EXPECT_EQ(Names(), (std::set<std::string>{"orig", "orig.bz2", "damaged.bz2", "truncated.bz2", "empty.bz2"}));
}

TEST_F(FileCompressorTest, NamesAndPathsRefusedBeforeAnythingIsWritten) {
    WriteFile(Path("a.bz2"), "data");
    WriteFile(Path("a*"), "a file whose name holds a wildcard");
    WriteFile(Path("same"), "keep me");
    ::mkdir(Path("folder").c_str(), 0755);
    ::mkfifo(Path("fifo").c_str(), 0644);
    std::string longName = dir.Path() + "/" + std::string(1030 - dir.Path().size() - 1, 'x');
    std::string tooLong(1035, 'y');
    struct {
        const char* name;
        int (*call)(const char*, const char*, uint8_t*);
        const char* in;
        const char* out;
        int exitCode;
        const char* message;
    } const cases[] = {
        {"already .bz2", CompressFile, "a.bz2", "a.bz2.bz2", kCompressIoError, "already has [.bz2] suffix"},
        {"wildcard", CompressFile, "a*", "a*.bz2", kCompressIoError, "There are no files matching"},
        {"missing", CompressFile, "missing", "missing.bz2", kCompressIoError, "Can't open input file"},
        {"folder", CompressFile, "folder", "folder.bz2", kCompressIoError, "is a directory."},
        {"fifo", DecompressFile, "fifo", "fifo.out", kCompressIoError, "is not a normal file."},
        {"same file", DecompressFile, "same", "same", kCompressIoError, "are the same file."},
        {"no output folder", CompressFile, "same", "nofolder/same.bz2", kCompressIoError, "Can't create output file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> before = Names();
        EXPECT_EQ(c.call(Path(c.in).c_str(), Path(c.out).c_str(), nullptr), c.exitCode);
        if (c.message) {
            EXPECT_TRUE(Logged(c.message));
        }
        EXPECT_EQ(Names(), before);
    }
    EXPECT_EQ(ReadFile(Path("same")), "keep me");

    EXPECT_EQ(CompressFile(nullptr, "x", nullptr), kCompressBadPath);
    EXPECT_EQ(DecompressFile(tooLong.c_str(), "x", nullptr), kCompressBadPath);
    EXPECT_TRUE(Logged("解压缩文件名不合法，解压失败in[" + tooLong + "]out[x]"));
    EXPECT_EQ(Compress(longName, longName + ".bz2"), kCompressIoError);
    EXPECT_TRUE(Logged("Try using a reasonable file name instead.  Sorry!"));
}

TEST_F(FileCompressorTest, CapitalSuffixIsCompressedAndAnExistingOutputReplaced) {
    WriteFile(Path("a.BZ2"), "capital suffix");
    WriteFile(Path("a.BZ2.bz2"), "stale output");
    ASSERT_EQ(Compress(Path("a.BZ2"), Path("a.BZ2.bz2")), kCompressDone);
    ASSERT_EQ(Decompress(Path("a.BZ2.bz2"), Path("check")), kCompressDone);
    EXPECT_EQ(ReadFile(Path("check")), "capital suffix");
}

TEST_F(FileCompressorTest, StopRequestLeavesNoPartialOutput) {
    // A stop seen before the work begins.
    WriteFile(Path("small"), "small");
    uint8_t stop = kRunFlagStop;
    EXPECT_EQ(Compress(Path("small"), Path("small.bz2"), &stop), kCompressStopped);
    EXPECT_TRUE(Logged("Compress Thread Receive Exit Command."));

    // A stop in the middle of a long compression and of a long decompression (twelve
    // streams of 1 MB each).
    WriteFile(Path("big"), RandomBytes(12u << 20, 9));
    std::string stream = Bz2Of("part", RandomBytes(1u << 20, 10));
    std::string streams;
    for (int i = 0; i < 12; ++i) streams += stream;
    WriteFile(Path("many.bz2"), streams);
    ::unlink(Path("part.bz2").c_str());
    const std::set<std::string> inputs = {"small", "big", "part", "many.bz2"};
    ASSERT_EQ(Names(), inputs);

    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compress" : "decompress");
        uint8_t flag = kRunFlagRun;
        std::set<std::string> during;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            during = Names();   // the output has no name while it is written
            WriteRunFlag(&flag, kRunFlagStop);
        });
        // The work's own processor time, which a loaded machine does not stretch as
        // it stretches the clock: far less than the whole file would take.
        const double t0 = ThreadCpuSeconds();
        int rc = compress ? Compress(Path("big"), Path("big.bz2"), &flag) : Decompress(Path("many.bz2"), Path("many"), &flag);
        const double spent = ThreadCpuSeconds() - t0;
        stopper.join();
        EXPECT_EQ(rc, kCompressStopped);
        EXPECT_LT(spent, 5.0);
        EXPECT_EQ(during, inputs);
        EXPECT_EQ(Names(), inputs);
    }
    EXPECT_TRUE(Logged("Decompress Thread Receive Exit Command."));
}

TEST_F(FileCompressorTest, FullDiskFailsAndLeavesNoOutput) {
    std::string data = RandomBytes(1u << 20, 11);
    Bz2Of("src", data);
    ::rename(Path("src.bz2").c_str(), Path("packed.bz2").c_str());
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_EQ(Compress(Path("src"), Path("src.bz2")), kCompressIoError);
        EXPECT_EQ(Decompress(Path("packed.bz2"), Path("packed.bz2")), kCompressIoError);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"src", "packed.bz2"}));
    EXPECT_TRUE(Logged("about compress: I/O or other error, bailing out."));
    EXPECT_TRUE(Logged("about compress,Input file =[" + Path("src") + "], output file = [" + Path("src.bz2") + "]"));
}

namespace {

// A checked decompression names its output only when the CRC-32 of what it wrote
// is the one expected; a copy that fails leaves the older file of that name alone.
TEST_F(FileCompressorTest, CheckedDecompressionNamesOnlyTheFileExpected) {
    const std::string content = TextBytes(300000, 7) + RandomBytes(5000, 8);
    Bz2Of("src", content);
    uint32_t want = 0;
    ASSERT_EQ(Checked("src.bz2", "first", 0, &want), kCompressCrcMismatch);
    EXPECT_FALSE(platform::PathExists(Path("first")));
    ASSERT_NE(want, 0u);

    WriteFile(Path("out"), "older good copy");
    uint32_t got = 0;
    EXPECT_EQ(Checked("src.bz2", "out", want ^ 4u, &got), kCompressCrcMismatch);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ReadFile(Path("out")), "older good copy");
    EXPECT_EQ(Checked("src.bz2", "out", want, &got), kCompressDone);
    EXPECT_TRUE(ReadFile(Path("out")) == content);

    // Data that is no bzip2 at all is passed through, and checked the same way.
    WriteFile(Path("plain"), "not compressed");
    EXPECT_EQ(Checked("plain", "copy", 1u, &got), kCompressCrcMismatch);
    EXPECT_FALSE(platform::PathExists(Path("copy")));
    EXPECT_EQ(Checked("plain", "copy", got, &got), kCompressDone);
    EXPECT_EQ(ReadFile(Path("copy")), "not compressed");
}

// A received file's decompression works on what its caller opened and on a file
// it makes itself: the input's name is not looked at again (a link swapped in
// under it, to another ".bz2", is not read), the output has its time before its
// name, and a link under the output's name is replaced, never followed, so the
// file it leads to keeps its bytes and its time. The input stays open and whole.
TEST_F(FileCompressorTest, DecompressionOfAnOpenFileFollowsNoName) {
    const std::string content = TextBytes(400000, 9);
    Bz2Of("sent", content);
    const std::string secret = "what another account may not read\n";
    Bz2Of("secret", secret);
    ASSERT_EQ(::mkdir(Path("outside").c_str(), 0755), 0);
    const std::string outside = Path("outside/target");
    WriteFile(outside, "the outside file");
    const time_t outsideTime = 1500000000;
    ASSERT_TRUE(platform::SetFileTimes(outside, outsideTime, outsideTime));
    const time_t sent = 1700000000;

    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        const std::string received = Path("received.bz2.kve!");
        const std::string output = Path("received");
        ASSERT_TRUE(platform::CopyFileTo(Path("sent.bz2"), received, false));
        FILE* in = std::fopen(received.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // Both names changed under the open file: its own to a link to another
        // ".bz2", the output's to a link to a file outside.
        ASSERT_EQ(std::rename(received.c_str(), Path("aside").c_str()), 0);
        ASSERT_EQ(::symlink(Path("secret.bz2").c_str(), received.c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), output.c_str()), 0);

        const uint32_t expected = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        uint32_t crc = 0;
        ASSERT_EQ(DecompressOpenFile(in, received.c_str(), output.c_str(), sent, nullptr, checked ? &expected : nullptr,
                                     &crc),
                  kCompressDone);
        if (checked) {
            EXPECT_EQ(crc, expected);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(output.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link under the output's name was not replaced";
        EXPECT_TRUE(ReadFile(output) == content);
        EXPECT_EQ(st.st_mtim.tv_sec, sent);
        EXPECT_EQ(ReadFile(outside), "the outside file");
        EXPECT_EQ(platform::GetFileInfo(outside).mtime, outsideTime);
        // The caller's file: still open, still whole.
        std::rewind(in);
        char head[4] = {};
        EXPECT_EQ(std::fread(head, 1, sizeof head, in), sizeof head);
        EXPECT_EQ(std::string(head, 4), "BZh9");
        std::fclose(in);
        ASSERT_EQ(::unlink(received.c_str()), 0);
        ASSERT_EQ(::unlink(output.c_str()), 0);
        ASSERT_EQ(::unlink(Path("aside").c_str()), 0);
    }
    EXPECT_EQ(DecompressOpenFile(nullptr, "none", Path("none").c_str(), sent, nullptr), kCompressBadPath);
}

}  // namespace
