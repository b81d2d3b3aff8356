#include "tasks/Throttle.h"

#include <algorithm>

CThrottle::CThrottle(std::function<void()> work, int minRestMs, QObject* parent)
    : QObject(parent), m_work(std::move(work)), m_minRestMs(minRestMs), m_restMs(minRestMs) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);   // a coarse timer may end the rest early
    connect(&m_timer, &QTimer::timeout, this, &CThrottle::Run);
}

void CThrottle::Request() {
    if (m_timer.isActive()) return;   // the run at the end of the rest will do
    const qint64 rested = m_sinceRun.isValid() ? m_sinceRun.elapsed() : m_restMs;
    if (rested >= m_restMs) Run();
    else m_timer.start(static_cast<int>(m_restMs - rested));
}

void CThrottle::Run() {
    m_timer.stop();
    QElapsedTimer took;
    took.start();
    m_work();
    m_restMs = std::max<int>(m_minRestMs, static_cast<int>(took.elapsed() * kRestFactor));
    m_sinceRun.start();
}
