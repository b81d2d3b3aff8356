#pragma once
// Section, key sizes and defaults shared by the configuration readers and writers.
#include <cstddef>

namespace config_keys {

constexpr const char* kConfigSection = "CONFIG";

// Buffer sizes the readers use: a value keeps at most size - 1 bytes.
constexpr size_t kIdBuffer = 64;          // USERID, UserName
constexpr size_t kAddressBuffer = 16;     // IpAddress1..4, DDNaddr, VSATaddr
constexpr size_t kPathBuffer = 127;       // path rules, folders, program and sound files
constexpr size_t kDemoBuffer = 256;       // a business type's description
constexpr size_t kTimeListBuffer = 1024;  // TimerSendTimes
constexpr size_t kNameListBuffer = 19200; // LinkUsers, AdvnTypes

constexpr int kDefaultEndTime = 2400;
constexpr int kDefaultScanFreq = 1;

}  // namespace config_keys
