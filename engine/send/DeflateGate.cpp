/*
 * Try counts a rest down and makes the block after it a probe; Note counts misses and starts a
 * rest after four in a row, or after a probe that missed.
 */
#include "engine/send/DeflateGate.h"

#include <algorithm>
#include <utility>

bool DeflateGate::Try() {
    if (m_always) return true;
    if (m_probeOut) return false;
    if (m_rest > 0) {
        // A rest of 16 returns false 16 times, and the sixteenth call sets m_probeDue.
        m_probeDue = --m_rest == 0;
        return false;
    }
    if (m_probeDue) {
        m_probeDue = false;
        m_probeOut = true;
    }
    return true;
}

void DeflateGate::Note(bool paid) {
    if (m_always) return;
    const bool probe = std::exchange(m_probeOut, false);
    if (paid) {
        m_misses = 0;
        m_nextRest = kFirstRest;
        return;
    }
    ++m_misses;
    // Outcomes of blocks tried before a rest began change nothing while it lasts.
    if (probe || (m_rest == 0 && !m_probeDue && m_misses >= kMissesToRest)) Rest();
}

void DeflateGate::Rest() {
    m_rest = m_nextRest;
    m_probeDue = false;
    m_nextRest = std::min(m_nextRest * 2, kLongestRest);
}
