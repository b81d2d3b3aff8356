// The station lists the hub sends (type 24) and user.dat, where the last complete
// station list is kept for the hub-resources view.
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "platform/FileSystem.h"

void CTransferContext::OnStationList(std::span<const uint8_t> packet) {
    if (packet.size() < sizeof(StationListHead)) return;
    const bool peerStates = packet[offsetof(StationListHead, kind)] == kStationKindPeerStates;
    std::vector<StationEntry>& list = peerStates ? m_peerStates : m_stationList;
    uint8_t& done = peerStates ? m_bPeerStatesDone : m_bStationListDone;
    if (done) {   // the last list was complete: this packet starts a new one
        done = 0;
        list.clear();
    }
    // Whole entries after the kind byte; a torn last entry is not read.
    const size_t count = (packet.size() - sizeof(StationListHead)) / sizeof(StationEntry);
    const size_t first = list.size();
    list.resize(first + count);
    if (count) memcpy(&list[first], packet.data() + sizeof(StationListHead), count * sizeof(StationEntry));

    if (!(ReadPacketHeader(packet.data()).flags & PKT_FLAG_LAST)) return;
    done = 1;
    // The answer to a query of the word queue's (or the window's, put there too):
    // the hub has read every word written before that query.
    if (peerStates) m_words.Answered();
    if (list.empty()) return;   // an empty list changes nothing
    if (peerStates) {
        const intptr_t n = static_cast<intptr_t>(list.size());
        platform::PostMessageTo(nullptr, UM_PEER_STATES, 0, n, std::vector<StationEntry>(list));
    } else {
        SaveUserInfo(list.data(), static_cast<int>(list.size()));
    }
}

int CTransferContext::SaveUserInfo(const StationEntry* entries, int count) {
    if (count < 0 || (count > 0 && !entries)) return -1;
    const uint32_t n = static_cast<uint32_t>(count);
    std::string bytes(sizeof n + n * sizeof(StationEntry), '\0');
    memcpy(bytes.data(), &n, sizeof n);
    if (n) memcpy(bytes.data() + sizeof n, entries, n * sizeof(StationEntry));
    const std::string path = Layout().UserDat();
    CAutoLock lock(m_userDatLock);
    // Written whole under a temporary name: a failed write keeps the older list.
    if (!platform::WriteWholeFileAtomic(path, bytes)) {
        LOG_MAIN(1, "写主站用户信息文件[%s]失败", path.c_str());
        return -1;
    }
    return 0;
}

std::vector<StationEntry> CTransferContext::LoadUserInfo() {
    std::string bytes;
    {
        CAutoLock lock(m_userDatLock);
        if (!platform::ReadWholeFile(Layout().UserDat(), bytes)) return {};
    }
    uint32_t count = 0;
    if (bytes.size() < sizeof count) return {};
    memcpy(&count, bytes.data(), sizeof count);
    // The count is the file's word only: never more entries than the file holds.
    const size_t held = (bytes.size() - sizeof count) / sizeof(StationEntry);
    if (count == 0 || count > held) return {};
    std::vector<StationEntry> entries(count);
    memcpy(entries.data(), bytes.data() + sizeof count, count * sizeof(StationEntry));
    return entries;
}
