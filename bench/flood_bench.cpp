// Floods one role of a real Corvexa window (offscreen) from a real peer
// process and reports how fast the window showed it, how late a 10 ms timer
// ran meanwhile, the peak resident memory, and whether anything was lost.
//
//   flood_bench ROLE KIND BYTES PEER [SAMPLES.csv]
//
// ROLE is server or client, KIND lines, long or random, PEER the flood_peer
// binary. Prints one line of key=value figures.

#include "chat/tcpendpoint.h"
#include "controls/transcript.h"
#include "floodpattern.h"
#include "mainwindow/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int TickMs = 10;
constexpr int SampleMs = 100;
constexpr qint64 GiveUpMs = 300000;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The last `keep` bytes of the first `bytes` bytes of a pattern's stream.
QByteArray streamTail(flood::Kind kind, qint64 bytes, qint64 keep) {
    flood::Generator generator(kind);
    std::string piece;
    QByteArray tail;
    qint64 made = 0;
    while (made < bytes) {
        piece.clear();
        generator.next(piece);
        const qint64 take = std::min<qint64>(static_cast<qint64>(piece.size()), bytes - made);
        tail.append(piece.data(), static_cast<qsizetype>(take));
        made += take;
        if (tail.size() > 2 * keep)
            tail.remove(0, tail.size() - keep);
    }
    return tail.right(keep);
}

long peakRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Rebuilds the received stream from the transcript: entries are
// "<prefix>> <chunk>" + CR LF; the patterns hold no CR, so CR LF splits them.
// The oldest entry may have been cut by the size limit and is skipped.
QString receivedFromTranscript(const QString& text, const QString& prefix, bool trimmed) {
    QString stream;
    QList<QStringView> entries = QStringView(text).split(u"\r\n");
    if (trimmed && !entries.isEmpty())
        entries.removeFirst();
    // The role's own lines stand before and after the received ones.
    while (!entries.isEmpty() && !entries.front().startsWith(prefix))
        entries.removeFirst();
    while (!entries.isEmpty() && !entries.back().startsWith(prefix))
        entries.removeLast();
    for (QStringView entry : std::as_const(entries)) {
        if (!entry.startsWith(prefix))
            return QStringLiteral("<malformed entry>");
        stream += entry.mid(prefix.size());
    }
    return stream;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: flood_bench server|client lines|long|random BYTES PEER [CSV]\n");
        return 2;
    }
    const bool server = qstrcmp(argv[1], "server") == 0;
    flood::Kind kind;
    if (!flood::parseKind(argv[2], kind))
        return 2;
    const qint64 bytes = QByteArray(argv[3]).toLongLong();
    const QString peerProgram = QString::fromLocal8Bit(argv[4]);
    const QString csvPath = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();

    // Random bytes decode to fewer characters than they have bytes, so that
    // stream is kept whole to count them; the text patterns are one character
    // a byte, and only their end is kept to compare with the transcript, so
    // the benchmark's own memory stays out of the peak it reports.
    const bool keepWhole = kind == flood::Kind::Random;
    QString expected;
    qint64 expectedChars = bytes;
    if (keepWhole) {
        const std::string sent = flood::Generator::make(kind, static_cast<std::size_t>(bytes));
        expected = QString::fromUtf8(sent.data(), static_cast<qsizetype>(sent.size()));
        expectedChars = expected.size();
    } else {
        expected =
            QString::fromLatin1(streamTail(kind, bytes, 2 * Transcript::DefaultCharacterLimit));
    }

    Form1 window;
    QStringList messages;
    window.setMessageBox([&](QWidget*, const QString& text) { messages.append(text); });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    auto* endpoint = window.findChild<TcpEndpoint*>(server ? QStringLiteral("Winsock2")
                                                           : QStringLiteral("Winsock1"));
    auto* transcript =
        window.findChild<Transcript*>(server ? QStringLiteral("Text7") : QStringLiteral("Text3"));

    QElapsedTimer clock;
    qint64 firstMs = -1;
    qint64 lastMs = -1;
    qint64 chars = 0;
    QEventLoop untilShown;
    QObject::connect(endpoint, &TcpEndpoint::dataArrival, &window, [&](qint32 total) {
        if (firstMs < 0)
            firstMs = clock.elapsed();
        chars += total;
        if (chars >= expectedChars && lastMs < 0) {
            lastMs = clock.elapsed();
            untilShown.quit();
        }
    });

    std::vector<double> lateness;
    double windowWorst = 0; // worst lateness since the last sample
    QElapsedTimer tickClock;
    qint64 nextTick = TickMs;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        const qint64 now = tickClock.elapsed();
        const auto late = static_cast<double>(std::max<qint64>(0, now - nextTick));
        lateness.push_back(late);
        windowWorst = std::max(windowWorst, late);
        nextTick = now + TickMs;
    });

    struct Sample {
        qint64 ms;
        qint64 chars;
        double lateMs;
    };
    std::vector<Sample> samples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &window, [&] {
        samples.push_back({clock.elapsed(), chars, std::exchange(windowWorst, 0.0)});
    });

    const quint16 port = freePort();
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList peerArgs = {server ? QStringLiteral("connect") : QStringLiteral("listen"),
                                  QString::number(port), QString::fromLatin1(argv[2]),
                                  QString::number(bytes)};
    clock.start();
    if (server) {
        window.findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(QString::number(port));
        window.findChild<QPushButton*>(QStringLiteral("Command5"))->click();
        peer.start(peerProgram, peerArgs);
    } else {
        peer.start(peerProgram, peerArgs);
        peer.waitForReadyRead(10000); // "listening"
        window.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("127.0.0.1"));
        window.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QString::number(port));
        window.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    }
    // The peer makes its data before it connects or listens; the window's
    // lateness counts from here, where the window has nothing else to wait for.
    tickClock.start();
    ticker.start(TickMs);
    sampler.start(SampleMs);

    QTimer::singleShot(GiveUpMs, &untilShown, &QEventLoop::quit);
    if (lastMs < 0)
        untilShown.exec();
    // Let the last coalesced repaint happen before the clock stops counting it.
    QCoreApplication::processEvents();
    transcript->viewport()->repaint();
    const qint64 shownMs = clock.elapsed();
    ticker.stop();
    sampler.stop();
    peer.waitForFinished(10000);

    // The server prefixes the peer's address, the client the host as typed.
    const QString prefix = QStringLiteral("127.0.0.1> ");
    // Random bytes may hold CR LF and so cannot be split back into chunks;
    // for them only the count of characters shown is compared.
    const bool trimmed = expectedChars > transcript->characterLimit() / 2;
    const QString received = receivedFromTranscript(transcript->text(), prefix, trimmed);
    const bool intact = chars == expectedChars &&
                        (keepWhole || (!received.isEmpty() && expected.endsWith(received) &&
                                       (trimmed || received.size() == expectedChars)));

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const double p99 =
        sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    const double worst = sorted.empty() ? 0 : sorted.back();
    const double seconds = (std::max(lastMs, shownMs) - std::max<qint64>(firstMs, 0)) / 1000.0;
    const double mbps = seconds > 0 ? bytes / seconds / 1e6 : 0;

    std::printf("role=%s kind=%s bytes=%lld seconds=%.3f MBps=%.1f late_p99_ms=%.1f "
                "late_max_ms=%.1f ticks=%zu peak_rss_MB=%.1f intact=%s messages=%lld\n",
                argv[1], argv[2], static_cast<long long>(bytes), seconds, mbps, p99, worst,
                lateness.size(), peakRssKiB() / 1024.0, intact ? "yes" : "NO",
                static_cast<long long>(messages.size()));

    if (!csvPath.isEmpty()) {
        QFile csv(csvPath);
        if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&csv);
            out << "ms,chars,late_ms\n";
            for (const Sample& s : samples)
                out << s.ms << ',' << s.chars << ',' << s.lateMs << '\n';
        }
    }
    return intact ? 0 : 1;
}
