#pragma once
// Small string helpers of the platform layer (ASCII case rules, as the Windows
// comparisons of names and keys use).
#include <string>
#include <string_view>

namespace platform {

std::string Trim(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
std::string ToLowerAscii(std::string_view s);
// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text from outside (a certificate's name, a file name or text from the hub, a
// station id) made safe for a log record: every control character that could end
// the record's line or drive a terminal is shown as an escape, "\n" and "\r" for
// the line breaks, "\xHH" for the other C0 controls and DEL, "\u00HH" for the
// C1 controls (U+0080 to U+009F), and a 0xC2 byte ending the text as "\xC2" (it
// could make a C1 control with the text put after it). The tab cannot break a record and stays; so do
// backslashes, which wire paths are full of, and all other text.
std::string EscapeControls(std::string_view text);

}  // namespace platform
