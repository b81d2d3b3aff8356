#include "engine/ScanSendPath.h"

#include <chrono>
#include <thread>
#include <utility>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "platform/TickCount.h"

namespace {
constexpr auto kWaitStep = std::chrono::milliseconds(20);
}

ScanSendPath::ScanSendPath(CTransferContext& context, LinkNormal linkNormal)
    : m_context(context), m_linkNormal(std::move(linkNormal)) {}

int ScanSendPath::Run() {
    LOG_MAIN(1, "ScanSendPath thread begin");
    while (m_context.m_running.Get()) {
        if (m_linkNormal && m_linkNormal()) {
            m_context.ScanAllSendFolders();
            m_scans.fetch_add(1, std::memory_order_acq_rel);
        }
        m_rounds.fetch_add(1, std::memory_order_acq_rel);
        Pause();
    }
    LOG_MAIN(0, "ScanSendPath thread  end");
    return 0;
}

// Measured on the tick count rather than slept in one piece, so the shutdown is
// noticed at once and tests can drive the passes.
void ScanSendPath::Pause() {
    const uint32_t start = platform::GetTickCount();
    while (m_context.m_running.Get() && TickDiff(platform::GetTickCount(), start) < kPassInterval)
        std::this_thread::sleep_for(kWaitStep);
}
