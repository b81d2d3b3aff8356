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
    std::vector<CLinkUserInfo> users;
    if (ids.empty()) return users;
    const ProfileReader ini(detailIniPath);
    users.reserve(ids.size());
    for (const std::string& id : ids) {
        CLinkUserInfo u;
        u.UserID = id;
        u.UserName = ini.Text(id, "UserName", kIdBuffer);
        u.SendPath = ini.Text(id, "SendPath", kPathBuffer);
        u.RecvPath = ini.Text(id, "RecvPath", kPathBuffer);
        u.SubDir = ini.Flag(id, "SubDir", 0);
        u.SendMode = ini.Int(id, "SendMode", 0);
        u.SendScanFreq = ini.Int(id, "SendScanFreq", kDefaultScanFreq);
        u.ScanTime = ini.Flag(id, "ScanTime", 0);
        u.BeginTime = ini.Int(id, "BeginTime", 0);
        u.EndTime = ini.Int(id, "EndTime", kDefaultEndTime);
        u.ReplaceDate = static_cast<uint8_t>(ini.Flag(id, "ReplaceDate", 0));
        u.ReplaceHourMinPoint = ini.Int(id, "ReplaceHourMinPoint", 0);
        u.Compress = static_cast<uint8_t>(ini.Flag(id, "Compress", 0));
        u.ForceDate = static_cast<uint8_t>(ini.Flag(id, "ForceDate", 0));
        u.ForceHourMinPoint = ini.Int(id, "ForceHourMinPoint", 0);
        u.TimerSendTimes = ParseTimeList(ini.Text(id, "TimerSendTimes", kTimeListBuffer));
        u.LastScanTick = 0;
        u.LastTimerScan = now - 60;
        users.push_back(std::move(u));
    }
    return users;
}

std::vector<CAdvnInfo> ReadAdvnInfos(const std::string& advnIniPath, const std::vector<std::string>& names,
                                     time_t now) {
    std::vector<CAdvnInfo> types;
    if (names.empty()) return types;
    const ProfileReader ini(advnIniPath);
    types.reserve(names.size());
    for (const std::string& name : names) {
        CAdvnInfo a;
        a.AdvnName = name;
        a.SendPath = ini.Text(name, "SendPath", kPathBuffer);
        a.RecvPath = ini.Text(name, "RecvPath", kPathBuffer);
        a.SubDir = ini.Flag(name, "SubDir", 0);
        a.MultSend = ini.Flag(name, "MultSend", 0);
        a.SendMode = ini.Int(name, "SendMode", 0);
        a.SendScanFreq = ini.Int(name, "SendScanFreq", kDefaultScanFreq);
        a.ScanTime = ini.Flag(name, "ScanTime", 0);
        a.BeginTime = ini.Int(name, "BeginTime", 0);
        a.EndTime = ini.Int(name, "EndTime", kDefaultEndTime);
        a.TimerSendTimes = ParseTimeList(ini.Text(name, "TimerSendTimes", kTimeListBuffer));
        a.ReplaceDate = static_cast<uint8_t>(ini.Flag(name, "ReplaceDate", 0));
        a.ReplaceHourMinPoint = ini.Int(name, "ReplaceHourMinPoint", 0);
        a.Compress = static_cast<uint8_t>(ini.Flag(name, "Compress", 0));
        a.LinkUsers = ReadNameList(ini.Text(name, "LinkUsers", kNameListBuffer), "LinkUsers");
        a.LinkUserCount = static_cast<int>(a.LinkUsers.size());
        a.Demo = ini.Text(name, "Demo", kDemoBuffer);
        a.LastScanTick = 0;
        a.LastTimerScan = now - 60;
        types.push_back(std::move(a));
    }
    return types;
}
