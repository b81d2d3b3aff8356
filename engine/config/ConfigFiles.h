#pragma once
// The three configuration files: config.ini (the station, section CONFIG),
// detail.ini (one section per contact) and advn.ini (one section per business
// type). The readers give the defaults for whatever is missing or damaged; the
// writers are what the configuration sheet calls to save its working copy.
#include <ctime>
#include <string>
#include <vector>

#include "engine/config/AdvnInfo.h"
#include "engine/config/LinkUserInfo.h"
#include "engine/config/StationConfig.h"

StationConfig ReadStationConfig(const std::string& configIniPath);

// One record for each id, in order, from the section of that name (a missing
// section gives the defaults). The scan state starts as a folder never scanned:
// tick 0 and the last timed scan one minute before now.
std::vector<CLinkUserInfo> ReadLinkUsers(const std::string& detailIniPath, const std::vector<std::string>& ids,
                                         time_t now);
std::vector<CAdvnInfo> ReadAdvnInfos(const std::string& advnIniPath, const std::vector<std::string>& names,
                                     time_t now);

// Which parts of the configuration the sheet has touched: only those are written.
struct ConfigChangeFlags {
    bool contactsChanged = false;      // the contact page was shown
    bool advnChanged = false;          // the business-type page was shown
    bool defaultRuleApplied = false;   // the default rules were copied into every contact
};

// Writes every key of section CONFIG into the file as it stands; an address whose
// bit is clear, and a contact or business-type list whose flag is clear, keep the
// lines the file holds. The lists are written from the records' ids and names.
bool WriteConfigIni(const std::string& configIniPath, const StationConfig& config,
                    const std::vector<CLinkUserInfo>& contacts, const std::vector<CAdvnInfo>& advnTypes,
                    const ConfigChangeFlags& flags);
// Replaces detail.ini by the contacts, one section each, when the contacts or the
// default rules changed; true when there was nothing to write.
bool WriteDetailIni(const std::string& detailIniPath, const std::vector<CLinkUserInfo>& contacts,
                    const ConfigChangeFlags& flags);
// Replaces advn.ini by the business types when they changed.
bool WriteAdvnIni(const std::string& advnIniPath, const std::vector<CAdvnInfo>& advnTypes,
                  const ConfigChangeFlags& flags);
