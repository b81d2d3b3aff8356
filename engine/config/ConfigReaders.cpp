// Reading config.ini, detail.ini and advn.ini into their records.
#include "engine/config/ConfigFiles.h"
#include "engine/config/ConfigKeys.h"
#include "engine/config/ConfigLists.h"
#include "engine/config/ProfileAccess.h"
#include "platform/StringUtil.h"

using namespace config_keys;

namespace {

int ReadPort(const ProfileReader& ini, int n) {
    int port = ini.Int(kConfigSection, platform::Format("Port%d", n), kDefaultHubPort);
    // Anything outside the port range is a damaged value.
    return IsValidHubPort(port) ? port : kDefaultHubPort;
}

void ReadHubAddresses(const ProfileReader& ini, StationConfig& c) {
    c.UseIpPort = ini.Int(kConfigSection, "UseIpPort", 0);
    if (c.UseIpPort != 0) {
        for (int n = 1; n <= 4; ++n) {
            if (!(c.UseIpPort & (1 << (n - 1)))) continue;
            c.IpAddress(n) = ini.Text(kConfigSection, platform::Format("IpAddress%d", n), kAddressBuffer);
            c.Port(n) = ReadPort(ini, n);
        }
        return;
    }
    // Configurations of older versions name two lines instead.
    c.IpAddress1 = ini.Text(kConfigSection, "DDNaddr", kAddressBuffer);
    c.IpAddress2 = ini.Text(kConfigSection, "VSATaddr", kAddressBuffer);
    c.Port1 = kDefaultHubPort;
    c.Port2 = kDefaultHubPort;
    c.UseIpPort = (c.IpAddress1.empty() ? 0 : 1) + (c.IpAddress2.empty() ? 0 : 2);
}

// The keys a contact's section and a business type's section share: the folders,
// the send schedule, yesterday's scan and compression. The scan state starts as a
// folder never scanned.
template <class Record>
void ReadSharedKeys(const ProfileReader& ini, const std::string& s, time_t now, Record& r) {
    r.SendPath = ini.Text(s, "SendPath", kPathBuffer);
    r.RecvPath = ini.Text(s, "RecvPath", kPathBuffer);
    r.SubDir = ini.Flag(s, "SubDir", 0);
    r.SendMode = ini.Int(s, "SendMode", 0);
    r.SendScanFreq = ini.Int(s, "SendScanFreq", kDefaultScanFreq);
    r.ScanTime = ini.Flag(s, "ScanTime", 0);
    r.BeginTime = ini.Int(s, "BeginTime", 0);
    r.EndTime = ini.Int(s, "EndTime", kDefaultEndTime);
    r.TimerSendTimes = ParseTimeList(ini.Text(s, "TimerSendTimes", kTimeListBuffer));
    r.ReplaceDate = static_cast<uint8_t>(ini.Flag(s, "ReplaceDate", 0));
    r.ReplaceHourMinPoint = ini.Int(s, "ReplaceHourMinPoint", 0);
    r.Compress = static_cast<uint8_t>(ini.Flag(s, "Compress", 0));
    r.LastScanTick = 0;
    r.LastTimerScan = now - 60;
}

// What only a contact's section holds, and its name.
void ReadContactKeys(const ProfileReader& ini, const std::string& id, CLinkUserInfo& u) {
    u.UserID = id;
    u.UserName = ini.Text(id, "UserName", kIdBuffer);
    u.ForceDate = static_cast<uint8_t>(ini.Flag(id, "ForceDate", 0));
    u.ForceHourMinPoint = ini.Int(id, "ForceHourMinPoint", 0);
}

// What only a business type's section holds, and its name.
void ReadBusinessTypeKeys(const ProfileReader& ini, const std::string& name, CAdvnInfo& a) {
    a.AdvnName = name;
    a.MultSend = ini.Flag(name, "MultSend", 0);
    a.LinkUsers = ReadNameList(ini.Text(name, "LinkUsers", kNameListBuffer), "LinkUsers");
    a.LinkUserCount = static_cast<int>(a.LinkUsers.size());
    a.Demo = ini.Text(name, "Demo", kDemoBuffer);
}

// One record a name, from the section of that name: the shared keys, then the
// kind's own (readOwn also names the record). No names, no file read.
template <class Record>
std::vector<Record> ReadSections(const std::string& path, const std::vector<std::string>& names, time_t now,
                                 void (*readOwn)(const ProfileReader&, const std::string&, Record&)) {
    std::vector<Record> records;
    if (names.empty()) return records;
    const ProfileReader ini(path);
    records.reserve(names.size());
    for (const std::string& name : names) {
        Record r;
        ReadSharedKeys(ini, name, now, r);
        readOwn(ini, name, r);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

StationConfig ReadStationConfig(const std::string& configIniPath) {
    const ProfileReader ini(configIniPath);
    const char* s = kConfigSection;
    StationConfig c;
    c.USERID = ini.Text(s, "USERID", kIdBuffer);
    ReadHubAddresses(ini, c);
    c.SendPathRule = ini.Text(s, "SendPathRule", kPathBuffer);
    c.RecvPathRule = ini.Text(s, "RecvPathRule", kPathBuffer);
    c.CommLine = ini.Int(s, "CommLine", 1);
    c.SendMode = ini.Int(s, "SendMode", 0);
    c.SendScanFreq = ini.Int(s, "SendScanFreq", kDefaultScanFreq);
    c.RecvScanFreq = ini.Int(s, "RecvScanFreq", 1);
    c.SubDir = ini.Flag(s, "SubDir", 0);
    c.AutoLink = ini.Flag(s, "AutoLink", 0);
    c.ScanTime = ini.Flag(s, "ScanTime", 0);
    c.IsBackup = ini.Flag(s, "IsBackup", 0);
    c.BackupPath = ini.Text(s, "BackupPath", kPathBuffer);
    c.IsMoveBackup = ini.Flag(s, "IsMoveBackup", 0);
    c.IsReReadEkey = ini.Flag(s, "IsReReadEkey", 0);
    c.IsQuendaMode = ini.Flag(s, "IsQuendaMode", 0);
    c.IsDealLog = ini.Flag(s, "IsDealLog", 0);
    c.SaveLogDay = ini.Int(s, "SaveLogDay", 0);
    c.IsCallInterface = ini.Flag(s, "IsCallInterface", 0);
    c.CallInterfacePath = ini.Text(s, "CallInterfacePath", kPathBuffer);
    c.IsPlayMusic = ini.Flag(s, "IsPlayMusic", 0);
    c.PlayErrorPath = ini.Text(s, "PlayErrorPath", kPathBuffer);
    c.PlaySuccessPath = ini.Text(s, "PlaySuccessPath", kPathBuffer);
    c.BeginTime = ini.Int(s, "BeginTime", 0);
    c.EndTime = ini.Int(s, "EndTime", kDefaultEndTime);
    c.TimerSendTimes = ParseTimeList(ini.Text(s, "TimerSendTimes", kTimeListBuffer));
    // The counts in the file are not trusted: the lists themselves decide.
    c.LinkUsers = ReadNameList(ini.Text(s, "LinkUsers", kNameListBuffer), "LinkUsers");
    c.LinkUserCount = static_cast<int>(c.LinkUsers.size());
    c.AdvnTypes = ReadNameList(ini.Text(s, "AdvnTypes", kNameListBuffer), "AdvnTypes");
    c.AdvnCount = static_cast<int>(c.AdvnTypes.size());
    return c;
}

std::vector<CLinkUserInfo> ReadLinkUsers(const std::string& detailIniPath, const std::vector<std::string>& ids,
                                         time_t now) {
    return ReadSections<CLinkUserInfo>(detailIniPath, ids, now, ReadContactKeys);
}

std::vector<CAdvnInfo> ReadAdvnInfos(const std::string& advnIniPath, const std::vector<std::string>& names,
                                     time_t now) {
    return ReadSections<CAdvnInfo>(advnIniPath, names, now, ReadBusinessTypeKeys);
}
