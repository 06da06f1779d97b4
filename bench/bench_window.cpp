// The Corvexa window for the benchmark, in a process of its own so that the
// peak memory of this process is the window's: Form1 as the program makes
// it, driven over standard input, one command a line:
//
//   listen PORT              the server role opens PORT (its tab shown)
//   connect PORT             the client role connects to 127.0.0.1:PORT
//   measure                  starts a 10 ms timer and notes every transcript
//                            paint, with the characters received before it
//   expect CHARS START_NS    waits for the first paint that shows CHARS
//                            received characters, then reports it
//   clip CHARS               puts CHARS characters of CR LF lines on the
//                            clipboard, empties the server's input line, gives
//                            it the focus and starts the timer: a paste or key
//                            that follows (from the X server) is reported
//   quit
//
// It prints "ready" once the window's first paint is flushed, and for expect:
//   done end_ns=... peak_rss_kib=... ticks=... late_p50_us=... late_p99_us=...
//        late_max_us=... paints=... cpu_ms=... minor_faults=...
//   text tail_chars=... tail_sha1=... trimmed=0|1 framed=0|1
// where the text line describes the received stream as the transcript holds
// it: every entry's chunk without its prefix and CR LF, joined (and, once old
// lines were dropped, the cut first entry too). After clip:
//   clipped
//   shown at_ns=... length=... late_max_us=...   each change of the input line,
//                                                once its paint is flushed
//   refused at_ns=... late_max_us=...            the message box of a paste
//                                                past the bound
// with the timer's worst lateness since clip. Timestamps are on the
// monotonic clock. A message box prints "message <text>" instead of showing.
//
//   bench_window [--samples FILE.csv]   (the flood's course, every 100 ms)
//
// With CORVEXA_BENCH_DETAILS=1 in the environment the role's details view is
// shown (as --details does), and its paints are the ones noted; the text
// line still describes the role's transcript, which goes on being written.

#include "chat/tcpendpoint.h"
#include "mainwindow/form1.h"
#include "transcript/transcript.h"
#include "widgets/tabcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "displaysync.h" // last: it brings in Xlib

namespace {

constexpr qint64 TickNs = 10'000'000;
constexpr qint64 SampleNs = 100'000'000;
const QString Prefix = QStringLiteral("127.0.0.1> ");

qint64 nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// CPU time and minor page faults of the process so far: where a flood's time
// goes besides the clock.
QByteArray usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const qint64 cpuUs = qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000 +
                         u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    return " cpu_ms=" + QByteArray::number(cpuUs / 1000) +
           " minor_faults=" + QByteArray::number(qint64(u.ru_minflt));
}

// The received stream as the transcript holds it; see the header comment.
QByteArray describeShown(const Transcript& log) {
    const QString& text = log.text();
    const bool trimmed = log.snapshot().textEnd > log.length();
    QCryptographicHash sha(QCryptographicHash::Sha1);
    qint64 chars = 0;
    bool framed = true;
    const auto add = [&](QStringView piece) {
        if (!piece.endsWith(u"\r\n")) {
            framed = false;
            return;
        }
        piece.chop(2);
        sha.addData(QByteArrayView(reinterpret_cast<const char*>(piece.utf16()), piece.size() * 2));
        chars += piece.size();
    };
    qsizetype at = text.indexOf(Prefix);
    if (at < 0)
        framed = false;
    else if (trimmed && at > 0)
        add(QStringView(text).first(at));
    while (at >= 0) {
        const qsizetype from = at + Prefix.size();
        const qsizetype next = text.indexOf(Prefix, from);
        add(QStringView(text).sliced(from, (next < 0 ? text.size() : next) - from));
        at = next;
    }
    return "text tail_chars=" + QByteArray::number(chars) + " tail_sha1=" + sha.result().toHex() +
           " trimmed=" + QByteArray::number(trimmed) + " framed=" + QByteArray::number(framed);
}

class Bench : public QObject {
public:
    Bench(Form1& window, QString samplesPath)
        : m_window(window)
        , m_samplesPath(std::move(samplesPath))
        , m_input(STDIN_FILENO, QSocketNotifier::Read) {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(int(TickNs / 1'000'000));
        connect(&m_ticker, &QTimer::timeout, this,
                [this] { m_ticks.emplace_back(nowNs(), m_chars); });
        connect(&m_input, &QSocketNotifier::activated, this, &Bench::readInput);
        m_ticks.reserve(1 << 16);
        m_paints.reserve(1 << 14);
    }

    // The window's message boxes come here.
    void messageShown(const QString& text) {
        if (m_field)
            say("refused at_ns=" + QByteArray::number(nowNs()) + lateSinceClip());
        else
            say("message " + text.toUtf8());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_field && event->type() == QEvent::Paint && m_fieldChanged) {
            m_fieldChanged = false;
            QTimer::singleShot(0, this, [this] {
                syncDisplay();
                say("shown at_ns=" + QByteArray::number(nowNs()) +
                    " length=" + QByteArray::number(m_field->text().size()) + lateSinceClip());
            });
        }
        if (event->type() == QEvent::Paint && m_measuring && m_chars > m_paintedChars) {
            // Noted once the paint is flushed and the X server has it.
            m_paintedChars = m_chars;
            const qint64 chars = m_chars;
            QTimer::singleShot(0, this, [this, chars] {
                syncDisplay();
                m_paints.emplace_back(chars, nowNs());
                checkExpected();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void readInput() {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_line.append(buffer, n);
        qsizetype end;
        while ((end = m_line.indexOf('\n')) >= 0) {
            const QByteArray line = m_line.first(end).trimmed();
            m_line.remove(0, end + 1);
            command(line.split(' '));
        }
    }

    void command(const QList<QByteArray>& words) {
        const QByteArray& verb = words.value(0);
        if ((verb == "listen" || verb == "connect") && words.size() == 2) {
            const bool server = verb == "listen";
            m_window.findChild<TabControl*>(QStringLiteral("SSTab1"))->setCurrentIndex(server);
            m_log = m_window.findChild<Transcript*>(server ? QStringLiteral("Text7")
                                                           : QStringLiteral("Text3"));
            if (qEnvironmentVariableIntValue("CORVEXA_BENCH_DETAILS") == 1) {
                m_window.setDetailsShown(true);
                m_window.findChild<Transcript*>(m_log->objectName() + QStringLiteral("Details"))
                    ->viewport()
                    ->installEventFilter(this);
            } else {
                m_log->viewport()->installEventFilter(this);
            }
            auto* endpoint = m_window.findChild<TcpEndpoint*>(server ? QStringLiteral("Winsock2")
                                                                     : QStringLiteral("Winsock1"));
            // After the window's own handler, which has shown what arrived.
            connect(endpoint, &TcpEndpoint::dataArrival, this,
                    [this](qint32 total) { m_chars += total; });
            const QString port = QString::fromLatin1(words[1]);
            if (server) {
                m_window.findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(port);
                m_window.findChild<QPushButton*>(QStringLiteral("Command5"))->click();
            } else {
                m_window.findChild<QLineEdit*>(QStringLiteral("Text1"))
                    ->setText(QStringLiteral("127.0.0.1"));
                m_window.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(port);
                m_window.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            }
            say(verb + "ed");
        } else if (verb == "measure") {
            m_measuring = true;
            m_ticker.start();
            say("measuring");
        } else if (verb == "expect" && words.size() == 3) {
            m_expectChars = words[1].toLongLong();
            m_startNs = words[2].toLongLong();
            checkExpected();
        } else if (verb == "clip" && words.size() == 2) {
            clip(words[1].toLongLong());
            say("clipped");
        } else if (verb == "quit") {
            QCoreApplication::quit();
        } else {
            say("unknown " + words.join(' '));
        }
    }

    void clip(qint64 chars) {
        const QString line = QStringLiteral(
            "The quick brown fox jumps over the lazy dog; 0123456789 abcdefghijklmnop\r\n");
        QString text = line.repeated(chars / line.size() + 1);
        text.truncate(chars);
        QGuiApplication::clipboard()->setText(text);
        m_window.findChild<TabControl*>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
        if (!m_field) {
            m_field = m_window.findChild<QLineEdit*>(QStringLiteral("Text8"));
            m_field->installEventFilter(this);
            connect(m_field, &QLineEdit::textChanged, this, [this] { m_fieldChanged = true; });
        }
        m_field->clear();
        m_fieldChanged = false;
        m_window.activateWindow();
        m_field->setFocus();
        m_ticks.clear();
        m_clipNs = nowNs();
        m_ticker.start();
    }

    QByteArray lateSinceClip() const {
        qint64 worst = 0;
        for (std::size_t i = 1; i < m_ticks.size(); ++i) {
            if (m_ticks[i - 1].first >= m_clipNs)
                worst = std::max(worst, m_ticks[i].first - m_ticks[i - 1].first - TickNs);
        }
        // The tick due now counts too: a paste that holds the loop holds it.
        if (!m_ticks.empty())
            worst = std::max(worst, nowNs() - m_ticks.back().first - TickNs);
        return " late_max_us=" + QByteArray::number(worst / 1000);
    }

    void checkExpected() {
        if (m_expectChars < 0)
            return;
        const auto shown = std::find_if(m_paints.begin(), m_paints.end(),
                                        [this](const auto& p) { return p.first >= m_expectChars; });
        if (shown == m_paints.end())
            return;
        const qint64 endNs = shown->second;
        m_expectChars = -1;
        const long peakKiB = statusKiB("VmHWM:");
        m_ticker.stop();
        report(endNs, peakKiB);
        say(describeShown(*m_log));
    }

    void report(qint64 endNs, long peakKiB) {
        // Lateness: how much longer than 10 ms each gap between ticks within
        // the flood was.
        std::vector<double> late;
        for (std::size_t i = 1; i < m_ticks.size(); ++i) {
            const qint64 at = m_ticks[i].first;
            if (at >= m_startNs && at <= endNs)
                late.push_back(double(std::max<qint64>(0, at - m_ticks[i - 1].first - TickNs)) /
                               1000.0);
        }
        std::vector<double> sorted = late;
        std::sort(sorted.begin(), sorted.end());
        const auto quantile = [&](double q) {
            return sorted.empty() ? 0.0
                                  : sorted[std::min(sorted.size() - 1,
                                                    std::size_t(double(sorted.size()) * q))];
        };
        say("done end_ns=" + QByteArray::number(endNs) +
            " peak_rss_kib=" + QByteArray::number(qint64(peakKiB)) +
            " ticks=" + QByteArray::number(qint64(late.size())) +
            " late_p50_us=" + QByteArray::number(quantile(0.50), 'f', 0) +
            " late_p99_us=" + QByteArray::number(quantile(0.99), 'f', 0) +
            " late_max_us=" + QByteArray::number(sorted.empty() ? 0.0 : sorted.back(), 'f', 0) +
            " paints=" + QByteArray::number(qint64(m_paints.size())) + usage());
        writeSamples(endNs);
    }

    // Every 100 ms of the flood: the characters received so far and the
    // worst lateness of a tick in those 100 ms.
    void writeSamples(qint64 endNs) {
        if (m_samplesPath.isEmpty())
            return;
        QFile csv(m_samplesPath);
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        csv.write("ms,chars,late_ms\n");
        qint64 bucketEnd = m_startNs + SampleNs;
        double worst = 0;
        qint64 chars = 0;
        for (std::size_t i = 1; i < m_ticks.size() && m_ticks[i].first <= endNs; ++i) {
            const auto [at, seen] = m_ticks[i];
            if (at < m_startNs)
                continue;
            while (at > bucketEnd) {
                csv.write(QByteArray::number((bucketEnd - m_startNs) / 1'000'000) + ',' +
                          QByteArray::number(chars) + ',' + QByteArray::number(worst, 'f', 2) +
                          '\n');
                bucketEnd += SampleNs;
                worst = 0;
            }
            worst = std::max(worst,
                             double(std::max<qint64>(0, at - m_ticks[i - 1].first - TickNs)) / 1e6);
            chars = seen;
        }
    }

    Form1& m_window;
    QString m_samplesPath;
    QSocketNotifier m_input;
    QByteArray m_line;
    Transcript* m_log = nullptr;
    QTimer m_ticker;
    bool m_measuring = false;
    qint64 m_chars = 0;
    qint64 m_paintedChars = 0;
    qint64 m_expectChars = -1;
    qint64 m_startNs = 0;
    std::vector<std::pair<qint64, qint64>> m_ticks;  // (when, characters received)
    std::vector<std::pair<qint64, qint64>> m_paints; // (characters shown, when flushed)
    QLineEdit* m_field = nullptr;                    // the input line pasted into
    bool m_fieldChanged = false;
    qint64 m_clipNs = 0;
};

// Says "ready" once the window's first paint is flushed.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                syncDisplay();
                say("ready");
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvexa"));
    QString samples;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--samples") == 0)
            samples = QString::fromLocal8Bit(argv[i + 1]);
    }

    Form1 window;
    Bench bench(window, samples);
    window.setMessageBox([&bench](QWidget*, const QString& text) { bench.messageShown(text); });
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}
