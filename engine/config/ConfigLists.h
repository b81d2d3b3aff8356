#pragma once
// The list syntaxes of the configuration files: time lists ("08:30;14:00") and
// comma lists of station ids or business-type names ("A,B,C").
#include <cstddef>
#include <string>
#include <vector>

// Cuts text at every occurrence of sep. An empty piece before a separator is kept
// only when keepEmpty is set; the piece after the last separator only when it is
// not empty. An empty separator gives the text as one piece.
std::vector<std::string> SplitString(const std::string& text, const std::string& sep, bool keepEmpty);

// "HH:MM;HH:MM" to HHMM values, in the order of the text. An item without exactly
// two parts around ':' is skipped; values are not range-tested or sorted.
std::vector<int> ParseTimeList(const std::string& text);
// HHMM values to "HH:MM;HH:MM" ("%02d:%02d" of v / 100 and v % 100).
std::string FormatTimeList(const std::vector<int>& times);

// Longest station id or business-type name, in bytes of the hub's code page.
constexpr size_t kMaxNameBytes = 63;

// A comma list of station ids or business-type names as the configuration readers
// take it: items trimmed, blank items dropped, and an item that does not fit the
// 64-byte name field of a record (63 bytes in the hub's code page) or cannot be
// encoded at all skipped with a level-3 line naming the key.
std::vector<std::string> ReadNameList(const std::string& text, const char* key);
