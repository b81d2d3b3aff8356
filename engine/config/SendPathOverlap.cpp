#include "engine/config/SendPathOverlap.h"

#include "engine/Logger.h"

namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// outer holds inner when outer + "/" begins inner + "/".
bool Holds(const std::string& outer, const std::string& inner) {
    std::string o = outer.back() == '/' ? outer : outer + "/";
    std::string i = inner + "/";
    return o.size() < i.size() && i.compare(0, o.size(), o) == 0;
}

void CheckAdvnAgainstContacts(const std::vector<CAdvnInfo>& advnTypes, const std::vector<CLinkUserInfo>& contacts) {
    for (const CAdvnInfo& b : advnTypes) {
        for (const CLinkUserInfo& c : contacts) {
            const char* bn = b.AdvnName.c_str();
            const char* cn = c.UserID.c_str();
            switch (CompareSendFolders(b.SendPath, b.SubDir, c.SendPath, c.SubDir)) {
            case FolderRelation::Same:
                LOG_MAIN(3, "按业务类型[%s]发送目录与按连接人[%s]发送目录相同,不能相同,请修改!", bn, cn);
                break;
            case FolderRelation::FirstHolds:
                LOG_MAIN(3, "业务类型[%s]配置的发送目录包含了按连接人[%s]配置的发送目录,不能有包含关系,请修改!", bn, cn);
                break;
            case FolderRelation::SecondHolds:
                LOG_MAIN(3, "按连接人[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!", cn, bn);
                break;
            case FolderRelation::None:
                break;
            }
        }
    }
}

void CheckAdvnAmongThemselves(const std::vector<CAdvnInfo>& advnTypes) {
    for (size_t i = 0; i < advnTypes.size(); ++i) {
        const CAdvnInfo& b = advnTypes[i];
        if (b.RecvPath.empty()) {
            LOG_MAIN(3, "按业务类型[%s]配置的接收目录为空,建议将此目录配全!", b.AdvnName.c_str());
            continue;
        }
        for (size_t j = 0; j < advnTypes.size(); ++j) {
            if (j == i) continue;
            const CAdvnInfo& d = advnTypes[j];
            const char* bn = b.AdvnName.c_str();
            const char* dn = d.AdvnName.c_str();
            switch (CompareSendFolders(b.SendPath, b.SubDir, d.SendPath, d.SubDir)) {
            case FolderRelation::Same:
                LOG_MAIN(3, "按业务类型[%s]发送目录与业务类型[%s]发送目录相同,不能相同,请修改!", bn, dn);
                break;
            case FolderRelation::FirstHolds:
                LOG_MAIN(3, "业务类型[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!", bn, dn);
                break;
            case FolderRelation::SecondHolds:
                LOG_MAIN(3, "按业务类型[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!", dn, bn);
                break;
            case FolderRelation::None:
                break;
            }
        }
    }
}

void CheckContactsAmongThemselves(const std::vector<CLinkUserInfo>& contacts) {
    for (size_t i = 0; i < contacts.size(); ++i) {
        const CLinkUserInfo& c = contacts[i];
        if (c.RecvPath.empty()) {
            LOG_MAIN(3, "按连接人[%s]配置的接收目录为空,建议将此目录配全!", c.UserID.c_str());
            continue;
        }
        for (size_t j = 0; j < contacts.size(); ++j) {
            if (j == i) continue;
            const CLinkUserInfo& e = contacts[j];
            const char* cn = c.UserID.c_str();
            const char* en = e.UserID.c_str();
            switch (CompareSendFolders(c.SendPath, c.SubDir, e.SendPath, e.SubDir)) {
            case FolderRelation::Same:
                LOG_MAIN(3, "按连接人[%s]发送目录与按连接人[%s]发送目录相同,不能相同,请修改!", cn, en);
                break;
            case FolderRelation::FirstHolds:
                LOG_MAIN(3, "连接人[%s]配置的发送目录包含了连接人[%s]配置的发送目录,不能有包含关系,请修改!", cn, en);
                break;
            case FolderRelation::SecondHolds:
                LOG_MAIN(3, "连接人[%s]配置的发送目录包含了连接人[%s]配置的发送目录,不能有包含关系,请修改!", en, cn);
                break;
            case FolderRelation::None:
                break;
            }
        }
    }
}

}  // namespace

FolderRelation CompareSendFolders(const std::string& first, int firstSubDir, const std::string& second,
                                  int secondSubDir) {
    if (first.empty() || second.empty()) return FolderRelation::None;
    const std::string a = WithoutTrailingSlash(first);
    const std::string b = WithoutTrailingSlash(second);
    if (a == b) return FolderRelation::Same;
    if (Holds(a, b)) return firstSubDir ? FolderRelation::FirstHolds : FolderRelation::None;
    if (Holds(b, a)) return secondSubDir ? FolderRelation::SecondHolds : FolderRelation::None;
    return FolderRelation::None;
}

bool CheckSendPathOverlap(const std::vector<CAdvnInfo>& advnTypes, const std::vector<CLinkUserInfo>& contacts) {
    CheckAdvnAgainstContacts(advnTypes, contacts);
    CheckAdvnAmongThemselves(advnTypes);
    CheckContactsAmongThemselves(contacts);
    return true;
}
