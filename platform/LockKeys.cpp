/*
 * Reports Scroll Lock from the kernel's lights: every entry of the folder whose name ends in
 * "::scrolllock" has its brightness read, and any level above zero means on.
 */
#include "platform/LockKeys.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

std::string LedFolder() {
    const char* folder = std::getenv("MIRVO_LED_DIR");
    // An empty MIRVO_LED_DIR counts as unset.
    return folder && *folder ? folder : "/sys/class/leds";
}

std::optional<bool> ScrollLockOn(const std::string& ledFolder) {
    DIR* dir = opendir(ledFolder.c_str());
    if (!dir) return std::nullopt;
    static constexpr char kSuffix[] = "::scrolllock";
    constexpr size_t kSuffixLength = sizeof kSuffix - 1;
    std::optional<bool> on;
    while (const dirent* entry = readdir(dir)) {
        const size_t length = strlen(entry->d_name);
        // The name needs something before the suffix; a bare "::scrolllock" is skipped.
        if (length <= kSuffixLength || strcmp(entry->d_name + length - kSuffixLength, kSuffix) != 0) continue;
        std::ifstream brightness(ledFolder + "/" + entry->d_name + "/brightness");
        int level = 0;
        // An unreadable brightness is skipped, not counted as off.
        if (!(brightness >> level)) continue;
        // Once any light reads above 0 the answer stays true; readable lights all at 0 give false,
        // none readable gives nothing.
        on = on.value_or(false) || level > 0;
    }
    closedir(dir);
    return on;
}

}  // namespace platform
