#pragma once
// A business type ("业务类型"): a send and receive folder shared by several
// contacts, one section of advn.ini named by the type's name.
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

// The business-type page refuses to add more than this many business types.
constexpr int kMaxAdvnTypes = 300;

struct CAdvnInfo {
    std::string AdvnName;   // the type's name; its section name in advn.ini
    std::string Demo;       // description
    int LinkUserCount = 0;
    std::vector<std::string> LinkUsers;   // station ids of the linked contacts
    std::string SendPath;   // send folder (path rule)
    std::string RecvPath;   // receive folder (path rule)
    int SubDir = 0;
    int MultSend = 0;       // group send to the linked contacts
    int SendMode = 0;       // 0 interval mode, otherwise timed mode
    int SendScanFreq = 1;   // minutes
    int ScanTime = 0;
    int BeginTime = 0;      // HHMM
    int EndTime = 0;        // HHMM
    std::vector<int> TimerSendTimes;
    // Scan state, written only by the send-folder scanner.
    uint32_t LastScanTick = 0;
    time_t LastTimerScan = 0;
    uint8_t ReplaceDate = 0;
    int ReplaceHourMinPoint = 0;
    uint8_t Compress = 0;

    bool operator==(const CAdvnInfo&) const = default;
};

// Business-type name to its record in the engine's array. The array is filled once by its
// reader and not resized afterwards, so the pointers stay valid.
using AdvnMap = std::unordered_map<std::string, CAdvnInfo*>;
