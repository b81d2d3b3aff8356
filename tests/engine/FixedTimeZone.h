#pragma once
// Local time in UTC for the lifetime of the object, so tests that format local
// dates and times get the same text on every machine.
#include <cstdlib>
#include <ctime>
#include <string>

class UtcTimeZone {
public:
    UtcTimeZone() {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
            m_had = true;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcTimeZone() {
        if (m_had) setenv("TZ", m_saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    UtcTimeZone(const UtcTimeZone&) = delete;
    UtcTimeZone& operator=(const UtcTimeZone&) = delete;

private:
    std::string m_saved;
    bool m_had = false;
};
