// Fuzzes the hub link's receiving end: the stream arrives as chunks of sizes taken
// from the input, and the framing runs after a number of chunks also taken from
// it, as the socket's read passes and signals fall. The engine's queues must end
// up with exactly the packets that cutting the whole stream at once gives, data
// packets in the data queue and the rest in the message queue, each in order,
// whatever length the headers announce; every byte is taken, and the framing
// holds exactly the start of the packet still unfinished.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/HubStreamFramer.h"
#include "engine/wire/PacketFramer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::vector<Bytes> Drain(LockedQueue& queue) {
    std::vector<Bytes> out;
    QueueItem item;
    while (queue.Pop(item) == 0) out.push_back(std::move(item.packet));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CTransferContext* engine = [] {
        auto* e = new CTransferContext;   // lives for the process, like the program's
        e->InitSystemVariables();
        return e;
    }();
    if (size < 1) return 0;
    uint32_t seed = data[0] + 1u;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    std::vector<Bytes> wantData, wantMessages;
    const long used = CutPackets(stream, length, kMaxHubPacketLength, [&](const uint8_t* p, size_t n) {
        (p[0] == '$' ? wantData : wantMessages).emplace_back(p, p + n);
    });

    std::deque<Bytes> chunks;
    auto receive = [&](void* buffer, int room) -> int {
        if (chunks.empty()) return 0;
        Bytes& c = chunks.front();
        const size_t n = std::min(c.size(), static_cast<size_t>(room));
        memcpy(buffer, c.data(), n);
        c.erase(c.begin(), c.begin() + static_cast<long>(n));
        if (c.empty()) chunks.pop_front();
        return static_cast<int>(n);
    };
    auto next = [&](uint32_t mod) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % mod;
    };

    HubStreamFramer framer;
    size_t taken = 0;
    auto frame = [&] {
        const int r = framer.Frame(receive, *engine);
        Check(r >= 0);
        taken += static_cast<size_t>(r);
    };
    for (size_t pos = 0; pos < length;) {
        const size_t piece = std::min<size_t>(1 + next(4097), length - pos);   // one read of the socket
        chunks.emplace_back(stream + pos, stream + pos + piece);
        pos += piece;
        if (next(3) == 0) frame();   // a signal after some read passes
    }
    frame();
    frame();   // nothing is left: takes nothing

    Check(Drain(engine->m_dataQueue) == wantData);
    Check(Drain(engine->m_msgQueue) == wantMessages);
    Check(used >= 0);   // no 16-bit length is beyond the limit
    Check(taken == length && chunks.empty());
    Check(framer.Held() == length - static_cast<size_t>(used));
    return 0;
}
