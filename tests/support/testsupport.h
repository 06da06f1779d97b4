#pragma once

#include "support/netsupport.h"

class Form1;
class TcpEndpoint;
class Transcript;

// What the window's tests share, on top of the network helpers.
namespace testsupport {

// Records the window's message boxes instead of showing them.
struct MessageLog {
    QStringList texts;
    // The questions whether to trust a certificate, each answered with `trust`.
    QStringList trustQuestions;
    bool trust = false;
    void attach(Form1& window);
};

// Notes where a transcript ends after each data-arrival handler of an
// endpoint has written, so a test can take the received lines apart again
// however TCP cut the data into chunks.
class ArrivalLog {
public:
    ArrivalLog() = default;
    ArrivalLog(TcpEndpoint* endpoint, const Transcript* transcript) { watch(endpoint, transcript); }
    // Connected after the window's own handler, so the line it wrote is in.
    void watch(TcpEndpoint* endpoint, const Transcript* transcript);

    // The received lines written after offset `from`, each stripped of
    // `prefix` and its CR LF, joined. A line of another shape is kept and
    // marked, so a comparison with the sent text fails on it.
    QString receivedSince(qsizetype from, const QString& prefix) const;
    // Where the shown text ends: after the last received line, or at `from`.
    qsizetype receivedEnd(qsizetype from) const;

private:
    QObject m_context; // ends the connection with this log
    const Transcript* m_transcript = nullptr;
    QList<qsizetype> m_ends;
};

} // namespace testsupport
