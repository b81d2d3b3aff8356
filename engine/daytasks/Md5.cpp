/*
 * Computes MD5 as a streaming object. Update fills a 64-byte buffer and runs Transform on each
 * full block. Final appends the padding and the 64-bit bit length, writes the digest, and resets
 * through Init, so the same CMd5 can hash again after Final. Md5Buffer hashes one buffer with a
 * fresh object, and Md5Hex turns any bytes into lowercase hex.
 */
#include "engine/daytasks/Md5.h"

#include <cstring>

namespace {

// Valid for n in 1..31 only; every kShift entry lies in that range.
constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Byte-by-byte loads keep the word order little-endian whatever the host's order.
uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Per-step shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMd5::CMd5() { Init(); }

void CMd5::Init() {
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

void CMd5::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each round of sixteen steps has its own function and word order; e.g. i = 17 gives g =
        // 86 % 16 = 6, i = 33 gives 104 % 16 = 8, and i = 49 gives 343 % 16 = 7.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The four registers rotate; only b takes the newly mixed value.
        uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    // The block's result is added to the running state rather than replacing it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMd5::Update(const void* data, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // The bytes already buffered come from the bit count; e.g. after 70 bytes the count is 560,
    // 560 >> 3 = 70, and 70 & 63 = 6.
    size_t used = (m_count[0] >> 3) & 63;
    // The length in bits is kept modulo 2^64, as the padding records it.
    uint64_t bits = (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<uint64_t>(count) << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    // Example: used 6 and count 100 gives room 58; those 58 bytes complete the block, 58 + 64 >
    // 100 stops the loop, and the last 42 bytes wait at offset 0.
    size_t room = 64 - used;
    size_t i = 0;
    if (count >= room) {
        std::memcpy(m_buffer + used, in, room);
        Transform(m_buffer);
        for (i = room; i + 64 <= count; i += 64) Transform(in + i);
        used = 0;
    }
    if (count > i) std::memcpy(m_buffer + used, in + i, count - i);
}

bool CMd5::Final(uint8_t digest[16]) {
    uint8_t length[8];
    // The length is captured before padding, because the padding's own Update calls raise the
    // count.
    StoreLe32(length, m_count[0]);
    StoreLe32(length + 4, m_count[1]);
    size_t used = (m_count[0] >> 3) & 63;
    // Pads so that 8 bytes remain for the length: used 60 takes 60 bytes to reach 120, and used 56
    // takes a full 64, so at least the 0x80 byte is always written and kPadding never overruns.
    size_t padLen = (used < 56) ? 56 - used : 120 - used;
    static const uint8_t kPadding[64] = {0x80};
    Update(kPadding, padLen);
    Update(length, 8);
    for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, m_state[i]);
    // Init clears the buffer and state, so nothing of this message stays in the object.
    Init();
    return true;
}

bool Md5Buffer(const void* data, size_t count, uint8_t digest[16]) {
    CMd5 md5;
    md5.Update(data, count);
    return md5.Final(digest);
}

std::string Md5Hex(const uint8_t* bytes, int count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Counts below 1 give an empty string; otherwise each byte becomes two digits, high nibble
    // first.
    if (count < 1) return out;
    out.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}
