#include "engine/compress/FileCompressor.h"

#include <bzlib.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Logger.h"
#include "platform/FileSystem.h"
#include "platform/StagedFile.h"

namespace {

constexpr int kCompress = 1;
constexpr int kDecompress = 2;
constexpr int kBlockSize100k = 9;
constexpr int kVerbosity = 0;
constexpr int kWorkFactor = 30;
constexpr int kSmallMode = 0;
constexpr size_t kIoBlock = 5000;
// A library result that has no meaning at that point: reported as an internal
// consistency error.
constexpr int kUnexpectedResult = BZ_SEQUENCE_ERROR;
const std::string kBz2Suffix = ".bz2";

// The state of one call, on the calling thread's stack.
struct CompressContext {
    int operation = kCompress;
    std::string input;
    std::string output;
    platform::StagedFile* outputFile = nullptr;   // while a stream is being written
    bool deleteOutput = false;                    // a failure now drops the output
    uint8_t* stopFlag = nullptr;
    int exitCode = kCompressDone;
    // Decompression with a check: the CRC-32 of every byte written must come out
    // as expected before the output gets its name.
    bool checkCrc = false;
    uint32_t expectedCrc = 0;
    uLong crc = 0;
    // The output's times, given through its descriptor before it has its name.
    bool setTime = false;
    time_t fileTime = 0;

    // The exit code only ever rises: the first serious failure is not masked.
    void Raise(int code) {
        if (code > exitCode) exitCode = code;
    }
    bool Stopping() const { return ReadRunFlag(stopFlag) == kRunFlagStop; }
};

// The input stream: one the call opened is closed on every path out of it; one
// the caller opened is only let go, for the caller to go on with.
class InputFile {
public:
    ~InputFile() { Close(); }
    FILE* f = nullptr;
    bool owned = true;
    bool Close() {
        if (!f) return true;
        bool ok = !owned || std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// True at the end of the stream, without consuming a byte.
bool AtEnd(FILE* f) {
    int c = std::fgetc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

void LogFileNames(const CompressContext& ctx) {
    LOG_MAIN(1, "about compress,Input file =[%s], output file = [%s]", ctx.input.c_str(), ctx.output.c_str());
}

// The output was never given its name, so dropping it leaves nothing behind.
void DropOutput(CompressContext& ctx, bool log) {
    if (!ctx.deleteOutput) return;
    if (log) LOG_MAIN(1, "about compress:Deleting output file [%s], if it exists.", ctx.output.c_str());
    ctx.outputFile->Discard();
    ctx.outputFile = nullptr;
    ctx.deleteOutput = false;
}

void ReportFailure(CompressContext& ctx, int bzError) {
    switch (bzError) {
    case BZ_IO_ERROR:
        LOG_MAIN(3, "about compress: I/O or other error, bailing out.");
        LogFileNames(ctx);
        ctx.Raise(kCompressIoError);
        break;
    case BZ_MEM_ERROR:
        LogFileNames(ctx);
        ctx.Raise(kCompressIoError);
        break;
    case BZ_DATA_ERROR:
        LOG_MAIN(3, "about compress:Data integrity error when uncompressing.");
        LogFileNames(ctx);
        LOG_MAIN(3, "It is possible that the compressed file(s) have become corrupted.");
        ctx.Raise(kCompressDataError);
        break;
    case BZ_UNEXPECTED_EOF:
        LOG_MAIN(3, "about compress:Compressed file ends unexpectedly,perhaps it is corrupted");
        LogFileNames(ctx);
        LOG_MAIN(3, "It is possible that the compressed file(s) have become corrupted.");
        ctx.Raise(kCompressDataError);
        break;
    case BZ_CONFIG_ERROR:
        LOG_MAIN(3, "Not configured correctly for this platform!");
        ctx.Raise(kCompressLibError);
        DropOutput(ctx, false);
        return;
    default:
        LOG_MAIN(3, "about compress:internal consistency error");
        LogFileNames(ctx);
        ctx.Raise(kCompressLibError);
        break;
    }
    DropOutput(ctx, true);
}

void Stop(CompressContext& ctx, InputFile& in) {
    in.Close();
    DropOutput(ctx, false);
    ctx.Raise(kCompressStopped);
    LOG_MAIN(1, ctx.operation == kCompress ? "Compress Thread Receive Exit Command."
                                           : "Decompress Thread Receive Exit Command.");
}

// Writes to the output, counting the bytes into the CRC when it is checked.
bool WriteOut(CompressContext& ctx, platform::StagedFile& out, const void* data, size_t n) {
    if (ctx.checkCrc) ctx.crc = crc32(ctx.crc, static_cast<const Bytef*>(data), static_cast<uInt>(n));
    return std::fwrite(data, 1, n, out.Stream()) == n;
}

// Closes the input, then gives the output its times (when asked for) and its
// name (a checked output only when its CRC-32 is the one expected).
void Finish(CompressContext& ctx, InputFile& in) {
    if (ctx.checkCrc && static_cast<uint32_t>(ctx.crc) != ctx.expectedCrc) {
        in.Close();
        DropOutput(ctx, false);
        ctx.Raise(kCompressCrcMismatch);
        return;
    }
    const bool timed = !ctx.setTime || ctx.outputFile->SetTimes(ctx.fileTime, ctx.fileTime);
    if (!in.Close() || !timed || !ctx.outputFile->Commit()) {
        ReportFailure(ctx, BZ_IO_ERROR);
        return;
    }
    ctx.outputFile = nullptr;
    ctx.deleteOutput = false;
}

// ---- checks before anything is written -------------------------------------------

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool CheckInputKind(CompressContext& ctx, const InputFile& input) {
    FILE* in = input.f;
    const bool compress = ctx.operation == kCompress;
    if (compress && EndsWith(ctx.input, kBz2Suffix)) {
        LOG_MAIN(3, "about compress: Input file [%s] already has [%s] suffix.", ctx.input.c_str(), kBz2Suffix.c_str());
        return false;
    }
    struct stat st {};
    if (::fstat(::fileno(in), &st) != 0) {
        LOG_MAIN(3, "about compress: I/O or other error, bailing out.");
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        LOG_MAIN(3, compress ? "about compress: Input file [%s] is a directory."
                             : "about compress:Input file [%s] is a directory.",
                 ctx.input.c_str());
        return false;
    }
    // A pipe or a device could block the worker for good in a read.
    if (!S_ISREG(st.st_mode)) {
        LOG_MAIN(3, "about compress: Input file [%s] is not a normal file.", ctx.input.c_str());
        return false;
    }
    // Replacing the output would destroy the input. An input the caller opened is
    // read from its descriptor and its output made new: no name is looked up.
    if (input.owned && SameFile(ctx.input, ctx.output)) {
        LOG_MAIN(3, "about compress: Input file [%s] and output file [%s] are the same file.", ctx.input.c_str(),
                 ctx.output.c_str());
        return false;
    }
    return true;
}

// Opens without blocking, so that a pipe named as input does not wait for a writer
// before it is refused; a regular file reads the same either way.
FILE* OpenInput(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return platform::StreamOver(fd, "rb");
}

// The input named by the caller, opened here.
bool OpenInputByName(CompressContext& ctx, InputFile& in) {
    const bool compress = ctx.operation == kCompress;
    if (ctx.input.find_first_of("?*") != std::string::npos) {
        LOG_MAIN(3, "about compress:There are no files matching [%s].", ctx.input.c_str());
        ctx.Raise(kCompressIoError);
        return false;
    }
    in.f = OpenInput(ctx.input);
    if (in.f) return true;
    LOG_MAIN(3, compress ? "about compress: Can't open input file [%s]: [%s]."
                         : "about compress:Can't open input file [%s]:[%s].",
             ctx.input.c_str(), std::strerror(errno));
    ctx.Raise(kCompressIoError);
    return false;
}

// Runs the checks in order and opens both files (the input unless the caller
// opened it). False (the exit code raised and the reason logged) when the call
// must end without writing anything.
bool OpenFiles(CompressContext& ctx, InputFile& in, platform::StagedFile& out) {
    const bool compress = ctx.operation == kCompress;
    if (ctx.input.size() > kCompressMaxPath || ctx.output.size() > kCompressMaxPath) {
        LOG_MAIN(1, "Try using a reasonable file name instead.  Sorry!");
        ctx.Raise(kCompressIoError);
        return false;
    }
    if (!compress && EndsWith(ctx.output, kBz2Suffix)) ctx.output.resize(ctx.output.size() - kBz2Suffix.size());
    if (in.owned && !OpenInputByName(ctx, in)) return false;
    if (!CheckInputKind(ctx, in)) {
        ctx.Raise(kCompressIoError);
        return false;
    }
    // An existing output is replaced. A checked output, and that of an input the
    // caller opened, replaces it only when it is whole (the commit replaces), so
    // a bad copy never costs the good one and the name is never followed.
    if (!ctx.checkCrc && in.owned) ::unlink(ctx.output.c_str());
    if (!out.Open(ctx.output)) {
        LOG_MAIN(3, "about compress: Can't create output file [%s]:[%s]", ctx.output.c_str(), std::strerror(errno));
        in.Close();
        ctx.Raise(kCompressIoError);
        return false;
    }
    return true;
}

// ---- compression ---------------------------------------------------------------------

// Releases a writer after a failure or a stop. The library keeps the handle when
// the stream is in error, so the error is cleared first.
void AbandonWriter(BZFILE* bz, FILE* stream) {
    int ignored = BZ_OK;
    std::clearerr(stream);
    BZ2_bzWriteClose64(&ignored, bz, 1, nullptr, nullptr, nullptr, nullptr);
}

void CompressStream(CompressContext& ctx, InputFile& in, platform::StagedFile& out) {
    ctx.outputFile = &out;
    ctx.deleteOutput = true;
    int err = BZ_OK;
    BZFILE* bz = BZ2_bzWriteOpen(&err, out.Stream(), kBlockSize100k, kVerbosity, kWorkFactor);
    if (err != BZ_OK) {
        ReportFailure(ctx, err);
        return;
    }
    char buffer[kIoBlock];
    while (!ctx.Stopping() && !AtEnd(in.f)) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in.f);
        if (std::ferror(in.f)) err = BZ_IO_ERROR;
        else if (n > 0) BZ2_bzWrite(&err, bz, buffer, static_cast<int>(n));
        if (err != BZ_OK) {
            AbandonWriter(bz, out.Stream());
            ReportFailure(ctx, err);
            return;
        }
    }
    if (!ctx.Stopping()) {
        BZ2_bzWriteClose64(&err, bz, 0, nullptr, nullptr, nullptr, nullptr);
        if (err != BZ_OK) {
            AbandonWriter(bz, out.Stream());
            ReportFailure(ctx, err);
            return;
        }
        bz = nullptr;
    }
    if (ctx.Stopping()) {
        if (bz) AbandonWriter(bz, out.Stream());
        Stop(ctx, in);
        return;
    }
    Finish(ctx, in);
}

// ---- decompression -------------------------------------------------------------------

// The input is no bzip2 data at all: it is passed through unchanged.
void CopyThrough(CompressContext& ctx, InputFile& in, platform::StagedFile& out) {
    if (std::fseek(in.f, 0, SEEK_SET) != 0) {
        ReportFailure(ctx, BZ_IO_ERROR);
        return;
    }
    std::clearerr(in.f);
    ctx.crc = crc32(0L, Z_NULL, 0);   // what a failed first stream wrote is gone
    char buffer[kIoBlock];
    while (!AtEnd(in.f)) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in.f);
        if (std::ferror(in.f) || (n > 0 && !WriteOut(ctx, out, buffer, n))) {
            ReportFailure(ctx, BZ_IO_ERROR);
            return;
        }
    }
    Finish(ctx, in);
}

enum class StreamEnd { kNext, kDone, kStopped, kFailed, kNotBzip2 };

// Decodes one stream, starting with the bytes the previous one read past its end;
// leaves in unused/nUnused the bytes this one read past its own end.
StreamEnd DecompressOneStream(CompressContext& ctx, InputFile& in, platform::StagedFile& out, unsigned char* unused,
                              int& nUnused) {
    int err = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&err, in.f, kVerbosity, kSmallMode, nUnused ? unused : nullptr, nUnused);
    if (!bz || err != BZ_OK) {
        ReportFailure(ctx, err == BZ_OK ? kUnexpectedResult : err);
        return StreamEnd::kFailed;
    }
    char buffer[kIoBlock];
    while (err == BZ_OK && !ctx.Stopping()) {
        int n = BZ2_bzRead(&err, bz, buffer, sizeof buffer);
        if (err == BZ_DATA_ERROR_MAGIC) break;
        if ((err == BZ_OK || err == BZ_STREAM_END) && n > 0 && !WriteOut(ctx, out, buffer, static_cast<size_t>(n)))
            err = BZ_IO_ERROR;
    }
    int ignored = BZ_OK;
    if (ctx.Stopping()) {
        BZ2_bzReadClose(&ignored, bz);
        return StreamEnd::kStopped;
    }
    if (err != BZ_STREAM_END) {
        BZ2_bzReadClose(&ignored, bz);
        if (err == BZ_DATA_ERROR_MAGIC) return StreamEnd::kNotBzip2;
        ReportFailure(ctx, err);
        return StreamEnd::kFailed;
    }
    void* rest = nullptr;
    BZ2_bzReadGetUnused(&err, bz, &rest, &nUnused);
    if (err == BZ_OK && nUnused > 0) std::memmove(unused, rest, static_cast<size_t>(nUnused));
    if (err != BZ_OK) nUnused = 0;
    int closeErr = BZ_OK;
    BZ2_bzReadClose(&closeErr, bz);
    if (err != BZ_OK || closeErr != BZ_OK) {
        ReportFailure(ctx, kUnexpectedResult);
        return StreamEnd::kFailed;
    }
    return nUnused == 0 && AtEnd(in.f) ? StreamEnd::kDone : StreamEnd::kNext;
}

void DecompressStreams(CompressContext& ctx, InputFile& in, platform::StagedFile& out) {
    ctx.outputFile = &out;
    ctx.deleteOutput = true;
    unsigned char unused[BZ_MAX_UNUSED];
    int nUnused = 0;
    for (int streams = 0;; ++streams) {
        if (ctx.Stopping()) return Stop(ctx, in);
        switch (DecompressOneStream(ctx, in, out, unused, nUnused)) {
        case StreamEnd::kNext:
            continue;
        case StreamEnd::kDone:
            return Finish(ctx, in);
        case StreamEnd::kStopped:
            return Stop(ctx, in);
        case StreamEnd::kFailed:
            return;
        case StreamEnd::kNotBzip2:
            if (streams == 0) return CopyThrough(ctx, in, out);
            // What follows complete streams is not one: it is no part of the data.
            LOG_MAIN(3, "about compress:Trailing garbage after EOF ignored, input file [%s].", ctx.input.c_str());
            return Finish(ctx, in);
        }
    }
}

// What one call is asked to do.
struct Request {
    int operation = kCompress;
    const char* input = nullptr;   // the input's name: what is read, unless stream is given
    FILE* stream = nullptr;        // the input as the caller opened it: read from its start, left open
    const char* output = nullptr;
    uint8_t* stopFlag = nullptr;
    const uint32_t* expectedCrc = nullptr;   // a checked decompression
    const time_t* fileTime = nullptr;        // the output's times, set before its name
    uint32_t* crc = nullptr;                 // receives the CRC-32 of a checked decompression
};

int Run(const Request& request) {
    const char* input = request.input;
    const char* output = request.output;
    const int operation = request.operation;
    if (!input || !output || std::strlen(input) > kCompressMaxPathArg || std::strlen(output) > kCompressMaxPathArg) {
        LOG_MAIN(3,
                 operation == kCompress ? "压缩文件名不合法，压缩失败in[%s]out[%s]"
                                        : "解压缩文件名不合法，解压失败in[%s]out[%s]",
                 input ? input : "(null)", output ? output : "(null)");
        return kCompressBadPath;
    }
    CompressContext ctx;
    ctx.operation = operation;
    ctx.input = input;
    ctx.output = output;
    ctx.stopFlag = request.stopFlag;
    ctx.checkCrc = request.expectedCrc != nullptr;
    ctx.expectedCrc = request.expectedCrc ? *request.expectedCrc : 0;
    ctx.crc = crc32(0L, Z_NULL, 0);
    ctx.setTime = request.fileTime != nullptr;
    ctx.fileTime = request.fileTime ? *request.fileTime : 0;
    InputFile in;
    if (request.stream) {
        in.f = request.stream;
        in.owned = false;
        if (std::fseek(in.f, 0, SEEK_SET) != 0) {
            LOG_MAIN(3, "about compress:Can't open input file [%s]:[%s].", input, std::strerror(errno));
            return kCompressIoError;
        }
    }
    platform::StagedFile out;
    if (!OpenFiles(ctx, in, out)) return ctx.exitCode;
    if (operation == kCompress) CompressStream(ctx, in, out);
    else DecompressStreams(ctx, in, out);
    if (request.crc) *request.crc = static_cast<uint32_t>(ctx.crc);
    return ctx.exitCode;
}

}  // namespace

int CompressFile(const char* input, const char* output, uint8_t* stopFlag) {
    return Run({.operation = kCompress, .input = input, .output = output, .stopFlag = stopFlag});
}

int DecompressFile(const char* input, const char* output, uint8_t* stopFlag) {
    return Run({.operation = kDecompress, .input = input, .output = output, .stopFlag = stopFlag});
}

int DecompressOpenFile(std::FILE* input, const char* inputName, const char* output, time_t fileTime,
                       uint8_t* stopFlag, const uint32_t* expectedCrc, uint32_t* crc) {
    if (!input) {
        LOG_MAIN(3, "解压缩文件名不合法，解压失败in[%s]out[%s]", inputName ? inputName : "(null)",
                 output ? output : "(null)");
        return kCompressBadPath;
    }
    return Run({.operation = kDecompress,
                .input = inputName,
                .stream = input,
                .output = output,
                .stopFlag = stopFlag,
                .expectedCrc = expectedCrc,
                .fileTime = &fileTime,
                .crc = crc});
}

bool IsBz2FileName(const char* path) {
    if (!path) return false;
    size_t len = std::strlen(path);
    return len >= 4 && std::memcmp(path + len - 4, ".bz2", 4) == 0;
}
