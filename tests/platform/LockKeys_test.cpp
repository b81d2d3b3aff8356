// Scroll Lock as the keyboards' lights show it: on when any keyboard's light is
// on, off when all are off, unknown without a keyboard that has one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/LockKeys.h"
#include "support/TestSupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// One keyboard light as the fake folder holds it: name is the light's subfolder, and brightness is
// written, with a newline, as that subfolder's brightness file.
struct Light {
    std::string name;
    std::string brightness;
};

// The expected answer is nullopt where no Scroll Lock light can be read, rather than false.
struct Case {
    const char* what;
    std::vector<Light> lights;
    std::optional<bool> on;
};

}  // namespace

TEST(LockKeys, ScrollLockFollowsTheKeyboardsLights) {
    const Case cases[] = {
        {"no lights at all", {}, std::nullopt},
        {"lights, none of them Scroll Lock", {{"input3::capslock", "1"}, {"input3::numlock", "1"}}, std::nullopt},
        {"one keyboard, off", {{"input3::scrolllock", "0"}, {"input3::capslock", "1"}}, false},
        {"one keyboard, on", {{"input3::scrolllock", "1"}}, true},
        {"two keyboards, one on", {{"input3::scrolllock", "0"}, {"input7::scrolllock", "255"}}, true},
        {"a light that cannot be read counts for nothing", {{"input3::scrolllock", ""}}, std::nullopt},
    };
    // Each case gets a fresh folder, so the lights of one case never count in the next.
    for (const Case& c : cases) {
        TempDir dir;
        for (const Light& light : c.lights) {
            ASSERT_TRUE(platform::CreateDirectories(dir / light.name));
            // "255" as well as "1" reads as on, and an empty brightness counts as no light at all.
            WriteFile(dir / (light.name + "/brightness"), light.brightness + "\n");
        }
        EXPECT_EQ(platform::ScrollLockOn(dir.Path()), c.on) << c.what;
    }
    // A folder that does not exist gives unknown, not off.
    EXPECT_EQ(platform::ScrollLockOn("/no/such/folder"), std::nullopt);
}
