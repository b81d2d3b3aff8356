#pragma once
// Points the system log at a file of a temporary program home for one test, so the
// test can read the lines the engine wrote.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "support/TestSupport.h"

class MainLogCapture {
public:
    MainLogCapture() { g_mainLog.SetFile("capture.log"); }
    const testing_support::ProgramHome& Home() const { return m_home; }
    std::vector<std::string> Lines() const { return testing_support::ReadLines(m_home.LogDir() + "/capture.log"); }
    // Lines holding text, each cut to what follows the level name.
    std::vector<std::string> Matching(const std::string& text) const {
        std::vector<std::string> hits;
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos) hits.push_back(line.substr(line.find("] ") + 2));
        return hits;
    }
    bool Contains(const std::string& text) const { return !Matching(text).empty(); }
    // The level name the line holding text was written with, or "".
    std::string LevelOf(const std::string& text) const {
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos) {
                size_t open = line.find(" [");
                return line.substr(open + 2, line.find(']', open) - open - 2);
            }
        return std::string();
    }

private:
    testing_support::ProgramHome m_home;
};
