#include "hub/HubWire.h"

#include <zlib.h>

namespace testhub {

namespace {
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint32_t AdlerOf(const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(adler32(1L, n ? p : Z_NULL, static_cast<uInt>(n)));
}

// compress() and uncompress() with one stream per thread, reset between packets:
// the same bytes, without allocating and clearing a stream's tables for every
// packet (which held a relaying hub to a few megabytes a second).
struct Deflater {
    z_stream z {};
    bool ok = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Deflater() { deflateEnd(&z); }
};
struct Inflater {
    z_stream z {};
    bool ok = inflateInit(&z) == Z_OK;
    ~Inflater() { inflateEnd(&z); }
};

int Compress(uint8_t* out, uLongf* outLength, const uint8_t* in, uLong inLength) {
    thread_local Deflater d;
    if (!d.ok || deflateReset(&d.z) != Z_OK) return Z_STREAM_ERROR;
    d.z.next_in = const_cast<Bytef*>(in);
    d.z.avail_in = static_cast<uInt>(inLength);
    d.z.next_out = out;
    d.z.avail_out = static_cast<uInt>(*outLength);
    const int r = deflate(&d.z, Z_FINISH);
    *outLength = d.z.total_out;
    return r == Z_STREAM_END ? Z_OK : (r == Z_OK ? Z_BUF_ERROR : r);
}

int Uncompress(uint8_t* out, uLongf* outLength, const uint8_t* in, uLong inLength) {
    thread_local Inflater f;
    if (!f.ok || inflateReset(&f.z) != Z_OK) return Z_STREAM_ERROR;
    f.z.next_in = const_cast<Bytef*>(in);
    f.z.avail_in = static_cast<uInt>(inLength);
    f.z.next_out = out;
    f.z.avail_out = static_cast<uInt>(*outLength);
    const int r = inflate(&f.z, Z_FINISH);
    *outLength = f.z.total_out;
    return r == Z_STREAM_END ? Z_OK : (r == Z_OK || r == Z_BUF_ERROR ? Z_DATA_ERROR : r);
}
}  // namespace

void PutHeader(uint8_t* out, const WireHeader& h) {
    out[0] = h.type;
    out[1] = h.flags;
    Put16(out + 2, h.sentLength);
    Put16(out + 4, h.compressedLength);
    Put16(out + 6, h.plainLength);
    Put32(out + 8, h.adler);
}

WireHeader GetHeader(const uint8_t* in) {
    WireHeader h;
    h.type = in[0];
    h.flags = in[1];
    h.sentLength = Get16(in + 2);
    h.compressedLength = Get16(in + 4);
    h.plainLength = Get16(in + 6);
    h.adler = Get32(in + 8);
    return h;
}

Bytes BuildPacket(uint8_t type, uint8_t flags, const Bytes& payload) {
    WireHeader h;
    h.type = type;
    h.flags = flags;
    h.plainLength = static_cast<uint16_t>(payload.size());
    // The body is built in place behind the header: a relayed file's blocks are
    // copied once here, not once more for the packet.
    Bytes packet(kHeaderBytes + compressBound(static_cast<uLong>(payload.size())));
    uint8_t* body = packet.data() + kHeaderBytes;
    uLongf bodyLength = packet.size() - kHeaderBytes;
    if (!(flags & kFlagZlib) || Compress(body, &bodyLength, payload.data(), static_cast<uLong>(payload.size())) != Z_OK ||
        bodyLength >= payload.size()) {
        h.flags &= static_cast<uint8_t>(~kFlagZlib);
        bodyLength = payload.size();
        std::copy(payload.begin(), payload.end(), body);
    }
    packet.resize(kHeaderBytes + bodyLength);
    h.sentLength = h.compressedLength = static_cast<uint16_t>(bodyLength);
    h.adler = AdlerOf(body, bodyLength);
    PutHeader(packet.data(), h);
    return packet;
}

HubPacket OpenPacket(const uint8_t* data, size_t length) {
    HubPacket p;
    p.raw.assign(data, data + length);
    if (length < kHeaderBytes) {
        p.error = "shorter than a header";
        return p;
    }
    p.header = GetHeader(data);
    const uint8_t* body = data + kHeaderBytes;
    const size_t bodyLength = length - kHeaderBytes;
    if (p.header.sentLength != bodyLength) {
        p.error = "sent length differs from the bytes";
        return p;
    }
    if ((p.header.flags & kFlagAdler) && AdlerOf(body, bodyLength) != p.header.adler) {
        p.error = "adler32 mismatch";
        return p;
    }
    if (p.header.flags & kFlagZlib) {
        uLongf plain = p.header.plainLength;
        p.payload.resize(plain ? plain : 1);
        if (p.header.compressedLength > bodyLength ||
            Uncompress(p.payload.data(), &plain, body, p.header.compressedLength) != Z_OK ||
            plain != p.header.plainLength) {
            p.payload.clear();
            p.error = "payload does not inflate to its length";
            return p;
        }
        p.payload.resize(plain);
    } else {
        if (p.header.plainLength > bodyLength) {
            p.error = "plain length beyond the payload";
            return p;
        }
        p.payload.assign(body, body + p.header.plainLength);
    }
    p.ok = true;
    return p;
}

std::vector<Bytes> StreamCutter::Feed(const uint8_t* data, size_t n) {
    m_buffer.insert(m_buffer.end(), data, data + n);
    std::vector<Bytes> packets;
    size_t pos = 0;
    while (m_buffer.size() - pos >= kHeaderBytes) {
        const size_t total = kHeaderBytes + Get16(m_buffer.data() + pos + 2);
        if (m_buffer.size() - pos < total) break;
        packets.emplace_back(m_buffer.begin() + static_cast<long>(pos), m_buffer.begin() + static_cast<long>(pos + total));
        pos += total;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(pos));
    return packets;
}

}  // namespace testhub
