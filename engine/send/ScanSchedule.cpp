#include "engine/send/ScanSchedule.h"

#include "engine/Utils.h"

namespace {

constexpr uint32_t kTimedMinTicks = 20000;   // ms between two timed scans of a folder
constexpr int64_t kTimedMinSeconds = 120;

// Minutes are kept as HHMM, so a day spans 2400 units; a moment is then
// day number * 2400 + HHMM, and listed times compare as plain integers.
constexpr int64_t kDayUnits = 2400;

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The local moment of t in day units; false when t cannot be converted.
bool MomentOf(time_t t, int64_t& moment) {
    struct tm local {};
    if (!localtime_r(&t, &local)) return false;
    int64_t day = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                static_cast<unsigned>(local.tm_mday));
    moment = day * kDayUnits + local.tm_hour * 100 + local.tm_min;
    return true;
}

}  // namespace

ScanKeys ScanKeysOf(CLinkUserInfo& u) {
    return {u.SendPath,       u.SendMode, u.SendScanFreq, u.ScanTime,     u.BeginTime,    u.EndTime,
            u.TimerSendTimes, u.ReplaceDate, u.ReplaceHourMinPoint, u.SubDir, u.Compress, u.LastScanTick,
            u.LastTimerScan};
}

ScanKeys ScanKeysOf(CAdvnInfo& a) {
    return {a.SendPath,       a.SendMode, a.SendScanFreq, a.ScanTime,     a.BeginTime,    a.EndTime,
            a.TimerSendTimes, a.ReplaceDate, a.ReplaceHourMinPoint, a.SubDir, a.Compress, a.LastScanTick,
            a.LastTimerScan};
}

int HourMinute(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local)) return -1;
    return local.tm_hour * 100 + local.tm_min;
}

int LocalYmd(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

bool IntervalScanDue(const ScanKeys& keys, uint32_t tick, int hhmm) {
    // 64 bits: a large interval in minutes must not wrap to a small one.
    const uint64_t interval = static_cast<uint64_t>(static_cast<uint32_t>(keys.SendScanFreq)) * 60000u;
    if (TickDiff(tick, keys.LastScanTick) < interval) return false;
    if (keys.ScanTime && (hhmm < keys.BeginTime || hhmm > keys.EndTime)) return false;
    return true;
}

bool TimedScanDue(const ScanKeys& keys, uint32_t tick, time_t now) {
    if (TickDiff(tick, keys.LastScanTick) < kTimedMinTicks) return false;
    if (static_cast<uint64_t>(now - keys.LastTimerScan) < static_cast<uint64_t>(kTimedMinSeconds)) return false;
    return ListedTimeReached(keys.TimerSendTimes, keys.LastTimerScan, now);
}

bool ListedTimeReached(const std::vector<int>& times, time_t last, time_t now) {
    int64_t from = 0, to = 0;
    if (!MomentOf(last, from) || !MomentOf(now, to)) return false;
    const int64_t lastDay = from / kDayUnits, lastHhmm = from % kDayUnits;
    for (int t : times) {
        if (t < 0 || t > kDayUnits) continue;
        // The first time t comes after the last timed scan: later that day, or the next.
        int64_t next = (t > lastHhmm ? lastDay : lastDay + 1) * kDayUnits + t;
        if (next <= to) return true;
    }
    return false;
}
