#pragma once
// The README as a newcomer reads it: the commands it gives, taken from the file
// as written, so that the tests run what the README says and not a copy of it.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace run_test {

// The README's inline code spans (`...`), in order.
inline std::vector<std::string> ReadmeCodeSpans() {
    const std::string text = testing_support::ReadFile(MIRVO_SOURCE_DIR "/README.md");
    static const std::regex span("`([^`\n]+)`");
    std::vector<std::string> spans;
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) spans.push_back((*it)[1]);
    return spans;
}

inline std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The first code span that starts with prefix, split into words; empty when the
// README has none.
inline std::vector<std::string> ReadmeCommand(const std::string& prefix) {
    for (const auto& span : ReadmeCodeSpans())
        if (span.rfind(prefix, 0) == 0) return Words(span);
    return {};
}

// The targets scripts/run builds ("cmake --build ... --target A B").
inline std::set<std::string> RunScriptTargets() {
    std::set<std::string> targets;
    for (const auto& line : testing_support::ReadLines(MIRVO_SOURCE_DIR "/scripts/run")) {
        if (line.find("cmake --build") == std::string::npos) continue;
        const auto words = Words(line);
        bool named = false;
        for (const auto& word : words) {
            if (named) targets.insert(word);
            named = named || word == "--target";
        }
    }
    return targets;
}

// A word of the README with its placeholders (the build folder "build", FILE, DIR)
// put for the test's own.
// The placeholder is the whole word or its start before a '/' or '.' ("FILE.ok").
inline std::string Substitute(const std::string& word, const std::string& placeholder, const std::string& value) {
    if (word.rfind(placeholder, 0) != 0) return word;
    const std::string rest = word.substr(placeholder.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '.' ? value + rest : word;
}

}  // namespace run_test
