#include "hub/HubWire.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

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

// compress() with one stream per thread, and inflate likewise, reset between
// packets: the same bytes, without allocating and clearing a stream's tables for
// every packet (which held a relaying hub to a few megabytes a second).
struct Deflater {
    z_stream z {};
    bool ok = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Deflater() { deflateEnd(&z); }
};
// Raw deflate data: the zlib stream's header and adler32 are the caller's to check.
struct RawInflater {
    z_stream z {};
    bool ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    ~RawInflater() { inflateEnd(&z); }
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

// Where a zlib stream's parts lie: its deflate data ends at end (its adler32
// follows), and its final block gave the last lastBlock bytes of what it holds.
struct ZlibParts {
    size_t end = 0;
    size_t lastBlock = 0;
};

// A zlib stream (RFC 1950) of in's bytes inflated into out, which it must fill
// exactly; its adler32 is left to the caller. Block by block, to learn where the
// final block's bytes begin.
bool InflateStream(const uint8_t* in, size_t length, Bytes& out, ZlibParts& parts) {
    // Method 8 with a window zlib takes, no preset dictionary, and the check bits.
    if (length < 2 || (in[0] & 0x0F) != 8 || (in[0] >> 4) > 7 || (in[1] & 0x20) || (in[0] * 256 + in[1]) % 31 != 0)
        return false;
    thread_local RawInflater f;
    if (!f.ok || inflateReset(&f.z) != Z_OK) return false;
    const size_t size = out.size();
    out.resize(size + 1);   // room for one byte too many, which fails the stream
    f.z.next_in = const_cast<Bytef*>(in + 2);
    f.z.avail_in = static_cast<uInt>(length - 2);
    f.z.next_out = out.data();
    f.z.avail_out = static_cast<uInt>(out.size());
    size_t lastStart = 0;
    int r;
    // Each call ends a block or fails; at the end of one that is not the final
    // block, the final one has not begun yet.
    while ((r = inflate(&f.z, Z_BLOCK)) == Z_OK)
        if ((f.z.data_type & 128) && !(f.z.data_type & 64)) lastStart = f.z.total_out;
    out.resize(size);
    if (r != Z_STREAM_END || f.z.total_out != size) return false;
    parts.end = 2 + f.z.total_in;
    parts.lastBlock = size - lastStart;
    return parts.end + 4 <= length;
}

// The adler32 of a packet's body and of the stream it holds, each over its own
// bytes, with the bytes both hold summed once: a final stored block (a data block's
// file bytes behind its deflated head) stands as it is in the body and at the end
// of the payload. Summing them once is what lets the hub keep up with a station.
void TwoSums(const uint8_t* body, size_t bodyLength, const Bytes& payload, const ZlibParts& parts, uint32_t& bodySum,
             uint32_t& payloadSum) {
    const size_t n = parts.lastBlock, plain = payload.size();
    const uint8_t* shared = body + parts.end - n;
    if (n == 0 || n > parts.end || memcmp(shared, payload.data() + plain - n, n) != 0) {
        bodySum = AdlerOf(body, bodyLength);
        payloadSum = AdlerOf(payload.data(), plain);
        return;
    }
    const uLong sum = AdlerOf(shared, n);
    const size_t after = bodyLength - parts.end;
    bodySum = static_cast<uint32_t>(adler32_combine(adler32_combine(AdlerOf(body, parts.end - n), sum, static_cast<z_off_t>(n)),
                                                    AdlerOf(body + parts.end, after), static_cast<z_off_t>(after)));
    payloadSum = static_cast<uint32_t>(adler32_combine(AdlerOf(payload.data(), plain - n), sum, static_cast<z_off_t>(n)));
}

uint32_t GetBig32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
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

HubPacket OpenPacket(const uint8_t* data, size_t length) { return OpenPacket(Bytes(data, data + length)); }

namespace {

// A compressed payload: the adler32 of the body is checked before what it holds,
// as when each was summed apart.
void OpenCompressed(HubPacket& p, const uint8_t* body, size_t bodyLength) {
    const bool checked = p.header.flags & kFlagAdler;
    p.payload.resize(p.header.plainLength);
    ZlibParts parts;
    if (p.header.compressedLength > bodyLength || !InflateStream(body, p.header.compressedLength, p.payload, parts)) {
        p.error = checked && AdlerOf(body, bodyLength) != p.header.adler ? "adler32 mismatch"
                                                                          : "payload does not inflate to its length";
        p.payload.clear();
        return;
    }
    uint32_t bodySum = 0, payloadSum = 0;
    if (checked) TwoSums(body, bodyLength, p.payload, parts, bodySum, payloadSum);
    else payloadSum = AdlerOf(p.payload.data(), p.payload.size());
    if (checked && bodySum != p.header.adler) p.error = "adler32 mismatch";
    else if (payloadSum != GetBig32(body + parts.end)) p.error = "payload does not inflate to its length";
    else p.ok = true;
    if (!p.ok) p.payload.clear();
}

}  // namespace

HubPacket OpenPacket(Bytes raw) {
    HubPacket p;
    p.raw = std::move(raw);
    const size_t length = p.raw.size();
    if (length < kHeaderBytes) {
        p.error = "shorter than a header";
        return p;
    }
    p.header = GetHeader(p.raw.data());
    const uint8_t* body = p.raw.data() + kHeaderBytes;
    const size_t bodyLength = length - kHeaderBytes;
    if (p.header.sentLength != bodyLength) {
        p.error = "sent length differs from the bytes";
        return p;
    }
    if (p.header.flags & kFlagZlib) {
        OpenCompressed(p, body, bodyLength);
        return p;
    }
    if ((p.header.flags & kFlagAdler) && AdlerOf(body, bodyLength) != p.header.adler) {
        p.error = "adler32 mismatch";
        return p;
    }
    if (p.header.plainLength > bodyLength) {
        p.error = "plain length beyond the payload";
        return p;
    }
    p.payload.assign(body, body + p.header.plainLength);
    p.ok = true;
    return p;
}

// A packet begun in an earlier read is completed in the buffer, header first;
// the packets that lie whole in this read are copied straight out of it, and only
// one it leaves unfinished waits in the buffer.
std::vector<Bytes> StreamCutter::Feed(const uint8_t* data, size_t n) {
    std::vector<Bytes> packets;
    const auto wanted = [](const Bytes& b) { return b.size() < kHeaderBytes ? kHeaderBytes : kHeaderBytes + Get16(b.data() + 2); };
    while (!m_buffer.empty() && n > 0) {
        const size_t take = std::min(wanted(m_buffer) - m_buffer.size(), n);
        m_buffer.insert(m_buffer.end(), data, data + take);
        data += take;
        n -= take;
        if (m_buffer.size() == wanted(m_buffer)) packets.push_back(std::exchange(m_buffer, {}));
    }
    while (n >= kHeaderBytes && n >= kHeaderBytes + Get16(data + 2)) {
        const size_t total = kHeaderBytes + Get16(data + 2);
        packets.emplace_back(data, data + total);
        data += total;
        n -= total;
    }
    m_buffer.insert(m_buffer.end(), data, data + n);
    return packets;
}

}  // namespace testhub
