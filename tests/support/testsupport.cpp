#include "support/testsupport.h"

#include "chat/tcpendpoint.h"
#include "mainwindow/form1.h"
#include "transcript/transcript.h"

#include <algorithm>

namespace testsupport {

void ArrivalLog::watch(TcpEndpoint* endpoint, const Transcript* transcript) {
    m_transcript = transcript;
    QObject::connect(endpoint, &TcpEndpoint::dataArrival, &m_context,
                     [this] { m_ends.append(m_transcript->length()); });
}

QString ArrivalLog::receivedSince(qsizetype from, const QString& prefix) const {
    static const QString CrLf = QStringLiteral("\r\n");
    QString joined;
    qsizetype start = from;
    for (const qsizetype end : m_ends) {
        if (end <= from)
            continue;
        const QString line = m_transcript->text().mid(start, end - start);
        // With prefix "peer> ", the lines "peer> ab" and "peer> cd", each with CR LF, join to
        // "abcd".
        if (line.startsWith(prefix) && line.endsWith(CrLf))
            joined += line.mid(prefix.size(), line.size() - prefix.size() - CrLf.size());
        else
            joined += QStringLiteral("<<unexpected line: ") + line.left(80) + QStringLiteral(">>");
        start = end;
    }
    return joined;
}

qsizetype ArrivalLog::receivedEnd(qsizetype from) const {
    // The last mark may lie before `from`, when nothing has arrived since; then `from` stands.
    return m_ends.isEmpty() ? from : std::max(from, m_ends.last());
}

void MessageLog::attach(Form1& window) {
    window.setMessageBox([this](QWidget*, const QString& text) { texts.append(text); });
    window.setTrustQuestion([this](QWidget*, const QString& text) {
        trustQuestions.append(text);
        return trust;
    });
}

} // namespace testsupport
