/*
 * Builds the list the send-folder scan walks from the stored business types. A type whose send
 * folder has no contact wildcard is copied whole. Otherwise each linked id gets its own entry,
 * with its expanded folder and itself as the only linked contact. Entries whose folder is too long
 * are dropped.
 */
#include "engine/config/AdvnWorkList.h"

#include "engine/Logger.h"
#include "engine/config/PathRules.h"
#include "engine/wire/HubTextLimit.h"

namespace {
// HubByteLength gives a negative length for a folder that cannot be encoded, so the first test
// rejects it as well as an over-long one; exactly 128 bytes still fits.
bool FitsSendPath(const CAdvnInfo& type, const std::string& contactId, const std::string& folder) {
    long bytes = HubByteLength(folder);
    if (bytes >= 0 && static_cast<size_t>(bytes) <= kMaxWorkSendPathBytes) return true;
    LOG_MAIN(3, "业务类型[%s]按连接人[%s]展开的发送目录[%s]超长,不扫描此目录", type.AdvnName.c_str(),
             contactId.c_str(), folder.c_str());
    return false;
}
}  // namespace

std::vector<CAdvnInfo> BuildAdvnWorkList(const std::vector<CAdvnInfo>& stored, const LinkUserMap& contacts) {
    std::vector<CAdvnInfo> work;
    for (const CAdvnInfo& type : stored) {
        if (!HasUserWildcard(type.SendPath)) {
            work.push_back(type);
            continue;
        }
        // A wildcard type with no linked contacts yields no entry at all, and an id listed twice
        // yields two entries.
        for (const std::string& id : type.LinkUsers) {
            auto it = contacts.find(id);
            // An id missing from the contact map, or mapped to a null record, still gets an entry;
            // its user name is empty when the wildcard is expanded.
            const std::string userName = (it != contacts.end() && it->second) ? it->second->UserName : std::string();
            std::string folder = ExpandUserWildcards(type.SendPath, id, userName, std::string());
            if (!FitsSendPath(type, id, folder)) continue;
            CAdvnInfo entry = type;
            entry.SendPath = std::move(folder);
            // The copy keeps every other setting of the type, so each contact's entry is scanned
            // under the same schedule and compression.
            entry.LinkUsers = {id};
            entry.LinkUserCount = 1;
            work.push_back(std::move(entry));
        }
    }
    return work;
}
