#pragma once
// The lock keys' state for the status bar. Linux gives no program a keyboard's
// lock state in general (an X server keeps its own, a Wayland compositor tells
// only the window with the focus); what every program can read is the kernel's
// keyboard lights, /sys/class/leds/<input>::scrolllock, which follow the key on
// the console and wherever the desktop drives the lights.
#include <optional>
#include <string>

namespace platform {

// The folder of the kernel's lights: /sys/class/leds, or MIRVO_LED_DIR when set
// (tests put lights of their own there).
std::string LedFolder();

// On while any keyboard's Scroll Lock light is on; nothing when no keyboard in
// ledFolder has one (the state cannot be told).
std::optional<bool> ScrollLockOn(const std::string& ledFolder);

}  // namespace platform
