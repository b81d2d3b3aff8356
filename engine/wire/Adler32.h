#pragma once
// Adler-32 as zlib computes it (start value 1), for the checksum every packet
// carries. Every block of a transfer is summed on both sides, so the sums run
// sixteen bytes or more at a time where the processor has AVX2, and through
// zlib elsewhere; the results are the same.
#include <cstddef>
#include <cstdint>

uint32_t Adler32Update(uint32_t adler, const uint8_t* data, size_t length);
inline uint32_t Adler32Of(const uint8_t* data, size_t length) { return Adler32Update(1, data, length); }
