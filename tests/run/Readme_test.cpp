// The README's commands as it writes them, run against this build: each program
// it names under "build/" is one scripts/run builds, and it does what the README
// says it does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "run/DemoStation.h"
#include "run/Readme.h"
#include "support/TestSupport.h"

namespace {

using run_test::Substitute;

// The flag command ("`build/... FILE` makes `FILE.ok`"): it runs on a file in a send
// folder and the flag the README names appears beside it.
TEST(ReadmeTest, TheFlagCommandIsBuiltByTheRunScriptAndMakesTheFlag) {
    const std::vector<std::string> spans = run_test::ReadmeCodeSpans();
    size_t at = 0;
    while (at < spans.size() && !(spans[at].rfind("build/", 0) == 0 && spans[at].find("tovalin") != std::string::npos))
        ++at;
    ASSERT_LT(at + 1, spans.size()) << "the README gives no tovalin command and what it makes";
    const auto command = run_test::Words(spans[at]);
    const std::string made = spans[at + 1];
    ASSERT_EQ(made.rfind("FILE", 0), 0u) << "what the command makes: " << made;

    const std::string program = command[0];
    EXPECT_EQ(run_test::RunScriptTargets().count(program.substr(program.rfind('/') + 1)), 1u)
        << "scripts/run does not build " << program;

    testing_support::TempDir dir;
    const std::string file = dir / "report.txt";
    testing_support::WriteFile(file, "data");
    std::vector<std::string> args;
    for (const auto& word : command) args.push_back(Substitute(Substitute(word, "build", MIRVO_BUILD_DIR), "FILE", file));
    struct stat st {};
    ASSERT_EQ(stat(args[0].c_str(), &st), 0) << args[0];
    ASSERT_TRUE(S_ISREG(st.st_mode)) << args[0] << " is not a program";
    ASSERT_EQ(run_test::RunProgram(args), 0);
    EXPECT_TRUE(platform::PathExists(Substitute(made, "FILE", file))) << made;
}

}  // namespace
