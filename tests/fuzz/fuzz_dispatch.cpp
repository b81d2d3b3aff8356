// Fuzzes the dispatcher and the control handlers: any bytes as a decoded packet,
// in a buffer of exactly their length, so that the sanitizers see any handler that
// reads past its packet. The engine works in a temporary program folder (station
// lists write user.dat there, configuration requests make its hub folder); the
// log is not opened, so nothing is written for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/TransferContext.h"
#include "engine/wire/PacketHeader.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"

namespace {

char g_folder[] = "/tmp/mirvo-fuzz-XXXXXX";

CTransferContext& Engine() {
    static CTransferContext* engine = [] {
        if (!mkdtemp(g_folder)) abort();
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        const std::string folder = g_folder;
        // An input may set the upload rate as low as 10 bit/s, and every later
        // reply is paced by it: on the driven tick count pacing only moves the
        // count, so no input waits for real.
        platform::DriveTickCount(0);
        auto* e = new CTransferContext;
        e->SetProgramDir(folder + "/prog");
        platform::CreateDirectories(e->Layout().CfgDir());
        return e;
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < static_cast<size_t>(kPacketHeaderSize) || size > static_cast<size_t>(kPacketBufferSize)) return 0;
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size]);
    memcpy(packet.get(), data, size);
    // As the receive check leaves it: the sent length is the payload's.
    PacketHeader h = ReadPacketHeader(packet.get());
    h.sentLength = h.uncompressedLength = static_cast<uint16_t>(size - kPacketHeaderSize);
    WritePacketHeader(packet.get(), h);
    CTransferContext& engine = Engine();
    engine.DispatchPacket(packet.get(), static_cast<int>(size));
    // Lists that never end would only grow; start each input afresh.
    engine.m_peerStates.clear();
    engine.m_stationList.clear();
    return 0;
}
