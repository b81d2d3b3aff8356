#pragma once
// Windows critical sections are recursive: the holder may enter again.
#include <mutex>

namespace platform {

using CriticalSection = std::recursive_mutex;

}  // namespace platform
