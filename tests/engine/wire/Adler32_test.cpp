// The packet checksum against zlib's own, over the lengths and alignments where
// a chunked sum can go wrong: the chunk and block edges, a packet's longest
// payload, bytes that all weigh most, and a running value carried from one call
// to the next.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/wire/Adler32.h"

namespace {

uint32_t Zlib(uint32_t adler, const uint8_t* data, size_t n) {
    return static_cast<uint32_t>(adler32_z(adler, data, n));
}

}  // namespace

TEST(Adler32, MatchesZlibAtEveryEdge) {
    std::vector<uint8_t> random(200000 + 64);
    std::mt19937 rng(5);
    for (auto& byte : random) byte = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> full(200000 + 64, 0xff);
    for (const std::vector<uint8_t>* bytes : std::vector<const std::vector<uint8_t>*>{&random, &full}) {
        for (size_t length : std::vector<size_t>{0, 1, 15, 31, 32, 33, 64, 4084, 5535, 5536, 5537, 5552, 11072, 11104,
                                                 65535, 65547, 200000}) {
            for (size_t offset : std::vector<size_t>{0, 1, 7, 31}) {
                SCOPED_TRACE(testing::Message()
                             << "length " << length << " offset " << offset << " all 0xff " << (bytes == &full));
                const uint8_t* data = bytes->data() + offset;
                EXPECT_EQ(Adler32Of(data, length), Zlib(1, data, length));
            }
        }
    }
}

TEST(Adler32, ARunningValueGoesOnAsZlibsDoes) {
    std::vector<uint8_t> data(70000);
    std::mt19937 rng(11);
    for (auto& byte : data) byte = static_cast<uint8_t>(rng() | 0x80);
    uint32_t ours = 1, theirs = 1;
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
        const size_t n = std::min(step, data.size() - at);
        ours = Adler32Update(ours, data.data() + at, n);
        theirs = Zlib(theirs, data.data() + at, n);
        ASSERT_EQ(ours, theirs) << "after " << at + n << " bytes";
    }
    EXPECT_EQ(Adler32Update(0xfff0fff0u, data.data(), 1000), Zlib(0xfff0fff0u, data.data(), 1000));
}
