// UTF-8 never has an ASCII byte inside a multibyte character, so a plain byte search
// finds wildcards and separators safely even in Chinese paths.
#include "engine/config/PathRules.h"

#include <string>

namespace {
std::string LocalDateText(time_t now) {
    struct tm local {};
    char text[16];
    // Either failure yields an empty text, and an empty value leaves the date wildcards in the
    // path.
    if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%Y%m%d", &local) == 0) return std::string();
    return text;
}
}  // namespace

std::string ReplaceWildcard(const std::string& text, const std::string& what, const std::string& with) {
    // An empty what would match at every position without advancing.
    if (what.empty() || with.empty()) return text;
    std::string out;
    size_t pos = 0;
    // The search resumes after each match, so inserted text is never rescanned: "a<X>b" with "<X>"
    // replaced by "<X>" yields "a<X>b" and stops.
    for (size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size()) {
        out.append(text, pos, hit - pos);
        out += with;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string ExpandUserWildcards(const std::string& rule, const std::string& userId, const std::string& userName,
                                const std::string& custom) {
    // Each later step searches the earlier result, so a user id containing "<USERNAME>" gets the
    // name replaced into it.
    std::string path = ReplaceWildcard(rule, kWildUserId, userId);
    path = ReplaceWildcard(path, kWildUserName, userName);
    return ReplaceWildcard(path, kWildCustom, custom);
}

std::string ExpandDateWildcards(const std::string& rule, int date, time_t now) {
    const std::string today = LocalDateText(now);
    std::string path = ReplaceWildcard(rule, kWildToday, today);
    // A non-zero date is printed unpadded, e.g. 20240131 gives "20240131"; 0 reuses today's text.
    return ReplaceWildcard(path, kWildTaskDate, date != 0 ? std::to_string(date) : today);
}

std::string ExpandDateWildcards(const std::string& rule, int date) {
    return ExpandDateWildcards(rule, date, time(nullptr));
}

bool HasUserWildcard(const std::string& rule) {
    // "<CUSTOM>" and the date wildcards do not count.
    return rule.find(kWildUserId) != std::string::npos || rule.find(kWildUserName) != std::string::npos;
}
