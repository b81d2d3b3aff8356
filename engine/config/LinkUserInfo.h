#pragma once
// A contact ("连接人"): one station this station exchanges files with, one section
// of detail.ini named by the contact's station id.
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

// The contact page refuses to add more than this many contacts.
constexpr int kMaxLinkUsers = 300;

struct CLinkUserInfo {
    std::string UserID;     // the contact's station id; its section name in detail.ini
    std::string UserName;   // the institution's short name ("机构简称")
    std::string SendPath;   // send folder (path rule)
    std::string RecvPath;   // receive folder (path rule)
    int SubDir = 0;
    int SendMode = 0;       // 0 interval mode, otherwise timed mode
    int SendScanFreq = 1;   // minutes
    int ScanTime = 0;
    int BeginTime = 0;      // HHMM
    int EndTime = 0;        // HHMM
    std::vector<int> TimerSendTimes;
    // Scan state, written only by the send-folder scanner.
    uint32_t LastScanTick = 0;   // tick count of the last scan of this folder
    time_t LastTimerScan = 0;    // time of the last timed-mode scan
    uint8_t ReplaceDate = 0;     // scan yesterday's folder too before ReplaceHourMinPoint
    int ReplaceHourMinPoint = 0;
    uint8_t Compress = 0;        // bzip2 files before sending
    uint8_t ForceDate = 0;       // receive into yesterday's folder before ForceHourMinPoint
    int ForceHourMinPoint = 0;

    bool operator==(const CLinkUserInfo&) const = default;
};

// Station id to its record in the engine's array. The array is filled once by its
// reader and not resized afterwards, so the pointers stay valid.
using LinkUserMap = std::unordered_map<std::string, CLinkUserInfo*>;
