#pragma once
// The one codec between our UTF-8 text and the hub's code page (GBK; encoded and
// decoded as GB18030, a superset that round-trips every character), and the
// conversion between local POSIX paths and the backslash paths of the wire.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to the hub's code page. False when the text is not valid UTF-8 or cannot
// be encoded; out is then empty.
bool Utf8ToHub(std::string_view utf8, std::string& out);
// The hub's code page to UTF-8. False when the bytes do not decode.
bool HubToUtf8(std::string_view hub, std::string& out);

// Encodes into a fixed char[size] field: zero-filled, NUL-terminated. False (field
// left all zeros) when the text cannot be encoded or needs size or more bytes.
bool EncodeHubField(std::string_view utf8, char* field, size_t size);
// Decodes a fixed field, bounded by its size even without a terminating zero.
// False when the bytes do not decode; out then holds nothing.
bool DecodeHubField(const char* field, size_t size, std::string& out);
// As DecodeHubField, for text already known good (our own records): bytes that do
// not decode are replaced by U+FFFD rather than lost.
std::string DecodeHubFieldLenient(const char* field, size_t size);

// Local POSIX path <-> wire path: separators swap; a drive root ("D:\") on the
// wire stands for "/" here.
std::string WirePathFromLocal(std::string_view localPath);
std::string LocalPathFromWire(std::string_view wirePath);

// True for valid UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace platform
