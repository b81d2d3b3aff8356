#pragma once
// The station's own configuration: section CONFIG of config.ini. Held by the
// engine (m_config) and, as a working copy, by the configuration sheet.
//
// Texts are UTF-8 here; their limits count the bytes they take in the hub's code
// page (engine/wire/HubTextLimit.h), because that is what the hub and the task records
// can hold.
#include <string>
#include <vector>

// Hub port used when a configured port is missing or out of range.
constexpr int kDefaultHubPort = 7015;
// Every TCP port is a valid hub port (the general page checks with this too).
constexpr bool IsValidHubPort(int port) { return port >= 1 && port <= 65535; }

// A new record holds what a missing config.ini reads as, so a station configured
// for the first time starts from the same values.
struct StationConfig {
    std::string USERID;   // the station's own id; empty = not configured
    std::string IpAddress1, IpAddress2, IpAddress3, IpAddress4;
    int Port1 = kDefaultHubPort, Port2 = kDefaultHubPort, Port3 = kDefaultHubPort,
        Port4 = kDefaultHubPort;   // 1..65535 once read
    int UseIpPort = 0;   // bit mask of the enabled addresses: 1, 2, 4, 8
    int CommLine = 1;    // carried only
    int LinkUserCount = 0;
    std::vector<std::string> LinkUsers;   // station ids of the contacts, in order
    std::string SendPathRule;   // default send path rule (wildcards, engine/config/PathRules.h)
    std::string RecvPathRule;   // default receive path rule
    int SubDir = 0;
    int SendMode = 0;       // 0 interval mode with ".ok" flags, otherwise timed mode
    int SendScanFreq = 1;   // minutes
    int RecvScanFreq = 1;   // carried only
    int ScanTime = 0;
    int BeginTime = 0;      // HHMM
    int EndTime = 2400;     // HHMM
    std::vector<int> TimerSendTimes;   // HHMM each
    int AutoLink = 0;       // carried only
    int AdvnCount = 0;
    std::vector<std::string> AdvnTypes;   // names of the business types, in order
    std::string BackupPath;
    int IsBackup = 0;
    int IsMoveBackup = 0;
    std::string CallInterfacePath;
    int IsCallInterface = 0;
    std::string PlayErrorPath;
    std::string PlaySuccessPath;
    int IsPlayMusic = 0;
    int SaveLogDay = 0;     // days to keep logs and task databases (7..365 to act)
    int IsDealLog = 0;
    int IsReReadEkey = 0;
    int IsQuendaMode = 0;

    // Hub address n (1..4) and its port, for code that walks the four of them.
    std::string& IpAddress(int n);
    const std::string& IpAddress(int n) const;
    int& Port(int n);
    int Port(int n) const;

    bool operator==(const StationConfig&) const = default;
};
