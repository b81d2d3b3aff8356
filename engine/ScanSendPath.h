#pragma once
// The scan thread: every 2 seconds, while the link to the hub is normal, one pass
// of the send-folder scan (CTransferContext::ScanAllSendFolders). It ends within
// one 20 ms wait of m_running being cleared.
//
// The engine knows nothing of the socket code, so the owner hands in how to ask
// whether the link is normal (the hub connection's link state is 1).
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/ThreadBase.h"

class CTransferContext;

class ScanSendPath : public ThreadBase {
public:
    using LinkNormal = std::function<bool()>;
    static constexpr uint32_t kPassInterval = 2000;   // ms of the tick count between passes

    ScanSendPath(CTransferContext& context, LinkNormal linkNormal);
    int Run() override;

    // Wake-ups so far, and those of them that scanned (the link was normal).
    uint64_t Rounds() const { return m_rounds.load(std::memory_order_acquire); }
    uint64_t Scans() const { return m_scans.load(std::memory_order_acquire); }

private:
    // Waits kPassInterval on the tick count, in steps of at most 20 ms.
    void Pause();

    CTransferContext& m_context;
    LinkNormal m_linkNormal;
    std::atomic<uint64_t> m_rounds{0};
    std::atomic<uint64_t> m_scans{0};
};
