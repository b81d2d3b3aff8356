#include "engine/wire/ZStream.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/wire/Adler32.h"

namespace {

// The head stream's size: a 1 KB window reaches across a whole packet head, and
// room for 511 symbols keeps the head in one block. Its fastest level costs a
// fifth less than the default and a data packet's head, mostly zeros, comes out
// a few bytes longer at most.
constexpr int kHeadWindowBits = 10;
constexpr int kHeadMemLevel = 3;
constexpr int kHeadLevel = Z_BEST_SPEED;

// The RFC 1950 header of such a stream: method 8, its window, the fastest level,
// and the check bits that make the pair a multiple of 31.
constexpr unsigned kZlibHeaderBase = ((0x08u | (kHeadWindowBits - 8u) << 4) << 8) | (0u << 6);
constexpr unsigned kZlibHeader = kZlibHeaderBase + 31 - kZlibHeaderBase % 31;
constexpr uLong kZlibWrapBytes = 2 + 4;   // that header and the adler32 trailer

}  // namespace

DeflateStream::DeflateStream(alloc_func zalloc, free_func zfree, voidpf opaque) {
    for (z_stream* s : {&m_stream, &m_head}) {
        s->zalloc = zalloc;
        s->zfree = zfree;
        s->opaque = opaque;
    }
}

DeflateStream::~DeflateStream() {
    if (m_ready) deflateEnd(&m_stream);
    if (m_headReady) deflateEnd(&m_head);
}

int DeflateStream::Begin(z_stream& stream, bool& ready, int level, int windowBits, int memLevel) {
    if (ready) return deflateReset(&stream);
    // Z_MEM_ERROR, as compress() gives, when it cannot be set up.
    int rc = deflateInit2(&stream, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY);
    ready = rc == Z_OK;
    return rc;
}

int DeflateStream::Finish(z_stream& stream, uLongf* destLen) {
    int rc = deflate(&stream, Z_FINISH);
    *destLen = stream.total_out;
    if (rc == Z_STREAM_END) return Z_OK;
    return rc == Z_OK ? Z_BUF_ERROR : rc;   // Z_OK here means the output filled up
}

int DeflateStream::Compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    // compress()'s own settings, so the same bytes.
    int rc = Begin(m_stream, m_ready, Z_DEFAULT_COMPRESSION, MAX_WBITS, 8);
    if (rc != Z_OK) return rc;
    m_stream.next_in = const_cast<Bytef*>(source);
    m_stream.avail_in = static_cast<uInt>(sourceLen);
    m_stream.next_out = dest;
    m_stream.avail_out = static_cast<uInt>(*destLen);
    // All input at once with Z_FINISH: what compress() does for inputs this small.
    return Finish(m_stream, destLen);
}

int DeflateStream::DeflateHead(const Bytef* head, uLong length, const std::vector<Bytef>*& prefix) {
    for (const DeflatedHead& kept : m_heads)
        if (kept.head.size() == length && !kept.prefix.empty() && memcmp(kept.head.data(), head, length) == 0) {
            prefix = &kept.prefix;
            return Z_OK;
        }
    int rc = Begin(m_head, m_headReady, kHeadLevel, -kHeadWindowBits, kHeadMemLevel);
    if (rc != Z_OK) return rc;
    // The previous head ended storing: back to deflating.
    rc = deflateParams(&m_head, kHeadLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return rc;
    std::vector<Bytef> out(length + length / 8 + 64);
    m_head.next_out = out.data();
    m_head.avail_out = static_cast<uInt>(out.size());
    m_head.next_in = const_cast<Bytef*>(head);
    m_head.avail_in = static_cast<uInt>(length);
    rc = deflate(&m_head, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR) return rc;
    // Changing the level ends the head's block; finishing with nothing more to store
    // closes the stream with an empty final stored block: its header, then the
    // lengths 0 and 0xFFFF, which each packet replaces with its own.
    rc = deflateParams(&m_head, Z_NO_COMPRESSION, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return rc;
    rc = deflate(&m_head, Z_FINISH);
    if (rc != Z_STREAM_END) return rc == Z_OK ? Z_BUF_ERROR : rc;
    const size_t n = m_head.total_out;
    static const Bytef kEmptyStored[] = {0x00, 0x00, 0xFF, 0xFF};
    if (n < sizeof kEmptyStored || memcmp(&out[n - sizeof kEmptyStored], kEmptyStored, sizeof kEmptyStored) != 0)
        return Z_STREAM_ERROR;
    DeflatedHead& kept = m_heads[m_nextHead];
    m_nextHead = (m_nextHead + 1) % kKeptHeads;
    kept.head.assign(head, head + length);
    kept.prefix.assign(out.begin(), out.begin() + static_cast<long>(n - sizeof kEmptyStored));
    prefix = &kept.prefix;
    return Z_OK;
}

int DeflateStream::CompressHead(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                                uLong headLength) {
    headLength = headLength < sourceLen ? headLength : sourceLen;
    const uLong stored = sourceLen - headLength;
    if (stored > 0xFFFF) return Z_STREAM_ERROR;   // more than one stored block holds
    const std::vector<Bytef>* prefix = nullptr;
    int rc = DeflateHead(source, headLength, prefix);
    if (rc != Z_OK) return rc;
    // A raw stream inside a wrapping of our own: zlib's adler32 runs a byte at a
    // time, Adler32Of many, and the bytes are the same.
    const uLong total = kZlibWrapBytes + prefix->size() + 4 + stored;
    if (total > *destLen) return Z_BUF_ERROR;
    Bytef* p = dest;
    *p++ = static_cast<Bytef>(kZlibHeader >> 8);
    *p++ = static_cast<Bytef>(kZlibHeader & 0xFF);
    memcpy(p, prefix->data(), prefix->size());
    p += prefix->size();
    // The stored block's length and its complement, little-endian.
    for (const uLong field : {stored, ~stored & 0xFFFF}) {
        *p++ = static_cast<Bytef>(field & 0xFF);
        *p++ = static_cast<Bytef>(field >> 8);
    }
    memcpy(p, source + headLength, stored);
    p += stored;
    const uint32_t adler = Adler32Of(source, sourceLen);
    for (int i = 0; i < 4; ++i) *p++ = static_cast<Bytef>(adler >> (24 - 8 * i));   // big-endian
    *destLen = total;
    return Z_OK;
}

DeflateStream& DeflateStream::ForThread() {
    thread_local DeflateStream stream;
    return stream;
}

InflateStream::InflateStream(alloc_func zalloc, free_func zfree, voidpf opaque) {
    m_stream.zalloc = zalloc;
    m_stream.zfree = zfree;
    m_stream.opaque = opaque;
}

InflateStream::~InflateStream() {
    if (m_ready) inflateEnd(&m_stream);
}

int InflateStream::Uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    if (!m_ready) {
        m_stream.next_in = nullptr;
        m_stream.avail_in = 0;
        int rc = inflateInit(&m_stream);
        if (rc != Z_OK) return rc;
        m_ready = true;
    } else {
        inflateReset(&m_stream);
    }
    // As uncompress(): with no room at all, a one-byte scratch tells an empty stream
    // from one that has data.
    Bytef scratch[1];
    const bool noRoom = *destLen == 0;
    m_stream.next_in = const_cast<Bytef*>(source);
    m_stream.avail_in = static_cast<uInt>(sourceLen);
    m_stream.next_out = noRoom ? scratch : dest;
    m_stream.avail_out = noRoom ? 1 : static_cast<uInt>(*destLen);

    int rc;
    do {
        rc = inflate(&m_stream, Z_NO_FLUSH);
    } while (rc == Z_OK);

    if (!noRoom) *destLen = m_stream.total_out;
    if (rc == Z_STREAM_END) return noRoom && m_stream.total_out ? Z_BUF_ERROR : Z_OK;
    if (rc == Z_NEED_DICT) return Z_DATA_ERROR;
    // No progress: with room left the input ended early, else the output is full.
    if (rc == Z_BUF_ERROR && m_stream.avail_out != 0) return Z_DATA_ERROR;
    return rc;
}

InflateStream& InflateStream::ForThread() {
    thread_local InflateStream stream;
    return stream;
}
