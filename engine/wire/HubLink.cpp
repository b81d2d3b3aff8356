// Registration of the hub connection with the engine.
#include "engine/TransferContext.h"

void CTransferContext::SetHubLink(HubLink* link) {
    m_hubLink.store(link, std::memory_order_release);
    SetPacketSink(link);
}

int CTransferContext::GetLinkState() const {
    HubLink* link = GetHubLink();
    return link ? link->GetLinkState() : LINK_IDLE;
}
