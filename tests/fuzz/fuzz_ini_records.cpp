// Fuzzes the reading of the three configuration files into their records: any
// bytes as config.ini, detail.ini and advn.ini (the input cut in three at two
// "\n#~#\n" marks), as a hand edit or a power cut may leave them. Every text
// field fits the buffer it is read into, the lists are what their counts say
// and hold no empty name, and one record comes back for each contact and
// business type the station's list names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/config/ConfigFiles.h"
#include "engine/config/ConfigKeys.h"
#include "engine/wire/HubTextLimit.h"
#include "support/TestSupport.h"

namespace {

using namespace config_keys;

using testing_support::WriteFile;

// The three files' folder, for the whole run.
const std::string& Folder() {
    static const testing_support::TempDir folder;
    return folder.Path();
}

// The buffers are measured in the hub's code page, as the fields go out; text that
// code page cannot hold is measured as it stands.
void Fits(const std::string& text, size_t buffer) {
    const long hub = HubByteLength(text);
    if ((hub >= 0 ? static_cast<size_t>(hub) : text.size()) >= buffer) __builtin_trap();
}

void Names(const std::vector<std::string>& names, int count) {
    if (static_cast<size_t>(count) != names.size()) __builtin_trap();
    for (const auto& n : names)
        if (n.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string mark = "\n#~#\n";
    std::string parts[3];
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t at = i < 2 ? input.find(mark, from) : std::string::npos;
        parts[i] = input.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos) break;
        from = at + mark.size();
    }
    const std::string config = Folder() + "/config.ini", detail = Folder() + "/detail.ini", advn = Folder() + "/advn.ini";
    WriteFile(config, parts[0]);
    WriteFile(detail, parts[1]);
    WriteFile(advn, parts[2]);

    const StationConfig c = ReadStationConfig(config);
    Fits(c.USERID, kIdBuffer);
    for (const std::string* path : {&c.SendPathRule, &c.RecvPathRule, &c.BackupPath, &c.CallInterfacePath,
                                    &c.PlayErrorPath, &c.PlaySuccessPath})
        Fits(*path, kPathBuffer);
    Names(c.LinkUsers, c.LinkUserCount);
    Names(c.AdvnTypes, c.AdvnCount);

    const auto users = ReadLinkUsers(detail, c.LinkUsers, 1700000000);
    if (users.size() != c.LinkUsers.size()) __builtin_trap();
    for (size_t i = 0; i < users.size(); ++i) {
        const CLinkUserInfo& u = users[i];
        if (u.UserID != c.LinkUsers[i]) __builtin_trap();
        Fits(u.UserName, kIdBuffer);
        Fits(u.SendPath, kPathBuffer);
        Fits(u.RecvPath, kPathBuffer);
    }
    const auto types = ReadAdvnInfos(advn, c.AdvnTypes, 1700000000);
    if (types.size() != c.AdvnTypes.size()) __builtin_trap();
    for (size_t i = 0; i < types.size(); ++i) {
        const CAdvnInfo& a = types[i];
        if (a.AdvnName != c.AdvnTypes[i]) __builtin_trap();
        Fits(a.SendPath, kPathBuffer);
        Fits(a.RecvPath, kPathBuffer);
        Fits(a.Demo, kDemoBuffer);
        Names(a.LinkUsers, a.LinkUserCount);
    }
    return 0;
}
