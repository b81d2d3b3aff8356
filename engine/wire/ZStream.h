#pragma once
// One zlib deflate and one inflate stream per thread, reset between packets.
// compress() and uncompress() build and free a whole stream (some 270 KB of
// deflate state) for every packet; that allocation churn cut the packet rate
// several times over. deflateReset/inflateReset keep the state and give the same
// bytes: a packet is still one complete RFC 1950 stream.
#include <zlib.h>

#include <vector>

class DeflateStream {
public:
    // zalloc/zfree as in z_stream (null: zlib's own); tests pass failing ones.
    explicit DeflateStream(alloc_func zalloc = nullptr, free_func zfree = nullptr, voidpf opaque = nullptr);
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // As compress(): the same bytes (default level) and the same results: Z_OK with
    // *destLen set, Z_BUF_ERROR when dest is too small, Z_MEM_ERROR when the stream
    // cannot be set up (it is tried again on the next call).
    int Compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen);

    // The first headLength bytes deflated (at the fastest level), the rest carried in
    // a stored block: copied, not searched. One zlib stream (adler32 and all) that
    // uncompress() reads as any other. For a packet whose head shrinks and whose
    // other bytes do not: it costs a copy where Compress costs a search. The
    // deflated head of the last few heads is kept, so the blocks of a transfer,
    // whose heads (its task) are the same, deflate theirs once. Z_OK with *destLen
    // set; Z_BUF_ERROR when it does not fit in *destLen bytes.
    int CompressHead(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, uLong headLength);

    // The calling thread's stream, freed when the thread ends.
    static DeflateStream& ForThread();

private:
    // Ready for the next stream: set up on first use, reset after.
    int Begin(z_stream& stream, bool& ready, int level, int windowBits, int memLevel);
    static int Finish(z_stream& stream, uLongf* destLen);

    z_stream m_stream {};
    bool m_ready = false;
    // A head deflated, up to the length fields of the stored block that follows.
    struct DeflatedHead {
        std::vector<Bytef> head;
        std::vector<Bytef> prefix;
    };
    // The deflated form of head, from the kept ones or made now (Z_OK), or null.
    int DeflateHead(const Bytef* head, uLong length, const std::vector<Bytef>*& prefix);

    // CompressHead's own stream, sized for a packet head: resetting a full-sized
    // one clears 64 KB of hash table.
    z_stream m_head {};
    bool m_headReady = false;
    // As many heads as transfers a station sends at once, and some.
    static constexpr size_t kKeptHeads = 8;
    DeflatedHead m_heads[kKeptHeads];
    size_t m_nextHead = 0;
};

class InflateStream {
public:
    explicit InflateStream(alloc_func zalloc = nullptr, free_func zfree = nullptr, voidpf opaque = nullptr);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // As uncompress(): never writes more than *destLen bytes; Z_OK with *destLen set
    // to the bytes produced, Z_BUF_ERROR when the stream holds more than *destLen,
    // Z_DATA_ERROR when it is corrupt or ends early, Z_MEM_ERROR when memory fails.
    int Uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen);

    static InflateStream& ForThread();

private:
    z_stream m_stream {};
    bool m_ready = false;
};
