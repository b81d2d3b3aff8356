// Writing the configuration sheet's working copy back to the three files.
#include "engine/Logger.h"
#include "engine/Utils.h"
#include "engine/config/ConfigFiles.h"
#include "engine/config/ConfigKeys.h"
#include "engine/config/ConfigLists.h"
#include "engine/config/ProfileAccess.h"
#include "platform/StringUtil.h"

using namespace config_keys;

namespace {

// A failed save is reported once here, at level 3 with the path, and the false result is passed
// back to the caller.
bool SaveOrLog(const ProfileWriter& ini, const std::string& path) {
    if (ini.Save()) return true;
    LOG_MAIN(3, "写配置文件[%s]失败", path.c_str());
    return false;
}

void WriteHubAddresses(ProfileWriter& ini, const StationConfig& c) {
    ini.Int(kConfigSection, "UseIpPort", c.UseIpPort);
    for (int n = 1; n <= 4; ++n) {
        if (!(c.UseIpPort & (1 << (n - 1)))) continue;
        ini.Text(kConfigSection, platform::Format("IpAddress%d", n), c.IpAddress(n));
        ini.Int(kConfigSection, platform::Format("Port%d", n), c.Port(n));
    }
}

// The keys a contact's section and a business type's section share, in three runs
// the kinds write alike; each kind puts its own keys between them, in the order
// its file has always had.
template <class Record>
void WriteFolders(ProfileWriter& ini, const std::string& s, const Record& r) {
    ini.Text(s, "SendPath", r.SendPath);
    ini.Text(s, "RecvPath", r.RecvPath);
    ini.Flag(s, "SubDir", r.SubDir);
}

// The send schedule but its time list, whose place differs.
template <class Record>
void WriteSchedule(ProfileWriter& ini, const std::string& s, const Record& r) {
    ini.Int(s, "SendMode", r.SendMode);
    ini.Int(s, "SendScanFreq", r.SendScanFreq);
    ini.Flag(s, "ScanTime", r.ScanTime);
    ini.Int(s, "BeginTime", r.BeginTime);
    ini.Int(s, "EndTime", r.EndTime);
}

// Yesterday's scan and compression.
template <class Record>
void WriteYesterdayAndCompress(ProfileWriter& ini, const std::string& s, const Record& r) {
    ini.Flag(s, "ReplaceDate", r.ReplaceDate);
    ini.Int(s, "ReplaceHourMinPoint", r.ReplaceHourMinPoint);
    ini.Flag(s, "Compress", r.Compress);
}

// The section is named by the contact's station id. The time list goes last, after the
// contact-only keys. LastScanTick and LastTimerScan are not written, because the reader resets
// them on every load.
void WriteLinkUser(ProfileWriter& ini, const CLinkUserInfo& u) {
    const std::string& s = u.UserID;
    ini.Text(s, "UserName", u.UserName);
    WriteFolders(ini, s, u);
    WriteSchedule(ini, s, u);
    WriteYesterdayAndCompress(ini, s, u);
    ini.Flag(s, "ForceDate", u.ForceDate);
    ini.Int(s, "ForceHourMinPoint", u.ForceHourMinPoint);
    ini.Text(s, "TimerSendTimes", FormatTimeList(u.TimerSendTimes));
}

// Unlike a contact's section, MultSend sits between the folders and the schedule, and the time
// list comes right after the schedule.
void WriteAdvnInfo(ProfileWriter& ini, const CAdvnInfo& a) {
    const std::string& s = a.AdvnName;
    WriteFolders(ini, s, a);
    ini.Flag(s, "MultSend", a.MultSend);
    WriteSchedule(ini, s, a);
    ini.Text(s, "TimerSendTimes", FormatTimeList(a.TimerSendTimes));
    WriteYesterdayAndCompress(ini, s, a);
    // The count is taken from the list itself, so the two cannot disagree. The reader ignores the
    // count anyway and counts the parsed list.
    ini.Int(s, "LinkUserCount", static_cast<int>(a.LinkUsers.size()));
    ini.Text(s, "LinkUsers", JoinStringArray(a.LinkUsers));
    ini.Text(s, "Demo", a.Demo);
}

}  // namespace

bool WriteConfigIni(const std::string& configIniPath, const StationConfig& c,
                    const std::vector<CLinkUserInfo>& contacts, const std::vector<CAdvnInfo>& advnTypes,
                    const ConfigChangeFlags& flags) {
    // The false argument opens the existing file rather than starting a fresh one. Keys not set
    // below, such as lines whose bit is clear or lists whose flag is clear, therefore keep their
    // current lines.
    ProfileWriter ini(configIniPath, false);
    const char* s = kConfigSection;
    ini.Text(s, "USERID", c.USERID);
    WriteHubAddresses(ini, c);
    ini.Text(s, "SendPathRule", c.SendPathRule);
    ini.Text(s, "RecvPathRule", c.RecvPathRule);
    ini.Int(s, "CommLine", c.CommLine);
    ini.Int(s, "SendMode", c.SendMode);
    ini.Int(s, "SendScanFreq", c.SendScanFreq);
    ini.Int(s, "RecvScanFreq", c.RecvScanFreq);
    ini.Flag(s, "SubDir", c.SubDir);
    ini.Flag(s, "AutoLink", c.AutoLink);
    ini.Flag(s, "ScanTime", c.ScanTime);
    ini.Flag(s, "IsBackup", c.IsBackup);
    ini.Text(s, "BackupPath", c.BackupPath);
    ini.Flag(s, "IsMoveBackup", c.IsMoveBackup);
    ini.Flag(s, "IsReReadEkey", c.IsReReadEkey);
    ini.Flag(s, "IsQuendaMode", c.IsQuendaMode);
    ini.Flag(s, "IsDealLog", c.IsDealLog);
    ini.Int(s, "SaveLogDay", c.SaveLogDay);
    ini.Flag(s, "IsCallInterface", c.IsCallInterface);
    ini.Text(s, "CallInterfacePath", c.CallInterfacePath);
    ini.Flag(s, "IsPlayMusic", c.IsPlayMusic);
    ini.Text(s, "PlayErrorPath", c.PlayErrorPath);
    ini.Text(s, "PlaySuccessPath", c.PlaySuccessPath);
    ini.Int(s, "BeginTime", c.BeginTime);
    ini.Int(s, "EndTime", c.EndTime);
    ini.Text(s, "TimerSendTimes", FormatTimeList(c.TimerSendTimes));
    // Only when the contact page was shown are the id list and its count rewritten from the
    // records. Otherwise the file's LinkUsers stay as they are, even if detail.ini is rewritten
    // because the default rules were applied.
    if (flags.contactsChanged) {
        std::vector<std::string> ids;
        for (const auto& u : contacts) ids.push_back(u.UserID);
        ini.Int(s, "LinkUserCount", static_cast<int>(ids.size()));
        ini.Text(s, "LinkUsers", JoinStringArray(ids));
    }
    // The business-type list follows the same rule under its own flag.
    if (flags.advnChanged) {
        std::vector<std::string> names;
        for (const auto& a : advnTypes) names.push_back(a.AdvnName);
        ini.Int(s, "AdvnCount", static_cast<int>(names.size()));
        ini.Text(s, "AdvnTypes", JoinStringArray(names));
    }
    return SaveOrLog(ini, configIniPath);
}

bool WriteDetailIni(const std::string& detailIniPath, const std::vector<CLinkUserInfo>& contacts,
                    const ConfigChangeFlags& flags) {
    // Applying the default rules changes every contact's section, so detail.ini is rewritten even
    // when the contact page was not shown.
    if (!flags.contactsChanged && !flags.defaultRuleApplied) return true;
    // A fresh file replaces the old one in one step, so sections of removed contacts
    // go and a failed write leaves the old file whole.
    ProfileWriter ini(detailIniPath, true);
    // Contacts are written in vector order, one section each, keyed by UserID.
    for (const auto& u : contacts) WriteLinkUser(ini, u);
    return SaveOrLog(ini, detailIniPath);
}

bool WriteAdvnIni(const std::string& advnIniPath, const std::vector<CAdvnInfo>& advnTypes,
                  const ConfigChangeFlags& flags) {
    // Nothing changed, so this counts as success and the file is left as it is.
    if (!flags.advnChanged) return true;
    // As with detail.ini, the fresh file drops the sections of removed business types.
    ProfileWriter ini(advnIniPath, true);
    for (const auto& a : advnTypes) WriteAdvnInfo(ini, a);
    return SaveOrLog(ini, advnIniPath);
}
