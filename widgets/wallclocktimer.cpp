#include "widgets/wallclocktimer.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

WallClockTimer::WallClockTimer(QObject* parent)
    : QObject(parent) {
#ifdef Q_OS_LINUX
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WallClockTimer::onReady);
        return;
    }
#endif
    m_fallback = new QTimer(this);
    m_fallback->setSingleShot(true);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, &WallClockTimer::timeout);
}

WallClockTimer::~WallClockTimer() {
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void WallClockTimer::wakeAt(qint64 msecsSinceEpoch) {
    m_wakeTime = msecsSinceEpoch;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(msecsSinceEpoch / 1000);
        at.it_value.tv_nsec = static_cast<long>(msecsSinceEpoch % 1000) * 1000000L;
        if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0)
            at.it_value.tv_nsec = 1; // zero would disarm it
        timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr);
        return;
    }
#endif
    const qint64 left = msecsSinceEpoch - QDateTime::currentMSecsSinceEpoch();
    m_fallback->start(static_cast<int>(std::clamp<qint64>(left, 0, 24 * 3600 * 1000)));
}

void WallClockTimer::onReady() {
#ifdef Q_OS_LINUX
    // Eight bytes when the time came; ECANCELED when the clock was set.
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) < 0 && errno != ECANCELED)
        return; // nothing to read after all
    Q_EMIT timeout();
#endif
}
