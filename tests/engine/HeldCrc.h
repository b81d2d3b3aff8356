#pragma once
// A CRC-32 calculator whose first read is held until the test lets it go: the
// seam where a whole-file read meets the other threads.
#include <atomic>
#include <cstddef>

#include "engine/crc/FileCrc32.h"
#include "support/TestSupport.h"

class HeldCrc : public FileCrc32 {
public:
    testing_support::Signal reached;
    testing_support::Signal release;
    // The read is held still (not let go, nor given up on).
    bool Holding() const { return m_holding; }

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        if (!m_passed.exchange(true)) {
            m_holding = true;
            reached.Set();
            release.Wait(testing_support::kResultWaitMs);   // only against a hang: the test lets go
            m_holding = false;
        }
        return FileCrc32::ReadChunk(fd, buffer, size);
    }

private:
    std::atomic<bool> m_passed{false};
    std::atomic<bool> m_holding{false};
};
