#pragma once
// Starting the running program again in its own place: the same process, the
// program's own file and the arguments it was started with, so the new run finds
// the same folders and settings without a search of PATH.
namespace platform {

// Replaces the process image with /proc/self/exe and the original arguments (as
// /proc/self/cmdline holds them). Every descriptor above standard error is marked
// close-on-exec first: sockets, files and the window system's connection of this
// run must not reach the next one. Returns only when the exec failed; errno then
// tells why.
void RestartInPlace();

}  // namespace platform
