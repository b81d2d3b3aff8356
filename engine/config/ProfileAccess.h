#pragma once
// Typed access to the keys of a profile (INI) file as the configuration files use
// them: texts read into a buffer of a given size, integers, and flags.
#include <string>

#include "platform/IniFile.h"

class ProfileReader {
public:
    // A missing or unreadable file reads as empty: every key gives its default.
    explicit ProfileReader(const std::string& path);

    // A text read into a buffer of bufferSize: at most bufferSize - 1 bytes in the
    // hub's code page, cut between characters.
    std::string Text(const std::string& section, const std::string& key, size_t bufferSize,
                     const std::string& defaultValue = "") const;
    // An integer as the profile calls parse it; a missing or empty value gives the
    // default and text without digits gives 0.
    int Int(const std::string& section, const std::string& key, int defaultValue) const;
    // An integer where any non-zero value means 1.
    int Flag(const std::string& section, const std::string& key, int defaultValue) const;

private:
    platform::IniFile m_ini;
};

class ProfileWriter {
public:
    // Starts from the file as it stands (keys not written keep their lines) or, with
    // fresh set, from an empty file that replaces it.
    ProfileWriter(const std::string& path, bool fresh);

    void Text(const std::string& section, const std::string& key, const std::string& value);
    void Int(const std::string& section, const std::string& key, int value);   // "%d"
    void Flag(const std::string& section, const std::string& key, int value);  // "1" or "0"
    // Writes the whole file at once under a temporary name, creating its folder when
    // missing; false when that fails.
    bool Save() const;

private:
    std::string m_path;
    platform::IniFile m_ini;
};
