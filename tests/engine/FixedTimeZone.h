#pragma once
// Local time in UTC for the lifetime of the object, so tests that format local
// dates and times get the same text on every machine.
#include <ctime>
#include <optional>

#include "support/TestSupport.h"

class UtcTimeZone {
public:
    UtcTimeZone() : m_tz(std::in_place, "TZ", "UTC") { tzset(); }
    ~UtcTimeZone() {
        m_tz.reset();
        tzset();   // the earlier zone, now that TZ is back
    }
    UtcTimeZone(const UtcTimeZone&) = delete;
    UtcTimeZone& operator=(const UtcTimeZone&) = delete;

private:
    std::optional<testing_support::ScopedEnv> m_tz;
};
