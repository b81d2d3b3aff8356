#pragma once
// INI files with the private-profile semantics of Windows: sections and keys match
// without regard to case, names and values are trimmed, a value in matching quotes
// loses them, the first of duplicate sections or keys wins, and writing a key
// changes only its own line (a new key goes after the last line of its section).
// Files are UTF-8; the line ending of an existing file is kept.
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& file);
// Integer parsing as Windows does it: leading blanks, an optional sign, a "0x" (hex),
// "0o" (octal) or "0b" (binary) prefix, digits up to the first other character,
// wrapping modulo 2^32. A missing key or an empty value gives the default; a value
// without digits gives 0.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& file);
// value null deletes the key; key null deletes the whole section. Returns false when
// the file cannot be written.
bool WritePrivateProfileString(const std::string& section, const std::string* key,
                               const std::string* value, const std::string& file);
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file);
// Names of all sections, in file order.
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file);

// The parser behind the functions above, for code that reads many keys at once.
class IniFile {
public:
    bool Load(const std::string& path);   // false when the file cannot be read (then empty)
    void Parse(const std::string& text);
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);
    void DeleteSection(const std::string& section);
    std::vector<std::string> SectionNames() const;
    std::string Text() const;
    bool Save(const std::string& path) const;   // written to a temporary name, then renamed

private:
    struct Line {
        std::string raw;       // the line as it stands, without its line ending
        int section = -1;      // index of the section header this line belongs to
    };
    int FindSection(const std::string& section) const;           // header line index or -1
    int FindKey(int header, const std::string& key) const;       // line index or -1
    static bool SplitKeyLine(const std::string& raw, std::string& key, std::string& value);

    std::vector<Line> m_lines;
    std::string m_eol = "\n";
};

int ParseWindowsInt(const std::string& text);

}  // namespace platform
