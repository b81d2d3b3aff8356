// The engine's configuration and its folder rules: loading the three files into the
// engine's records and the operations that work on them.
#include <ctime>

#include "engine/TransferContext.h"
#include "engine/config/AdvnWorkList.h"
#include "engine/config/ConfigFiles.h"
#include "engine/config/FileCleanup.h"
#include "engine/config/SendPathOverlap.h"
#include "engine/send/BackupSentFile.h"
#include "platform/FileSystem.h"

// The record read here replaces m_config whole, and ReadDetailIni and ReadAdvnIni take their
// station ids and type names from it, so call this before them. Always returns 0.
int CTransferContext::ReadConfigIni(const std::string& path) {
    m_config = ReadStationConfig(path);
    return 0;
}

int CTransferContext::ReadDetailIni(const std::string& path) {
    // The map points into m_linkUsers, so it is emptied before that array is replaced and then
    // refilled from the new elements; a station id listed twice keeps its last record.
    m_linkUserMap.clear();
    m_linkUsers = ReadLinkUsers(path, m_config.LinkUsers, Now());
    for (auto& u : m_linkUsers) m_linkUserMap[u.UserID] = &u;
    return 0;
}

int CTransferContext::ReadAdvnIni(const std::string& path) {
    m_advnMap.clear();
    // Same rebuild as ReadDetailIni, keyed by AdvnName and driven by m_config.AdvnTypes.
    m_advnInfos = ReadAdvnInfos(path, m_config.AdvnTypes, Now());
    for (auto& a : m_advnInfos) m_advnMap[a.AdvnName] = &a;
    return 0;
}

// Reads m_linkUserMap, so call it after ReadDetailIni and ReadAdvnIni.
void CTransferContext::ExpandAdvnPathRules() { m_advnWork = BuildAdvnWorkList(m_advnInfos, m_linkUserMap); }

CLinkUserInfo* CTransferContext::FindLinkUser(const std::string& stationId) {
    auto it = m_linkUserMap.find(stationId);
    return it == m_linkUserMap.end() ? nullptr : it->second;
}

CAdvnInfo* CTransferContext::FindAdvnInfo(const std::string& name) {
    auto it = m_advnMap.find(name);
    return it == m_advnMap.end() ? nullptr : it->second;
}

FolderLayout CTransferContext::Layout() const {
    // An empty m_programDir falls back to the running program's folder, looked up again on each
    // call.
    return FolderLayout(m_programDir.empty() ? platform::GetProgramDir() : m_programDir);
}

bool CTransferContext::CheckSendPathOverlap() { return ::CheckSendPathOverlap(m_advnInfos, m_linkUsers); }

bool CTransferContext::BackupSentFile(const std::string& path, int mode) {
    return ::BackupSentFile(path, mode, m_config.BackupPath, Now());
}

bool CTransferContext::DeleteExpiredLogs() {
    return ::DeleteExpiredLogs(Layout(), m_config.IsDealLog, m_config.SaveLogDay, Now());
}

bool CTransferContext::DeleteHubTempFiles() { return ::DeleteHubTempFiles(Layout()); }
