// docs/ARCHITECTURE.md as a newcomer reads it: every file or folder it names is
// given from the top of the source tree and is there, and a name of the code given
// with its file is found in that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A code span names a path when it holds a '/' or ends like a source file; a span
// with a space is a command, and one without either is a name in the code or an
// example file ("a.txt").
bool NamesAPath(const std::string& span) {
    static const std::regex sourceFile(R"(.*\.(cpp|h|md)$)");
    if (span.find_first_of(" \t") != std::string::npos) return false;
    return span.find('/') != std::string::npos || std::regex_match(span, sourceFile);
}

// The paths a page names in its code spans. Link targets are not among them: a
// markdown link is relative to the page's own folder, not to the top of the tree.
std::vector<std::string> PathsOfPage(const std::string& text) {
    static const std::regex span("`([^`\n]+)`");
    std::vector<std::string> paths;
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it)
        if (NamesAPath((*it)[1])) paths.push_back((*it)[1]);
    return paths;
}

const fs::path kRoot = MIRVO_SOURCE_DIR;

std::string ArchitecturePage() { return testing_support::ReadFile((kRoot / "docs/ARCHITECTURE.md").string()); }

TEST(ArchitecturePage, CodeSpansThatNamePaths) {
    struct {
        const char* span;
        bool path;
    } const cases[] = {
        {"engine/send/AddSendTask.cpp", true},
        {"ui/frame/", true},
        {"tools/tovalin", true},
        {"MainFrame.cpp", true},   // a file, though not from the top of the tree
        {"HubConnection", false},
        {"a.txt.ok", false},
        {"cmake --build build", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesAPath(c.span), c.path) << c.span;
    EXPECT_EQ(PathsOfPage("`HubConnection` (`ssl/HubConnection.cpp`) and `a.txt`"),
              std::vector<std::string>{"ssl/HubConnection.cpp"});
}

// Relative to the page's folder a path would be docs/...; relative to a source
// folder it would miss that folder: only the top of the tree is the reader's.
TEST(ArchitecturePage, EveryPathItNamesIsRepoRelativeAndExists) {
    const std::string text = ArchitecturePage();
    ASSERT_FALSE(text.empty()) << "docs/ARCHITECTURE.md cannot be read";
    const std::vector<std::string> paths = PathsOfPage(text);
    ASSERT_FALSE(paths.empty()) << "the page names no path";
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(fs::path(path).is_absolute());
        EXPECT_EQ(path.find(".."), std::string::npos);
        const fs::path onDisk = kRoot / path;
        EXPECT_TRUE(fs::exists(onDisk)) << "no " << path << " from the top of the tree";
        if (path.back() == '/') {
            EXPECT_TRUE(fs::is_directory(onDisk)) << path << " is no folder";
        }
    }
}

// "`HubConnection` (`ssl/HubConnection.cpp`": a name of the code and the file the
// page places it in, the first path of the parentheses after it.
TEST(ArchitecturePage, ANameGivenWithItsFileIsInThatFile) {
    const std::string text = ArchitecturePage();
    static const std::regex placed(R"(`(\w+)` \(`([^`\n]+)`)");
    size_t checked = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), placed), end; it != end; ++it) {
        const std::string name = (*it)[1], path = (*it)[2];
        if (!NamesAPath(path) || path.back() == '/') continue;
        SCOPED_TRACE(name + " in " + path);
        const std::string file = testing_support::ReadFile((kRoot / path).string());
        EXPECT_TRUE(std::regex_search(file, std::regex("\\b" + name + "\\b"))) << path << " does not name " << name;
        ++checked;
    }
    EXPECT_GT(checked, 0u) << "the page places no name in a file";
}

}  // namespace
