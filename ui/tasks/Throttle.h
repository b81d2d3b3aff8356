#pragma once
// Spaces out a costly refresh that many messages ask for: the first request runs
// it at once, requests that come while it is resting are folded into one run at
// the end of the rest. The rest lasts a few times as long as the last run took (at
// least minRestMs), so the refresh never takes more than a small share of the
// thread however often it is asked for, and what it shows is never older than
// one rest.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class CThrottle : public QObject {
public:
    CThrottle(std::function<void()> work, int minRestMs, QObject* parent = nullptr);

    void Request();
    bool Pending() const { return m_timer.isActive(); }
    // The rest after the last run, in milliseconds.
    int RestMs() const { return m_restMs; }

    static constexpr int kRestFactor = 9;

private:
    void Run();

    std::function<void()> m_work;
    const int m_minRestMs;
    int m_restMs;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;   // invalid before the first run
};
