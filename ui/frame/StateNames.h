#pragma once
// The names the window shows for task, link and compression states (UTF-8).

extern const char* const g_taskStateNames[8];        // by TaskState
extern const char* const g_taskCompressingNames[2];  // 0 a send task compressing, 1 a receive task decompressing
extern const char* const g_linkStateNames[4];        // by LinkState
extern const char* const g_compressStateNames[6];    // manual compression jobs
extern const char* const g_decompressStateNames[6];  // manual decompression jobs

// The name of a link state; empty for a value outside the table.
const char* LinkStateName(int state);
// The name of a task state; empty for a value outside the table.
const char* TaskStateName(int state);
