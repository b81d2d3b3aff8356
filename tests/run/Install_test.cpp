// The README's `cmake --install` of this build into a fresh prefix: the program
// and its flag tool in bin/, the About box's page, the desktop entry naming the
// program and its icon by that prefix, and the hub's CA only when the build was
// told of one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "run/DemoStation.h"
#include "run/Readme.h"
#include "support/TestSupport.h"

namespace {

TEST(InstallTest, PutsTheProgramInBinAndADesktopEntryThatNamesIt) {
#ifndef MIRVO_GUI_BUILT
    GTEST_SKIP() << "the window is not built";
#else
    testing_support::TempDir dir;
    const std::string prefix = dir / "mirvo";
    const auto command = run_test::ReadmeCommand("cmake --install");
    ASSERT_FALSE(command.empty()) << "the README gives no install command";
    std::vector<std::string> args{MIRVO_CMAKE_COMMAND};
    for (size_t i = 1; i < command.size(); ++i)
        args.push_back(run_test::Substitute(run_test::Substitute(command[i], "build", MIRVO_BUILD_DIR), "DIR", prefix));
    ASSERT_EQ(run_test::RunProgram(args), 0);

    for (const char* program : {"mirvo", "tovalin"}) {
        struct stat st {};
        ASSERT_EQ(stat((prefix + "/bin/" + program).c_str(), &st), 0) << program;
        EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << program;
    }
    // The installed flag tool works where it lies.
    const std::string report = dir / "report.txt";
    testing_support::WriteFile(report, "data");
    ASSERT_EQ(run_test::RunProgram({prefix + "/bin/tovalin", report}), 0);
    EXPECT_TRUE(platform::PathExists(report + ".ok"));
    // The About box's page, beside the program's folder as the box looks for it.
    EXPECT_EQ(testing_support::ReadFile(prefix + "/bin/../share/doc/mirvo/README.md"),
              testing_support::ReadFile(std::string(MIRVO_SOURCE_DIR) + "/README.md"));
    const std::string icon = prefix + "/share/icons/hicolor/256x256/apps/mirvo.png";
    EXPECT_EQ(testing_support::ReadFile(icon).rfind("\x89PNG", 0), 0u);

    const auto entry = testing_support::ReadLines(prefix + "/share/applications/mirvo.desktop");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry[0], "[Desktop Entry]");
    for (const auto& line : std::vector<std::string>{"Type=Application", "Exec=" + prefix + "/bin/mirvo", "Icon=" + icon})
        EXPECT_NE(std::find(entry.begin(), entry.end(), line), entry.end()) << line;

    // The site's CA when the build names one (MIRVO_HUB_CA); else none, and the
    // program says at log-on that it has none.
    const std::string ca = prefix + "/share/mirvo/ca.cer";
    if (std::string(MIRVO_HUB_CA_FILE).empty()) EXPECT_FALSE(platform::PathExists(ca));
    else EXPECT_EQ(testing_support::ReadFile(ca), testing_support::ReadFile(MIRVO_HUB_CA_FILE));
#endif
}

}  // namespace
