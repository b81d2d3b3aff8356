#pragma once
// Length limits of texts that end up in fixed fields of the hub's code page. Our
// text is UTF-8, but a limit such as "at most 63 characters" of a station id counts
// the bytes the text takes in GBK (one for ASCII, two for a Chinese character), so
// the limits are measured after encoding.
#include <cstddef>
#include <string>
#include <string_view>

// Bytes the text takes in the hub's code page, or -1 when it cannot be encoded.
long HubByteLength(std::string_view utf8);

// The longest leading part of the text that takes at most maxBytes in the hub's
// code page, cut between characters (never inside one). Text that cannot be
// encoded is cut by its own byte count so a damaged value still stays bounded.
std::string CutToHubBytes(std::string_view utf8, size_t maxBytes);
