// What clearing a send chunk costs: a pooled chunk takes a full data packet
// (12 + 3607 bytes) and is reset for reuse, clearing the bytes it carried, against
// the reference of the same copy into a buffer that is never cleared (what a
// chunk cost before it cleared itself). The packet layer's own work per packet is
// in bench_packet_layer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ssl/DataChunk.h"
#include "ssl/SSLSocket.h"

namespace {

constexpr int kPacket = 12 + 3607;

void BM_CopyIntoBuffer(benchmark::State& state) {
    const std::vector<char> packet(kPacket, 'd');
    std::vector<char> buffer(SSLSocket::kChunkCapacity);
    for (auto _ : state) {
        memcpy(buffer.data(), packet.data(), packet.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPacket));
}

void BM_SendChunkAppendAndReset(benchmark::State& state) {
    const std::vector<char> packet(kPacket, 'd');
    DataChunk chunk(SSLSocket::kChunkCapacity);
    for (auto _ : state) {
        chunk.Append(packet.data(), kPacket);
        benchmark::DoNotOptimize(chunk.ReadPtr());
        chunk.Reset();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPacket));
}

}  // namespace

BENCHMARK(BM_CopyIntoBuffer);
BENCHMARK(BM_SendChunkAppendAndReset);
BENCHMARK_MAIN();
