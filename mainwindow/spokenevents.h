#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class SpokenNotice;
class TcpEndpoint;
class Transcript;

// What a screen reader says of its own while the user is elsewhere: each
// change of a role's connection state as its tab tells it, and the lines
// that arrive, at a bounded rate. The first line of a burst is spoken as the
// transcript shows it (its first LongestLine characters); the lines that
// follow within BurstMs of it are counted and told as "N more lines" once
// that while is over, and so on while they keep coming: a flood is one line
// and a count every BurstMs, never minutes of queued speech.
class SpokenEvents : public QObject {
    Q_OBJECT

public:
    static constexpr int BurstMs = 1500;
    static constexpr qsizetype LongestLine = 200;

    SpokenEvents(SpokenNotice* notice, QObject* parent);

    // A role, named as its tab is: its lines arrive through `endpoint` and
    // are written to `transcript` by the role's own handler.
    void followArrivals(const QString& role, TcpEndpoint* endpoint, const Transcript* transcript);
    // The role's connection state as its tab now says it.
    void stateChanged(const QString& role, const QString& state);

private:
    void lineArrived(const QString& role, const Transcript* transcript);
    void burstEnds();

    SpokenNotice* m_notice;
    QTimer m_burst;
    qint64 m_more = 0; // lines counted in this burst, not yet told
};
