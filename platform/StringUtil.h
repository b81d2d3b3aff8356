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

}  // namespace platform
