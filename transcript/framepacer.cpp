#include "transcript/framepacer.h"

#include <QScopedValueRollback>

#include <algorithm>

FramePacer::FramePacer(std::function<void()> frame, QObject* parent)
    : QObject(parent)
    , m_frame(std::move(frame)) {
    m_timer.setObjectName(QStringLiteral("frameTimer"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::onTimeout);
}

void FramePacer::schedule() {
    if (m_framing || (m_timer.isActive() && m_gap <= FrameMs))
        return;
    start(FrameMs);
}

void FramePacer::scheduleText() {
    if (!m_framing && !m_timer.isActive())
        start(m_sinceFrame.isValid() && m_sinceFrame.elapsed() < FrameMs ? StreamFrameMs : FrameMs);
}

void FramePacer::paintBegins(bool wholeView) {
    m_framing = true;
    if (wholeView)
        m_timer.stop();
}

void FramePacer::start(int gapMs) {
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : gapMs;
    m_gap = gapMs;
    m_timer.start(int(std::max<qint64>(0, gapMs - since)));
}

void FramePacer::onTimeout() {
    m_sinceFrame.start();
    const QScopedValueRollback framing(m_framing, true);
    m_frame();
}
