// scripts/run as it is, run on a small tree of its own with real CMake and ninja:
// two programs where it looks for mirvo and tovalin, their sources found by a
// glob checked at every build as the project's are, and a set-up with nothing to
// install. It says that the first build takes some minutes only while a program is
// not built yet, never beside ninja's "no work to do".
#include <gtest/gtest.h>

#include <string>

#include "platform/FileSystem.h"
#include "run/DemoStation.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr const char* kNote = "the first build takes some minutes";
constexpr const char* kNoWork = "ninja: no work to do.";

// root/scripts/run (the project's), a set-up that installs nothing, and the
// project: mirvo in build/ui, tovalin in build/tools/tovalin, both of src/*.c.
void MakeTree(const std::string& root) {
    platform::CreateDirectories(root + "/scripts");
    platform::CreateDirectories(root + "/src");
    WriteFile(root + "/scripts/run", ReadFile(MIRVO_SOURCE_DIR "/scripts/run"));
    WriteFile(root + "/scripts/setup", "exit 0\n");
    WriteFile(root + "/src/main.c", "int main(void) { return 0; }\n");
    WriteFile(root + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\n"
              "project(station C)\n"
              "file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.c)\n"
              "add_executable(mirvo ${sources})\n"
              "set_target_properties(mirvo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ui)\n"
              "add_executable(tovalin ${sources})\n"
              "set_target_properties(tovalin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/tovalin)\n");
}

TEST(RunScriptTest, SaysTheFirstBuildTakesMinutesOnlyWhileAProgramIsNotBuilt) {
    testing_support::TempDir dir;
    const std::string root = dir / "tree";
    MakeTree(root);
    struct {
        const char* run;
        const char* source;   // the program's source for this run; null: as it is
        bool note;
        bool noWork;
    } const runs[] = {
        {"the first", nullptr, true, false},
        {"with nothing to build", nullptr, false, true},
        {"after a source changed", "int main(void) { return 0; }  // changed\n", false, false},
    };
    const std::string output = dir / "output.txt";
    for (const auto& r : runs) {
        SCOPED_TRACE(r.run);
        if (r.source) WriteFile(root + "/src/main.c", r.source);
        const int status =
            run_test::RunProgram({"env", "MIRVO_HOME=" + root + "/home", "bash", root + "/scripts/run"}, output);
        const std::string printed = ReadFile(output);
        ASSERT_EQ(status, 0) << printed;
        EXPECT_EQ(printed.find(kNote) != std::string::npos, r.note) << printed;
        EXPECT_EQ(printed.find(kNoWork) != std::string::npos, r.noWork) << printed;
        // Said before the build, not after it.
        if (r.note) {
            EXPECT_LT(printed.find(kNote), printed.find("Linking C executable")) << printed;
        }
        EXPECT_TRUE(platform::PathExists(root + "/build/ui/mirvo"));
        EXPECT_TRUE(platform::PathExists(root + "/build/tools/tovalin/tovalin"));
    }
}

}  // namespace
