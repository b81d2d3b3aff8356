#include "engine/wire/ZStream.h"

DeflateStream::DeflateStream(alloc_func zalloc, free_func zfree, voidpf opaque) {
    m_stream.zalloc = zalloc;
    m_stream.zfree = zfree;
    m_stream.opaque = opaque;
}

DeflateStream::~DeflateStream() {
    if (m_ready) deflateEnd(&m_stream);
}

int DeflateStream::Compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    if (!m_ready) {
        int rc = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION);
        if (rc != Z_OK) return rc;   // Z_MEM_ERROR, as compress() gives
        m_ready = true;
    } else {
        deflateReset(&m_stream);
    }
    m_stream.next_in = const_cast<Bytef*>(source);
    m_stream.avail_in = static_cast<uInt>(sourceLen);
    m_stream.next_out = dest;
    m_stream.avail_out = static_cast<uInt>(*destLen);
    // All input at once with Z_FINISH: what compress() does for inputs this small.
    int rc = deflate(&m_stream, Z_FINISH);
    *destLen = m_stream.total_out;
    if (rc == Z_STREAM_END) return Z_OK;
    return rc == Z_OK ? Z_BUF_ERROR : rc;   // Z_OK here means the output filled up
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
