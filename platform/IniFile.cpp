/*
 * Keeps each INI file as its list of raw lines, each tagged with the index of the header line it
 * falls under (-1 before the first header), so lookups and edits leave every untouched line,
 * comment and blank as read. Get, Set and the deletions find the first matching header, then walk
 * only the lines tagged with it; each insert or erase shifts the tags of later sections so they
 * still point at their headers. The profile readers go through a mutex-guarded cache of up to 16
 * parsed files, re-parsed when a file's stamp changes, while each write loads the file afresh,
 * saves it and drops the cache entry.
 */
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/FileSystem.h"
#include "platform/StringUtil.h"

namespace platform {

namespace {

// Only the opening bracket is required: "[abc" with no closing bracket is still a header, and
// HeaderName then takes everything after the '['.
bool IsHeader(const std::string& trimmed) { return trimmed.size() >= 2 && trimmed.front() == '['; }

std::string HeaderName(const std::string& trimmed) {
    size_t close = trimmed.find(']');
    // Takes the text up to the first ']' and trims it: "[ Main ] ; x" gives "Main".
    std::string inner = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    return Trim(inner);
}

// Strips one pair of matching quotes, double or single; a value whose two ends differ, or a single
// quote character alone, is returned unchanged.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Windows caches profile files; reading one key per call must not re-read a large
// detail.ini thousands of times, so parsed files are kept while unchanged on disk.
struct CacheEntry {
    std::string path;
    FileStamp stamp;
    IniFile ini;
};
std::mutex g_cacheLock;
std::vector<CacheEntry> g_cache;

template <class Fn>
auto WithCachedFile(const std::string& path, Fn fn) {
    // fn runs and its result is built while this lock is held, so callers get a value, never a
    // reference into the cache, and fn must not call back into the cache.
    std::lock_guard<std::mutex> guard(g_cacheLock);
    // The stamp is taken before the lookup; an entry whose stamp differs is re-parsed in place,
    // and a file that cannot be read is cached too, as an empty file.
    FileStamp stamp = GetFileStamp(path);
    for (auto& e : g_cache) {
        if (e.path == path) {
            if (!(e.stamp == stamp)) {
                e.ini.Load(path);
                e.stamp = stamp;
            }
            return fn(e.ini);
        }
    }
    // At 16 entries the one inserted earliest goes; a hit does not move its entry, so this is
    // first-in-first-out, not least-recently-used.
    if (g_cache.size() >= 16) g_cache.erase(g_cache.begin());
    g_cache.push_back({path, stamp, IniFile()});
    g_cache.back().ini.Load(path);
    return fn(g_cache.back().ini);
}

// Called after every write: a rewrite with the same size and the same modification time would
// leave the stamp equal and the old parse in use.
void ForgetCachedFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
        if (it->path == path) {
            g_cache.erase(it);
            return;
        }
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    m_lines.clear();
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    Parse(text);
    return true;
}

void IniFile::Parse(const std::string& text) {
    m_lines.clear();
    // A single "\r\n" anywhere makes every saved line end in CRLF; a file with none, or an empty
    // one, uses "\n".
    m_eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    size_t pos = 0;
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    int section = -1;
    // A final newline ends the loop without an empty last line, and Text() puts an ending after
    // every line, so a file ending in a newline round-trips unchanged.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A header's tag is its own line index; lines before any header keep -1 and no lookup
        // reaches them.
        if (IsHeader(Trim(raw))) section = static_cast<int>(m_lines.size());
        m_lines.push_back({raw, section});
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
}

bool IniFile::SplitKeyLine(const std::string& raw, std::string& key, std::string& value) {
    std::string t = Trim(raw);
    // Only ';' starts a comment; a line without '=' is a key with an empty value.
    if (t.empty() || t[0] == ';' || IsHeader(t)) return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
        key = t;
        value.clear();
    } else {
        key = Trim(t.substr(0, eq));
        // Trimmed before unquoting, so quotes keep inner blanks: a value written as " x " in
        // quotes reads back with both spaces.
        value = Unquote(Trim(t.substr(eq + 1)));
    }
    return true;
}

int IniFile::FindSection(const std::string& section) const {
    std::string want = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string t = Trim(m_lines[i].raw);
        if (IsHeader(t) && EqualsNoCase(HeaderName(t), want)) return static_cast<int>(i);
    }
    return -1;
}

int IniFile::FindKey(int header, const std::string& key) const {
    std::string want = Trim(key);
    // The walk stops at the first line of another section, so only the first section of a
    // duplicate name is searched, and the first matching key in it wins.
    for (size_t i = header + 1; i < m_lines.size() && m_lines[i].section == header; ++i) {
        std::string k, v;
        if (SplitKeyLine(m_lines[i].raw, k, v) && EqualsNoCase(k, want)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    int header = FindSection(section);
    if (header < 0) return std::nullopt;
    int line = FindKey(header, key);
    if (line < 0) return std::nullopt;
    std::string k, v;
    SplitKeyLine(m_lines[line].raw, k, v);
    return v;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    // The value goes out untrimmed and unquoted, so outer blanks in it are lost on the next read.
    std::string newLine = Trim(key) + "=" + value;
    int header = FindSection(section);
    if (header < 0) {
        // The blank separator takes the last line's tag, so that section's lines stay contiguous.
        if (!m_lines.empty() && !Trim(m_lines.back().raw).empty()) m_lines.push_back({"", m_lines.back().section});
        header = static_cast<int>(m_lines.size());
        m_lines.push_back({"[" + Trim(section) + "]", header});
        m_lines.push_back({newLine, header});
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        // The whole line is replaced, dropping any spacing or quotes the old line had.
        m_lines[line].raw = newLine;
        return;
    }
    // After the last non-blank line of the section.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < m_lines.size() && m_lines[i].section == header; ++i)
        if (!Trim(m_lines[i].raw).empty()) insertAt = i + 1;
    // Trailing blank lines stay between the new key and the next header.
    m_lines.insert(m_lines.begin() + insertAt, Line{newLine, header});
    // Every header at or after insertAt moved down one. Example: key inserted at 8, next header
    // was 9; it is now 10 and its lines' tag 9 becomes 10, while tags below 8 stay.
    for (size_t i = insertAt + 1; i < m_lines.size(); ++i)
        if (m_lines[i].section >= static_cast<int>(insertAt)) ++m_lines[i].section;
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    int header = FindSection(section);
    if (header < 0) return;
    int line = FindKey(header, key);
    if (line < 0) return;
    m_lines.erase(m_lines.begin() + line);
    // The erased line is a key, not a header, so only tags of later headers move, each down by
    // one.
    for (size_t i = line; i < m_lines.size(); ++i)
        if (m_lines[i].section > line) --m_lines[i].section;
}

void IniFile::DeleteSection(const std::string& section) {
    int header = FindSection(section);
    if (header < 0) return;
    size_t end = header + 1;
    while (end < m_lines.size() && m_lines[end].section == header) ++end;
    // Header, keys, comments and trailing blanks all go, and later tags drop by that count; a
    // later section of the same name stays.
    const int removed = static_cast<int>(end - header);
    m_lines.erase(m_lines.begin() + header, m_lines.begin() + end);
    for (size_t i = header; i < m_lines.size(); ++i)
        if (m_lines[i].section > header) m_lines[i].section -= removed;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& l : m_lines) {
        std::string t = Trim(l.raw);
        if (IsHeader(t)) names.push_back(HeaderName(t));
    }
    return names;
}

std::string IniFile::Text() const {
    std::string out;
    for (const auto& l : m_lines) out += l.raw + m_eol;
    return out;
}

bool IniFile::Save(const std::string& path) const { return WriteWholeFileAtomic(path, Text()); }

int ParseWindowsInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    // A prefix needs a character after the '0', and OR with 0x20 folds upper case: "0X1f" is hex,
    // while "0" alone or "08" stays decimal.
    if (i + 1 < text.size() && text[i] == '0') {
        char p = static_cast<char>(text[i + 1] | 0x20);
        if (p == 'x') base = 16;
        else if (p == 'o') base = 8;
        else if (p == 'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else break;
        // Letters are read as hex digits in any base and then rejected when not below it: "0b102"
        // gives 2, "12abc" gives 12.
        if (digit >= base) break;
        // uint32_t arithmetic wraps modulo 2^32: "4294967297" gives 1.
        value = value * base + digit;
    }
    // Negated unsigned, then reinterpreted: "-0x10" gives 4294967280, returned as -16.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& file) {
    auto v = WithCachedFile(file, [&](IniFile& ini) { return ini.Get(section, key); });
    // A found value is already trimmed and unquoted; the default is trimmed to match, never
    // unquoted.
    return v ? *v : Trim(defaultValue);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& file) {
    auto v = WithCachedFile(file, [&](IniFile& ini) { return ini.Get(section, key); });
    // An empty value gives the default, but one without digits, such as "abc", gives 0.
    if (!v || v->empty()) return defaultValue;
    return ParseWindowsInt(*v);
}

bool WritePrivateProfileString(const std::string& section, const std::string* key,
                               const std::string* value, const std::string& file) {
    IniFile ini;
    // Loaded afresh, not from the cache; a missing or unreadable file starts empty, so the write
    // creates it.
    ini.Load(file);
    if (!key) ini.DeleteSection(section);
    else if (!value) ini.DeleteKey(section, *key);
    else ini.Set(section, *key, *value);
    bool ok = ini.Save(file);
    // Dropped whether or not the save succeeded.
    ForgetCachedFile(file);
    return ok;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file) {
    return WritePrivateProfileString(section, &key, &value, file);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file) {
    return WithCachedFile(file, [&](IniFile& ini) { return ini.SectionNames(); });
}

}  // namespace platform
