#pragma once
// Path rules: send and receive folders of the configuration that may hold
// wildcards, each matched exactly (case-sensitive) and replaced wherever it occurs.
// Other text, other words in angle brackets included, passes through unchanged,
// and a wildcard whose value is empty stays in the path as it is.
#include <ctime>
#include <string>

inline constexpr const char* kWildUserId = "<USERID>";      // the contact's station id
inline constexpr const char* kWildUserName = "<USERNAME>";  // the contact's short name
inline constexpr const char* kWildCustom = "<CUSTOM>";      // filled in by hand in the dialogs
inline constexpr const char* kWildTaskDate = "<YYYYMMDD>";  // the date of the task or scan
inline constexpr const char* kWildToday = "$YYYYMMDD$";     // always today

// Replaces "<USERID>", then "<USERNAME>", then "<CUSTOM>". Text a replacement
// inserts is not searched again for the same wildcard.
std::string ExpandUserWildcards(const std::string& rule, const std::string& userId, const std::string& userName,
                                const std::string& custom);

// Replaces "$YYYYMMDD$" by today's local date, then "<YYYYMMDD>" by date
// (yyyymmdd, "%d"), or by today's date when date is 0.
std::string ExpandDateWildcards(const std::string& rule, int date);
// The same with "today" taken from the given time.
std::string ExpandDateWildcards(const std::string& rule, int date, time_t now);

// True when the rule holds a wildcard that names a contact.
bool HasUserWildcard(const std::string& rule);

// Every occurrence of what, left to right, replaced by with; nothing is done when
// with is empty.
std::string ReplaceWildcard(const std::string& text, const std::string& what, const std::string& with);
