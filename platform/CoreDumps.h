#pragma once
// Keeping the process's memory out of core dumps. The station keeps the token PIN
// and the system password in memory for reconnects, so a crash must not write
// them to a core file.

namespace platform {

// Switches core dumps off for this process: the core file size limit becomes 0
// (soft and hard, so nothing later in the process raises it again) and the
// process is marked not dumpable, which also covers core handlers that ignore the
// limit (a piped core_pattern) and keeps other processes of the same user from
// reading its memory. Call it first thing in main(), before any secret is read.
// 0, or the errno of the first step that failed (the other is still taken).
int DisableCoreDumps();

}  // namespace platform
