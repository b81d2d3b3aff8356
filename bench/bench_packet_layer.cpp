// The packet layer's compression: one deflate/inflate stream per thread, reset
// between packets, against compress()/uncompress() per packet (the reference,
// which builds and frees a whole stream every time). Data blocks of 3607 bytes.
// And a block of random bytes behind a data packet's 477-byte head, deflated whole
// against the head deflated with the file bytes stored (what a block whose file
// bytes do not shrink costs the sender).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/wire/PacketHeader.h"
#include "engine/wire/PacketLayer.h"

namespace {

std::vector<uint8_t> Block() {
    // Text-like data that compresses to about a third, like the files stations send.
    std::mt19937 rng(1);
    const char* words[] = {"20240131", "SH600000", "CLOSE", "12.35", "VOLUME", "18200", "|", "\r\n"};
    std::string s;
    while (s.size() < 3607) s += words[rng() % 8];
    return std::vector<uint8_t>(s.begin(), s.begin() + 3607);
}

// The block as a data packet (type 36, flags 0x85), header included.
std::vector<uint8_t> DataPacket(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> packet(kPacketHeaderSize + block.size(), 0);
    packet[0] = 36;
    packet[1] = 0x85;
    std::copy(block.begin(), block.end(), packet.begin() + kPacketHeaderSize);
    return packet;
}

void BM_CompressPerPacket(benchmark::State& state) {
    const auto block = Block();
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(block.size())));
    for (auto _ : state) {
        uLongf n = static_cast<uLongf>(out.size());
        compress(out.data(), &n, block.data(), static_cast<uLong>(block.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_EncodePacketThreadStream(benchmark::State& state) {
    const auto block = Block();
    const std::vector<uint8_t> packet = DataPacket(block);
    uint8_t wire[kMaxSendPacketLength];
    for (auto _ : state) {
        int n = 0;
        EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_UncompressPerPacket(benchmark::State& state) {
    const auto block = Block();
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(block.size())));
    uLongf n = static_cast<uLongf>(packed.size());
    compress(packed.data(), &n, block.data(), static_cast<uLong>(block.size()));
    std::vector<uint8_t> out(block.size());
    for (auto _ : state) {
        uLongf m = static_cast<uLongf>(out.size());
        uncompress(out.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_CheckPacketThreadStream(benchmark::State& state) {
    const auto block = Block();
    const std::vector<uint8_t> packet = DataPacket(block);
    uint8_t wire[kMaxSendPacketLength];
    int n = 0;
    EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n);
    std::vector<uint8_t> out(kPacketBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodePacket(InflateStream::ForThread(), wire, n, out.data(), kPacketBufferSize));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

// A data packet of random file bytes behind a head of zeros but for its task.
std::vector<uint8_t> RandomDataPacket() {
    std::mt19937 rng(2);
    std::vector<uint8_t> payload(477, 0);
    const char task[] = "A1\0B2 /data/out/reports/2024/trades.bin";
    std::copy(task, task + sizeof task, payload.begin());
    for (int i = 0; i < 3607; ++i) payload.push_back(static_cast<uint8_t>(rng()));
    return DataPacket(payload);
}

// state.range(0): 1 deflates the file bytes too, 0 only the head.
void BM_EncodeRandomDataBlock(benchmark::State& state) {
    const std::vector<uint8_t> packet = RandomDataPacket();
    PacketDeflate how;
    how.whole = state.range(0) != 0;
    how.head = 477;
    uint8_t wire[kMaxSendPacketLength];
    int n = 0;
    for (auto _ : state) {
        EncodePacket(DeflateStream::ForThread(), packet.data(), static_cast<int>(packet.size()), wire, n, how);
        benchmark::DoNotOptimize(n);
    }
    state.counters["wire"] = n;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3607));
}

}  // namespace

BENCHMARK(BM_CompressPerPacket);
BENCHMARK(BM_EncodeRandomDataBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_EncodePacketThreadStream);
BENCHMARK(BM_UncompressPerPacket);
BENCHMARK(BM_CheckPacketThreadStream);
BENCHMARK_MAIN();
