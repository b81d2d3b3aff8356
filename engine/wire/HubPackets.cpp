/*
 * Holds the receive-side helpers for hub packets: the shortest length each received type is read
 * at, the station entry's text fields decoded within their field size, and the hub's decimal
 * values parsed with an overflow check.
 */
#include "engine/wire/HubPackets.h"

#include <cctype>
#include <climits>

#include "platform/TextCodec.h"

int MinPacketLength(uint8_t type) {
    switch (type) {
    case PKT_HUB_PARAM: return sizeof(HubParamHead) + 1;   // a name and at least one value byte
    case PKT_STATION_LIST: return sizeof(StationListHead);
    case PKT_FILE_TASK: return 485;
    case PKT_HUB_TEXT_STATUS:
    case PKT_TASK_STATUS: return 486;
    case PKT_FILE_REQUEST:
    case PKT_FILE_DATA: return 489;
    case PKT_CONFIG_REQUEST: return sizeof(ConfigRequestPacket);
    default: return 0;
    }
}

std::string StationEntryId(const StationEntry& entry) {
    return platform::DecodeHubFieldLenient(entry.UserID, sizeof entry.UserID);
}

std::string StationEntryName(const StationEntry& entry) {
    return platform::DecodeHubFieldLenient(entry.UserName, sizeof entry.UserName);
}

bool ParseHubDecimal(std::string_view text, int& value) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long magnitude = 0;
    // A negative value may reach 2147483648, so "-2147483648" parses to INT_MIN, while
    // "2147483648" is refused.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checked after every digit, so magnitude never grows far past the limit and long long
        // cannot overflow.
        if (magnitude > limit) return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}
