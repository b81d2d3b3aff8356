#pragma once
// When a send folder is due for a scan. A contact and a business type carry the
// same scan keys; ScanKeys views either record so the scanner treats both alike.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/config/AdvnInfo.h"
#include "engine/config/LinkUserInfo.h"

struct ScanKeys {
    const std::string& SendPath;
    int SendMode;            // 0 interval mode, otherwise timed mode
    int SendScanFreq;        // minutes
    int ScanTime;            // interval mode only inside BeginTime..EndTime
    int BeginTime;           // HHMM
    int EndTime;             // HHMM
    const std::vector<int>& TimerSendTimes;
    int ReplaceDate;         // also yesterday's folder up to ReplaceHourMinPoint
    int ReplaceHourMinPoint; // HHMM
    int SubDir;
    int Compress;
    uint32_t& LastScanTick;  // the scan state, written only by the scanner
    time_t& LastTimerScan;
};

ScanKeys ScanKeysOf(CLinkUserInfo& user);
ScanKeys ScanKeysOf(CAdvnInfo& advn);

// Local hour * 100 + minute of t; -1 when t cannot be converted.
int HourMinute(time_t t);
// Local yyyymmdd of t; 0 when t cannot be converted.
int LocalYmd(time_t t);

// Interval mode: due once SendScanFreq minutes have passed since the last scan of
// the folder and, with ScanTime, while hhmm lies inside BeginTime..EndTime.
bool IntervalScanDue(const ScanKeys& keys, uint32_t tick, int hhmm);

// Timed mode: at most one scan every 20 s of ticks and 120 s of clock, and then
// only when one of the listed times has come since the last timed scan.
bool TimedScanDue(const ScanKeys& keys, uint32_t tick, time_t now);

// True when a listed time of day (HHMM, 0..2400) falls in (last, now], counting
// across midnight and over several days: each listed time fires once a day, a
// scan missed while no pass ran is made up once, and a clock set back fires
// nothing until it passes the last timed scan again.
bool ListedTimeReached(const std::vector<int>& times, time_t last, time_t now);
