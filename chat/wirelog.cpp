#include "chat/wirelog.h"

#include <QDateTime>

#include <algorithm>

WireLog::WireLog(QObject* parent)
    : QObject(parent) {}

qint64 WireLog::costOf(const WireEvent& event) {
    return EventOverhead + event.bytes.size() +
           2 * (event.peer.size() + event.text.size() + event.detail.size());
}

void WireLog::record(WireEvent event) {
    if (event.msecsSinceEpoch == 0)
        event.msecsSinceEpoch = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    m_cost += costOf(event);
    m_recordedBytes += event.bytes.size();
    m_events.push_back(std::move(event));
    const bool dropped = trim();
    Q_EMIT recorded(m_events.back(), dropped);
}

void WireLog::setBudget(qint64 bytes) {
    m_budget = bytes;
    trim();
}

// Drops whole events from the front until the rest fit; the newest event
// stays even when it alone is over budget, so nothing recorded goes unseen.
bool WireLog::trim() {
    bool dropped = false;
    while (m_cost > m_budget && m_events.size() > 1) {
        const WireEvent& oldest = m_events.front();
        if (m_droppedEvents == 0)
            m_droppedSince = oldest.msecsSinceEpoch;
        ++m_droppedEvents;
        m_droppedBytes += oldest.bytes.size();
        m_cost -= costOf(oldest);
        m_events.pop_front();
        dropped = true;
    }
    return dropped;
}

qsizetype WireLog::size() const {
    return qsizetype(m_events.size()) + (m_droppedEvents > 0 ? 1 : 0);
}

void WireLog::forEach(const Visit& visit) const {
    forEachSince({}, m_droppedSince, visit);
}

void WireLog::forEachSince(Position from, qint64 droppedAt, const Visit& visit) const {
    if (m_droppedEvents > from.events) {
        WireEvent gone;
        gone.kind = WireEvent::Kind::Dropped;
        gone.msecsSinceEpoch = droppedAt;
        gone.number = m_droppedEvents - from.events;
        gone.detail = QString::number(m_droppedBytes - from.bytes);
        visit(gone);
    }
    const auto skip = std::clamp<qint64>(from.events - m_droppedEvents, 0, qint64(m_events.size()));
    for (auto event = m_events.begin() + skip; event != m_events.end(); ++event)
        visit(*event);
}
