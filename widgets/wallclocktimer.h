#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// A single shot at a time of the wall clock. Unlike a timer that counts
// elapsed time, it also fires on time after the machine slept, and fires at
// once when the system clock is set, so that a clock shown from it never
// stays wrong. (On Linux a timerfd on the real-time clock; elsewhere a
// timer for the time left.)
class WallClockTimer : public QObject {
    Q_OBJECT

public:
    explicit WallClockTimer(QObject* parent = nullptr);
    ~WallClockTimer() override;

    // Fires timeout() once, at `msecsSinceEpoch` or when the clock is set
    // before then; replaces the time asked for before.
    void wakeAt(qint64 msecsSinceEpoch);
    // The time last asked for, in milliseconds since the epoch; 0 before.
    qint64 wakeTime() const { return m_wakeTime; }

Q_SIGNALS:
    void timeout();

private:
    void onReady();

    qint64 m_wakeTime = 0;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
};
