/*
 * ProfileReader loads the file once in its constructor and answers every read from that in-memory
 * copy. ProfileWriter gathers sets in memory, optionally on top of the loaded file, and writes to
 * disk only in Save. Section names and text values pass through OneLine before they are stored.
 */
#include "engine/config/ProfileAccess.h"

#include "engine/Utils.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/StringUtil.h"

namespace {
// A line break inside a name or value would start a new line of the file and so
// forge keys or sections; it becomes a blank.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}
}  // namespace

ProfileReader::ProfileReader(const std::string& path) { m_ini.Load(path); }

std::string ProfileReader::Text(const std::string& section, const std::string& key, size_t bufferSize,
                                const std::string& defaultValue) const {
    auto value = m_ini.Get(section, key);
    // Only the default is trimmed; a stored value is used as read. Both are then cut: bufferSize
    // 33 allows 32 bytes, and 0 allows none.
    std::string text = value ? *value : platform::Trim(defaultValue);
    return CutToHubBytes(text, bufferSize > 0 ? bufferSize - 1 : 0);
}

int ProfileReader::Int(const std::string& section, const std::string& key, int defaultValue) const {
    auto value = m_ini.Get(section, key);
    if (!value || value->empty()) return defaultValue;
    return platform::ParseWindowsInt(*value);
}

int ProfileReader::Flag(const std::string& section, const std::string& key, int defaultValue) const {
    // Any non-zero parse, such as 5, reads as 1.
    return Int(section, key, defaultValue) != 0 ? 1 : 0;
}

ProfileWriter::ProfileWriter(const std::string& path, bool fresh) : m_path(path) {
    if (!fresh) m_ini.Load(path);
}

void ProfileWriter::Text(const std::string& section, const std::string& key, const std::string& value) {
    m_ini.Set(OneLine(section), key, OneLine(value));
}

void ProfileWriter::Int(const std::string& section, const std::string& key, int value) {
    m_ini.Set(OneLine(section), key, std::to_string(value));
}

void ProfileWriter::Flag(const std::string& section, const std::string& key, int value) {
    m_ini.Set(OneLine(section), key, value ? "1" : "0");
}

bool ProfileWriter::Save() const {
    std::string folder = ExtractFileDir(m_path);
    // The MakeDirs result is ignored; only the Save result is returned.
    if (!folder.empty()) MakeDirs(folder);
    return m_ini.Save(m_path);
}
