#include "engine/wire/Adler32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define MIRVO_ADLER32_AVX2 1
#endif

namespace {

uint32_t ByZlib(uint32_t adler, const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(adler32_z(adler, data, length));
}

#ifdef MIRVO_ADLER32_AVX2
constexpr uint64_t kBase = 65521;
// Bytes summed between two reductions: every 32-bit lane stays far below its
// limit for a block this long (zlib's own limit, 5552, rounded down to 32
// bytes).
constexpr size_t kBlock = 5536;

__attribute__((target("avx2"))) uint64_t LaneSum(__m256i v) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    uint64_t sum = 0;
    for (uint32_t lane : lanes) sum += lane;
    return sum;
}

// For a block of n bytes x_0..x_{n-1}: a grows by their sum, and b by n times
// the old a plus the sum of (n - i) * x_i. Taken 32 bytes at a time, byte t of
// chunk j weighs 32 * (chunks - 1 - j) + (32 - t): the second part is a
// weighted sum within each chunk, the first is 32 times the sum, over the
// chunks, of all the chunks before each one.
__attribute__((target("avx2"))) uint32_t ByAvx2(uint32_t adler, const uint8_t* data, size_t length) {
    uint64_t a = adler & 0xffff, b = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (length >= 32) {
        const size_t chunks = std::min(length, kBlock) / 32;
        __m256i sums = zero, weighted = zero, before = zero;
        for (size_t j = 0; j < chunks; ++j) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * j));
            before = _mm256_add_epi32(before, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(x, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        }
        const size_t n = chunks * 32;
        b = (b + a * n + 32 * LaneSum(before) + LaneSum(weighted)) % kBase;
        a = (a + LaneSum(sums)) % kBase;
        data += n;
        length -= n;
    }
    return ByZlib(static_cast<uint32_t>(b << 16 | a), data, length);
}

using Adler32Function = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Adler32Function Choose() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ByAvx2 : ByZlib;
}
#endif

}  // namespace

uint32_t Adler32Update(uint32_t adler, const uint8_t* data, size_t length) {
#ifdef MIRVO_ADLER32_AVX2
    static const Adler32Function chosen = Choose();
    return chosen(adler, data, length);
#else
    return ByZlib(adler, data, length);
#endif
}
