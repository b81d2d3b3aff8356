#include "engine/LogFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/StringUtil.h"

namespace {

// One conversion of the format, as written ("%-8.*s"), with the values of its '*'
// width and precision.
struct Conversion {
    std::string spec;
    int stars[2] = {0, 0};
    int starCount = 0;
    std::string length;   // "", "hh", "h", "l", "ll", "j", "z", "t", "L"
    char type = 0;
};

template <typename T>
std::string FormatOne(const Conversion& c, T value) {
    char small[128];
    const char* spec = c.spec.c_str();
    auto print = [&](char* out, size_t size) {
        switch (c.starCount) {
            case 0: return std::snprintf(out, size, spec, value);
            case 1: return std::snprintf(out, size, spec, c.stars[0], value);
            default: return std::snprintf(out, size, spec, c.stars[0], c.stars[1], value);
        }
    };
    const int n = print(small, sizeof small);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    print(text.data(), text.size());
    text.resize(static_cast<size_t>(n));
    return text;
}

// Reads flags, '*' width and precision (taking their ints from args), length and
// type from p (just after the '%'); returns where the conversion ends, or nullptr
// when the format ends inside it.
const char* ParseConversion(const char* start, const char* p, va_list& args, Conversion& c) {
    auto star = [&] {
        if (*p != '*') {
            while (*p >= '0' && *p <= '9') ++p;
            return;
        }
        c.stars[c.starCount++] = va_arg(args, int);
        ++p;
    };
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    star();
    if (*p == '.') {
        ++p;
        star();
    }
    const char* lengthStart = p;
    while (*p && std::strchr("hljztL", *p)) ++p;
    c.length.assign(lengthStart, p);
    if (!*p) return nullptr;
    c.type = *p++;
    c.spec.assign(start, p);
    return p;
}

template <typename Signed, typename Unsigned>
std::string FormatInteger(const Conversion& c, va_list& args, bool isSigned) {
    return isSigned ? FormatOne(c, static_cast<Signed>(va_arg(args, Signed)))
                    : FormatOne(c, static_cast<Unsigned>(va_arg(args, Unsigned)));
}

// The argument of one conversion, taken from args as its length and type say, as text.
std::string FormatArgument(const Conversion& c, va_list& args) {
    const bool isSigned = c.type == 'd' || c.type == 'i';
    switch (c.type) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
            if (c.length == "l") return FormatInteger<long, unsigned long>(c, args, isSigned);
            if (c.length == "ll") return FormatInteger<long long, unsigned long long>(c, args, isSigned);
            if (c.length == "j") return FormatInteger<intmax_t, uintmax_t>(c, args, isSigned);
            if (c.length == "z") return FormatInteger<ptrdiff_t, size_t>(c, args, isSigned);
            if (c.length == "t") return FormatInteger<ptrdiff_t, size_t>(c, args, isSigned);
            return FormatInteger<int, unsigned>(c, args, isSigned);   // "hh" and "h" arrive promoted
        }
        case 'c':
            return c.length == "l" ? FormatOne(c, va_arg(args, wint_t)) : FormatOne(c, va_arg(args, int));
        case 's':
            return c.length == "l" ? FormatOne(c, va_arg(args, const wchar_t*))
                                   : FormatOne(c, va_arg(args, const char*));
        case 'p':
            return FormatOne(c, va_arg(args, void*));
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            return c.length == "L" ? FormatOne(c, va_arg(args, long double)) : FormatOne(c, va_arg(args, double));
        case 'n':
            (void)va_arg(args, void*);   // a log line writes into no variable of the program
            return {};
        default:
            return c.spec;
    }
}

}  // namespace

std::string FormatLogText(const char* fmt, va_list ap) {
    // A va_list parameter may be a pointer in disguise (an array type decays):
    // a copy of our own is what the helpers take by reference.
    va_list args;
    va_copy(args, ap);
    std::string out;
    const char* p = fmt;
    while (const char* percent = std::strchr(p, '%')) {
        out.append(p, percent);
        if (percent[1] == '%') {
            out += '%';
            p = percent + 2;
            continue;
        }
        Conversion c;
        const char* end = ParseConversion(percent, percent + 1, args, c);
        if (!end) {
            p = percent;   // the format ends inside a conversion: its text is copied
            break;
        }
        out += platform::EscapeControls(FormatArgument(c, args));
        p = end;
    }
    out += p;
    va_end(args);
    return out;
}
