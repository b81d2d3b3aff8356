/*
 * Converts text between UTF-8 and the hub's code page through iconv, and swaps path separators
 * between local and wire form. Utf8ToHub validates its UTF-8 first. Each direction uses one
 * thread-local Converter through Convert. The field functions wrap these for fixed, NUL-padded
 * char arrays.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// iconv descriptors are not thread-safe; one pair per thread.
struct Converter {
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

bool Convert(Converter& conv, std::string_view in, std::string& out) {
    out.clear();
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Resets the descriptor's shift state, which an earlier conversion that failed midway on this
    // thread may have left behind.
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    // Starts with four output bytes per input byte plus a margin. If that still runs short, the
    // E2BIG branch below doubles the buffer.
    std::string buf(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    while (srcLeft > 0) {
        if (iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // Keeps the bytes already converted: dst is re-based on the resized buffer at the
                // same offset, so iconv resumes where it stopped.
                size_t used = buf.size() - dstLeft;
                buf.resize(buf.size() * 2);
                dst = buf.data() + used;
                dstLeft = buf.size() - used;
                continue;
            }
            return false;
        }
    }
    // Flushes any closing bytes the target encoding needs. buf then shrinks to exactly what was
    // written.
    if (iconv(conv.cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    buf.resize(buf.size() - dstLeft);
    out = std::move(buf);
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // All n continuation bytes must lie inside s. For example, at i = 3 with n = 2, s must be
        // at least 6 bytes long.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, values above U+10FFFF and the UTF-16 surrogate range. For
        // example, C0 80 decodes to 0 with n = 1, which is below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool Utf8ToHub(std::string_view utf8, std::string& out) {
    if (!IsValidUtf8(utf8)) {
        out.clear();
        return false;
    }
    // One converter per thread, opened on first use there, because an iconv descriptor carries
    // conversion state between calls.
    static thread_local Converter conv("GB18030", "UTF-8");
    return Convert(conv, utf8, out);
}

bool HubToUtf8(std::string_view hub, std::string& out) {
    static thread_local Converter conv("UTF-8", "GB18030");
    return Convert(conv, hub, out);
}

bool EncodeHubField(std::string_view utf8, char* field, size_t size) {
    std::memset(field, 0, size);
    std::string encoded;
    if (!Utf8ToHub(utf8, encoded) || encoded.size() >= size) return false;
    std::memcpy(field, encoded.data(), encoded.size());
    return true;
}

bool DecodeHubField(const char* field, size_t size, std::string& out) {
    if (size == 0) return HubToUtf8({}, out);   // an empty field may come without storage
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    return HubToUtf8(std::string_view(field, len), out);
}

std::string DecodeHubFieldLenient(const char* field, size_t size) {
    std::string out;
    if (DecodeHubField(field, size, out)) return out;
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    // Decode what can be decoded, a byte at a time past the faults.
    std::string result;
    size_t i = 0;
    while (i < len) {
        size_t take = 1;
        unsigned char c = static_cast<unsigned char>(field[i]);
        // A byte of 0x81 or above that has another byte behind it is tried as a two-byte character
        // first.
        if (c >= 0x81 && i + 1 < len) take = 2;
        std::string piece;
        if (HubToUtf8(std::string_view(field + i, take), piece)) {
            result += piece;
        } else if (take == 2 && HubToUtf8(std::string_view(field + i, 1), piece)) {
            result += piece;
            take = 1;
        } else {
            result += "\xEF\xBF\xBD";
            take = 1;
        }
        i += take;
    }
    return result;
}

std::string WirePathFromLocal(std::string_view localPath) {
    std::string out;
    for (char c : localPath) out += (c == '/') ? '\\' : c;
    return out;
}

std::string LocalPathFromWire(std::string_view wirePath) {
    std::string_view rest = wirePath;
    std::string out;
    // A drive prefix maps to the root: "D:\data\a.txt" gives "/data/a.txt". The separators after
    // the colon are dropped so the root is not doubled.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        out.push_back('/');   // (assigning a literal here trips a GCC 12 false -Wrestrict)
        rest.remove_prefix(2);
        while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    }
    for (char c : rest) out += (c == '\\') ? '/' : c;
    return out;
}

}  // namespace platform
