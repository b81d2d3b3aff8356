#include "engine/wire/ZStream.h"

#include <cstdint>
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

int DeflateStream::CompressHead(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                                uLong headLength) {
    if (*destLen < kZlibWrapBytes) return Z_BUF_ERROR;
    // A raw stream inside a wrapping of our own: zlib's own adler32 runs a byte at
    // a time, Adler32Of many, and the bytes are the same.
    int rc = Begin(m_head, m_headReady, kHeadLevel, -kHeadWindowBits, kHeadMemLevel);
    if (rc != Z_OK) return rc;
    headLength = headLength < sourceLen ? headLength : sourceLen;
    m_head.next_out = dest + 2;
    m_head.avail_out = static_cast<uInt>(*destLen - kZlibWrapBytes);
    // The reset keeps the level: the previous stream ended storing.
    rc = deflateParams(&m_head, kHeadLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return rc;
    m_head.next_in = const_cast<Bytef*>(source);
    m_head.avail_in = static_cast<uInt>(headLength);
    rc = deflate(&m_head, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR) return rc;
    // Changing the level ends the head's block; what follows is stored.
    rc = deflateParams(&m_head, Z_NO_COMPRESSION, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return rc;
    m_head.next_in = const_cast<Bytef*>(source + headLength);
    m_head.avail_in = static_cast<uInt>(sourceLen - headLength);
    uLongf raw = 0;
    rc = Finish(m_head, &raw);
    if (rc != Z_OK) return rc;
    dest[0] = static_cast<Bytef>(kZlibHeader >> 8);
    dest[1] = static_cast<Bytef>(kZlibHeader & 0xFF);
    const uint32_t adler = Adler32Of(source, sourceLen);
    for (int i = 0; i < 4; ++i) dest[2 + raw + i] = static_cast<Bytef>(adler >> (24 - 8 * i));   // big-endian
    *destLen = raw + kZlibWrapBytes;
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
