#include "engine/wire/HubTextLimit.h"

#include <algorithm>

#include "platform/TextCodec.h"

namespace {
// Length of the UTF-8 sequence that starts with this byte; 1 for a stray byte, so
// damaged text is walked one byte at a time.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

long HubByteLength(std::string_view utf8) {
    // ASCII is the same in both code pages; most keys are ASCII only.
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return static_cast<long>(utf8.size());
    std::string encoded;
    if (!platform::Utf8ToHub(utf8, encoded)) return -1;
    return static_cast<long>(encoded.size());
}

std::string CutToHubBytes(std::string_view utf8, size_t maxBytes) {
    long whole = HubByteLength(utf8);
    if (whole >= 0 && static_cast<size_t>(whole) <= maxBytes) return std::string(utf8);
    // Damaged text is measured as it stands, so any cut of it must fit both ways:
    // in the hub's code page if the cut happens to convert, in bytes if it does not.
    const bool damaged = whole < 0;
    size_t used = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t len = std::min(SequenceLength(static_cast<unsigned char>(utf8[pos])), utf8.size() - pos);
        long cost = len == 1 ? 1 : HubByteLength(utf8.substr(pos, len));
        if (cost < 0 || damaged) cost = std::max(cost, static_cast<long>(len));
        if (used + static_cast<size_t>(cost) > maxBytes) break;
        used += static_cast<size_t>(cost);
        pos += len;
    }
    return std::string(utf8.substr(0, pos));
}
