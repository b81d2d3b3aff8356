/*
 * Sets the core size limit to zero and clears the dumpable flag, trying both even when one fails.
 */
#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

namespace platform {

int DisableCoreDumps() {
    int error = 0;
    const rlimit none {0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) error = errno;
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && !error) error = errno;
    return error;
}

}  // namespace platform
