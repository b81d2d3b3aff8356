/*
 * Turns certificate names, ASN.1 strings and times into std::string for the log. ASN.1 strings are
 * converted to UTF-8 by OpenSSL and then passed through Utf8ToAnsi. Utf8ToAnsi keeps valid
 * sequences byte for byte and puts U+FFFD in place of each bad byte. Names are built entry by
 * entry from short names or dotted object text.
 */
#include "ssl/ekey/CertText.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/objects.h>

namespace {

// Length of the valid UTF-8 sequence at s[0..n), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
    const unsigned char c = s[0];
    size_t len;
    unsigned int cp;
    if (c < 0x80) return 1;
    // Lead bytes C0, C1 and F5 to FF are rejected outright, since they can only start overlong or
    // out-of-range forms.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the input is invalid.
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static const unsigned int minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, E2 82 AC decodes to U+20AC, which is at least 0x800, so its length is 3. E0 80
    // 80 decodes to 0, which is below 0x800, so it is invalid.
    if (cp < minimum[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return len;
}

bool IsTrailingSpace(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string Utf8ToAnsi(const char* utf8, int length, bool trimTrailingSpace) {
    if (!utf8 || length <= 0) return {};
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    const size_t n = static_cast<size_t>(length);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        size_t len = Utf8SequenceLength(s + i, n - i);
        if (len == 0) {
            // This is U+FFFD in UTF-8. Only one byte is skipped, so a lone C3 becomes one
            // replacement and the next byte is examined afresh.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(utf8 + i, len);
            i += len;
        }
    }
    if (trimTrailingSpace) {
        while (!out.empty() && IsTrailingSpace(out.back())) out.pop_back();
    }
    return out;
}

std::string Asn1StringToAnsi(ASN1_STRING* s) {
    if (!s) return {};
    unsigned char* utf8 = nullptr;
    // A negative result means failure. The buffer is freed either way, and OPENSSL_free accepts
    // null.
    int length = ASN1_STRING_to_UTF8(&utf8, s);
    std::string text;
    if (length > 0) text = Utf8ToAnsi(reinterpret_cast<const char*>(utf8), length, false);
    OPENSSL_free(utf8);
    return text;
}

std::string X509NameToString(X509_NAME* name) {
    std::string text;
    if (!name) return text;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        const int nid = OBJ_obj2nid(object);
        const char* shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
        text += '/';
        if (shortName) {
            text += shortName;
        } else {
            // Holds up to 80 characters; OBJ_obj2txt truncates longer text. The final argument 1
            // forces the numeric form.
            char dotted[81] = {};
            OBJ_obj2txt(dotted, sizeof dotted, object, 1);
            text += dotted;
        }
        text += '=';
        text += Asn1StringToAnsi(X509_NAME_ENTRY_get_data(entry));
    }
    return text;
}

std::string GetNameEntryByNid(X509_NAME* name, int nid) {
    if (!name) return {};
    // A start of -1 searches from the first entry.
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    return Asn1StringToAnsi(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::string GetSubjectCommonName(X509* cert) {
    if (!cert) return {};
    return GetNameEntryByNid(X509_get_subject_name(cert), NID_commonName);
}

std::string Asn1TimeToString(const ASN1_TIME* time) {
    if (!time) return {};
    // A memory BIO collects the printed time. Its buffer is not NUL-terminated, so the copy uses
    // its length.
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string text;
    if (ASN1_TIME_print(bio, time) > 0) {
        BUF_MEM* mem = nullptr;
        BIO_get_mem_ptr(bio, &mem);
        if (mem) text.assign(mem->data, mem->length);
    }
    BIO_free(bio);
    return text;
}
