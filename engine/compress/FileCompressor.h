#pragma once
// Whole-file bzip2 compression and decompression, one file into another. Every
// call keeps its state in a context of its own, so the compression workers run
// several at once; progress and failures go to the system log.
//
// The output is written out of sight and appears under its name only when it is
// complete: a failure, a stop request or a crash never leaves part of a file under
// the output name.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Exit codes of CompressFile and DecompressFile.
constexpr int kCompressBadPath = -1;    // a path is null or too long; nothing touched
constexpr int kCompressDone = 0;
constexpr int kCompressIoError = 1;     // unusable input, no output, I/O, memory
constexpr int kCompressDataError = 2;   // damaged or truncated compressed data
constexpr int kCompressLibError = 3;    // library misconfigured or unexpected result
constexpr int kCompressCrcMismatch = 4; // checked decompression: the data are not the file sent
constexpr int kCompressStopped = 255;   // the stop flag was set during the work

constexpr size_t kCompressMaxPathArg = 1034;   // longer paths are refused with -1
constexpr size_t kCompressMaxPath = 1024;      // longer paths fail with 1

// The run flag that a job's owner writes from another thread: 1 run, 2 stop. It is
// a plain byte inside a job record that is copied by value, so it is read and
// written through atomic_ref, one byte at a time.
constexpr uint8_t kRunFlagRun = 1;
constexpr uint8_t kRunFlagStop = 2;
inline uint8_t ReadRunFlag(uint8_t* flag) {
    return flag ? std::atomic_ref<uint8_t>(*flag).load(std::memory_order_relaxed) : kRunFlagRun;
}
inline void WriteRunFlag(uint8_t* flag, uint8_t value) {
    std::atomic_ref<uint8_t>(*flag).store(value, std::memory_order_relaxed);
}

// Compresses input into output (the caller passes input + ".bz2") with 900 kB
// blocks and work factor 30. An input already named ".bz2" is refused.
int CompressFile(const char* input, const char* output, uint8_t* stopFlag);

// Decompresses every bzip2 stream of input in turn into output, less a trailing
// ".bz2" in the output path. Data after the last complete stream that is no
// stream is left out (logged); an input that is no bzip2 data at all is copied
// unchanged.
int DecompressFile(const char* input, const char* output, uint8_t* stopFlag);

// As DecompressFile, for a received file: read from input, a stream the caller
// opened (from its start; it is left open, and inputName only names it in the
// log), so nothing its name may lead to by now is read. The output is made new,
// out of reach of any name, and takes fileTime as its access and modification
// time through its descriptor; only then is it given its name, replacing what has
// that name (a link there is replaced, never followed). With expectedCrc it gets
// the name only when the CRC-32 of the decompressed bytes equals *expectedCrc,
// otherwise nothing is written and the result is kCompressCrcMismatch; crc (when
// not null) receives the CRC-32 computed for that check.
int DecompressOpenFile(std::FILE* input, const char* inputName, const char* output, time_t fileTime,
                       uint8_t* stopFlag, const uint32_t* expectedCrc = nullptr, uint32_t* crc = nullptr);

// True when the path ends in ".bz2" (exactly, case-sensitive); false for a null
// path or one shorter than four characters.
bool IsBz2FileName(const char* path);
