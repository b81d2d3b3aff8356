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

const char* NameOf(const CAdvnInfo& type) { return type.AdvnName.c_str(); }
const char* NameOf(const CLinkUserInfo& contact) { return contact.UserID.c_str(); }

// The findings of one kind of pair in its own words, each a format of the first
// record's name and the second's; the one of the second holding the first names
// the holder first.
struct Findings {
    const char* same;
    const char* firstHolds;
    const char* secondHolds;
};

constexpr Findings kTypeAndContact{
    "按业务类型[%s]发送目录与按连接人[%s]发送目录相同,不能相同,请修改!",
    "业务类型[%s]配置的发送目录包含了按连接人[%s]配置的发送目录,不能有包含关系,请修改!",
    "按连接人[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!"};
constexpr Findings kTwoTypes{
    "按业务类型[%s]发送目录与业务类型[%s]发送目录相同,不能相同,请修改!",
    "业务类型[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!",
    "按业务类型[%s]配置的发送目录包含了按业务类型[%s]配置的发送目录,不能有包含关系,请修改!"};
constexpr Findings kTwoContacts{
    "按连接人[%s]发送目录与按连接人[%s]发送目录相同,不能相同,请修改!",
    "连接人[%s]配置的发送目录包含了连接人[%s]配置的发送目录,不能有包含关系,请修改!",
    "连接人[%s]配置的发送目录包含了连接人[%s]配置的发送目录,不能有包含关系,请修改!"};

template <class First, class Second>
void ReportPair(const First& first, const Second& second, const Findings& words) {
    const char* fn = NameOf(first);
    const char* sn = NameOf(second);
    switch (CompareSendFolders(first.SendPath, first.SubDir, second.SendPath, second.SubDir)) {
    case FolderRelation::Same:
        LOG_MAIN(3, words.same, fn, sn);
        break;
    case FolderRelation::FirstHolds:
        LOG_MAIN(3, words.firstHolds, fn, sn);
        break;
    case FolderRelation::SecondHolds:
        LOG_MAIN(3, words.secondHolds, sn, fn);
        break;
    case FolderRelation::None:
        break;
    }
}

// Records of one kind among themselves: each with a receive folder against every
// other, so a pair is reported from both sides; one without is reported as such.
template <class Record>
void CheckAmongThemselves(const std::vector<Record>& records, const char* noRecvFolder, const Findings& words) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].RecvPath.empty()) {
            LOG_MAIN(3, noRecvFolder, NameOf(records[i]));
            continue;
        }
        for (size_t j = 0; j < records.size(); ++j)
            if (j != i) ReportPair(records[i], records[j], words);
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
    for (const CAdvnInfo& type : advnTypes)
        for (const CLinkUserInfo& contact : contacts) ReportPair(type, contact, kTypeAndContact);
    CheckAmongThemselves(advnTypes, "按业务类型[%s]配置的接收目录为空,建议将此目录配全!", kTwoTypes);
    CheckAmongThemselves(contacts, "按连接人[%s]配置的接收目录为空,建议将此目录配全!", kTwoContacts);
    return true;
}
