#pragma once

#include "chat/wireevent.h"

#include <QObject>

#include <deque>
#include <functional>

// The record of one role's connection events, raw bytes included, kept from
// the start of the run whether or not anyone looks at it. It is bounded: past
// its byte budget the oldest events go, each one whole, and what went is told
// by one Dropped event in front of the rest.
class WireLog : public QObject {
    Q_OBJECT

public:
    // Enough to scroll back through a long exchange with a device; a flood
    // passes through it and leaves its last megabyte.
    static constexpr qint64 DefaultBudget = 1024 * 1024;
    // What an event costs beyond its bytes and texts, so that many small
    // events are bounded too.
    static constexpr qint64 EventOverhead = 96;

    explicit WireLog(QObject* parent = nullptr);

    // Stamps the event with the time of day (unless it has one) and keeps it.
    void record(WireEvent event);

    using Visit = std::function<void(const WireEvent&)>;

    // The events kept, oldest first; a Dropped event leads them once any went.
    qsizetype size() const;
    void forEach(const Visit& visit) const;

    // How far the record has come: the events, and their bytes, ever kept.
    struct Position {
        qint64 events = 0;
        qint64 bytes = 0;
    };
    Position end() const { return {m_droppedEvents + qint64(m_events.size()), m_recordedBytes}; }
    // What was recorded from `from` on, oldest first: a Dropped event stamped
    // `droppedAt` for those of them already dropped, then those still kept.
    // A view that catches up now and then shows every gap where it fell.
    void forEachSince(Position from, qint64 droppedAt, const Visit& visit) const;

    qint64 budget() const { return m_budget; }
    void setBudget(qint64 bytes);
    qint64 cost() const { return m_cost; }

    // Where the time comes from; the wall clock unless a test sets one.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    static qint64 costOf(const WireEvent& event);

Q_SIGNALS:
    // After `event` was kept; `dropped` says older events went to make room,
    // so a view that shows the whole record should build it anew.
    void recorded(const WireEvent& event, bool dropped);

private:
    bool trim();

    std::deque<WireEvent> m_events;
    qint64 m_cost = 0;
    qint64 m_budget = DefaultBudget;
    qint64 m_droppedEvents = 0;
    qint64 m_droppedBytes = 0;
    qint64 m_droppedSince = 0; // the time of the first event dropped
    qint64 m_recordedBytes = 0;
    std::function<qint64()> m_clock;
};
