/*
 * Parses and formats the list syntaxes of the configuration files. Time lists are split on ';' and
 * then on ':', and turned into HHMM integers that FormatTimeList writes back. Name lists are
 * trimmed and split, and each name is then tested against the 63-byte field limit in the hub's
 * code page.
 */
#include "engine/config/ConfigLists.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/Logger.h"
#include "engine/Utils.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/StringUtil.h"

std::vector<std::string> SplitString(const std::string& text, const std::string& sep, bool keepEmpty) {
    std::vector<std::string> pieces;
    // Cutting at an empty separator would never advance pos, so the whole text is returned as one
    // piece instead, or nothing when the text is empty.
    if (sep.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    size_t pos = 0;
    // For example, "A;;B;" with ";" gives {"A","B"}, or {"A","","B"} with keepEmpty set. The
    // trailing empty piece is never kept, because pos then equals the text's size.
    for (size_t hit; (hit = text.find(sep, pos)) != std::string::npos; pos = hit + sep.size()) {
        if (hit > pos || keepEmpty) pieces.push_back(text.substr(pos, hit - pos));
    }
    if (pos < text.size()) pieces.push_back(text.substr(pos));
    return pieces;
}

namespace {
// atoi as the C run-time of the original platform gives it: leading blanks, a
// sign, digits; out-of-range values clamp instead of being undefined.
long long ClampedAtoi(const std::string& s) {
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return v;
}

// Hours are multiplied by 100 in long long after each part has been clamped, so the sum cannot
// overflow before this clamp. For example, "30000000:00" gives 3000000000, which becomes INT_MAX.
int ClampToInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

std::vector<int> ParseTimeList(const std::string& text) {
    std::vector<int> times;
    for (const std::string& item : SplitString(text, ";", false)) {
        std::vector<std::string> parts = SplitString(item, ":", false);
        if (parts.size() != 2) continue;
        // "8:30" gives 8*100+30 = 830. "8:30:00" has three parts and is skipped, and an empty item
        // never reaches this point.
        times.push_back(ClampToInt(ClampedAtoi(parts[0]) * 100 + ClampedAtoi(parts[1])));
    }
    return times;
}

std::string FormatTimeList(const std::vector<int>& times) {
    std::string text;
    for (size_t i = 0; i < times.size(); ++i) {
        if (i) text += ';';
        // 830 becomes "08:30", so {830,1400} becomes "08:30;14:00", which ParseTimeList reads back
        // to the same values.
        text += platform::Format("%02d:%02d", times[i] / 100, times[i] % 100);
    }
    return text;
}

std::vector<std::string> ReadNameList(const std::string& text, const char* key) {
    std::vector<std::string> items;
    SplitStringArray(text, items);
    std::vector<std::string> names;
    for (std::string& item : items) {
        if (item.empty()) continue;
        long bytes = HubByteLength(item);
        // 63 bytes is kept and 64 is skipped. A negative length means the name cannot be encoded
        // in the hub's code page.
        if (bytes < 0 || static_cast<size_t>(bytes) > kMaxNameBytes) {
            LOG_MAIN(3, "配置项[%s]中的[%s]超过63个字节或含有无法编码的字符,已忽略此项", key, item.c_str());
            continue;
        }
        names.push_back(std::move(item));
    }
    return names;
}
