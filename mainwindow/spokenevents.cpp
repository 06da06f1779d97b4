#include "mainwindow/spokenevents.h"

#include "chat/tcpendpoint.h"
#include "transcript/transcript.h"
#include "widgets/spokennotice.h"

#include <QMetaObject>

namespace {

// The transcript's last line, as written by an arrival: without its line
// break, and of a long one its start.
QString lastLine(const Transcript& transcript) {
    const QString line = transcript.lastLineText();
    const QStringView text(line);
    if (text.size() > SpokenEvents::LongestLine)
        return text.first(SpokenEvents::LongestLine).toString() + QChar(0x2026);
    return text.toString();
}

} // namespace

SpokenEvents::SpokenEvents(SpokenNotice* notice, QObject* parent)
    : QObject(parent)
    , m_notice(notice) {
    m_burst.setSingleShot(true);
    m_burst.setInterval(BurstMs);
    connect(&m_burst, &QTimer::timeout, this, &SpokenEvents::burstEnds);
}

void SpokenEvents::followArrivals(const QString& role, TcpEndpoint* endpoint,
                                  const Transcript* transcript) {
    connect(endpoint, &TcpEndpoint::dataArrival, this, [this, role, transcript] {
        // Read once the arrival's handler has written its line.
        QMetaObject::invokeMethod(
            this, [this, role, transcript] { lineArrived(role, transcript); },
            Qt::QueuedConnection);
    });
}

void SpokenEvents::stateChanged(const QString& role, const QString& state) {
    m_notice->say(role + QStringLiteral(": ") + state);
}

void SpokenEvents::lineArrived(const QString& role, const Transcript* transcript) {
    if (m_burst.isActive()) {
        ++m_more;
        return;
    }
    m_notice->say(role + QStringLiteral(": ") + lastLine(*transcript));
    m_burst.start();
}

void SpokenEvents::burstEnds() {
    if (m_more == 0)
        return;
    m_notice->say(m_more == 1 ? QStringLiteral("1 more line")
                              : QString::number(m_more) + QStringLiteral(" more lines"));
    m_more = 0;
    m_burst.start(); // still coming, perhaps: the next count after another while
}
