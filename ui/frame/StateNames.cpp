/*
 * Fixed UTF-8 name tables for task, link and compression states, and two lookups that index them
 * by state value.
 */
#include "frame/StateNames.h"

const char* const g_taskStateNames[8] = {" ", "等待", "传输中", "在主站,等待对方接收", "完成", "错误", "停止", "删除"};
const char* const g_taskCompressingNames[2] = {"未发送，正压缩", "已接收，正解压缩"};
const char* const g_linkStateNames[4] = {"失败", "正常", "空闲", "连接中"};
const char* const g_compressStateNames[6] = {"不需压缩", "未压缩", "正压缩...", "停止", "完成", "失败"};
const char* const g_decompressStateNames[6] = {"不需解压", "未解压", "正解压...", "停止", "完成", "失败"};

// Checking both ends means a state of 4 or -1 gives no name rather than a read past the four
// entries.
const char* LinkStateName(int state) { return state >= 0 && state < 4 ? g_linkStateNames[state] : ""; }

const char* TaskStateName(int state) { return state >= 0 && state < 8 ? g_taskStateNames[state] : ""; }
