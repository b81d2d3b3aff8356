#pragma once
// The MD5 message digest (RFC 1321) that keys the task records: small, with no
// state beyond one digest in progress.
#include <cstddef>
#include <cstdint>
#include <string>

class CMd5 {
public:
    CMd5();
    virtual ~CMd5() = default;

    void Update(const void* data, size_t count);
    // Pads, appends the length and writes the 16-byte digest (A, B, C, D, each
    // little-endian). The object then starts a new digest.
    bool Final(uint8_t digest[16]);

private:
    void Init();
    void Transform(const uint8_t block[64]);

    uint8_t m_buffer[64];   // input that does not yet fill a block
    uint32_t m_count[2];    // message length in bits, low word first
    uint32_t m_state[4];    // chaining words A, B, C, D
};

// One-shot digest of a buffer.
bool Md5Buffer(const void* data, size_t count, uint8_t digest[16]);
// Each byte as two lowercase hex digits; a count below 1 gives "".
std::string Md5Hex(const uint8_t* bytes, int count);
