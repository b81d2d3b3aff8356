/*
 * Takes the three file-permission rights out of the calling thread's effective capabilities and
 * restores them later. The constructor reads both 32-bit capability words with capget, saves the
 * effective words, clears the rights and writes the result with capset. The destructor restores
 * the saved words only after a successful drop.
 */
#include "support/FilePermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr unsigned kFileRights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool ReadCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool WriteCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};   // 0: this thread
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

OrdinaryFilePermissions::OrdinaryFilePermissions() {
    __user_cap_data_struct data[2] = {};
    if (!ReadCapabilities(data)) return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    bool any = false;
    for (unsigned right : kFileRights) {
        // Right r sits in word r/32, bit r%32, so CAP_FOWNER (3) is word 0, bit 3.
        any = any || (data[right / 32].effective & (1u << (right % 32))) != 0;
        data[right / 32].effective &= ~(1u << (right % 32));
    }
    if (!any) {
        m_holds = true;
        return;
    }
    m_dropped = m_holds = WriteCapabilities(data);
}

OrdinaryFilePermissions::~OrdinaryFilePermissions() {
    if (!m_dropped) return;
    __user_cap_data_struct data[2] = {};
    // Re-reading keeps the current permitted and inheritable sets, so only the effective words go
    // back.
    if (!ReadCapabilities(data)) return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    WriteCapabilities(data);
}

}  // namespace testing_support
