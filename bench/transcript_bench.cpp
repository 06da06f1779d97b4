// Measures the cost of transcript writes, offscreen or on the platform set:
//   - one write (snapshot, write, the change handler's scroll to the end and
//     the event processing that follows) at 1,000, 100,000 and 1,000,000
//     lines of 76 characters;
//   - a flood of 76-character lines in 64 KiB chunks, each chunk one
//     transcript entry, with the visible area repainted after every chunk,
//     and again with the widget's own repaints (events processed per chunk);
//   - one 64 KiB chunk with no blank against the same bytes with blanks,
//     added to an empty transcript and painted;
//   - 16 lines of 64 KiB without a blank, one after another, each painted.
// The window's two transcripts are measured in the window, at their own
// sizes (393 and 425 px wide), fonts and change handlers; a QPlainTextEdit
// written the same way (the transcript's first form), at the server
// transcript's size and font, for comparison. Prints one table.
//
//   transcript_bench [--quick] [--view-only]
//   (--quick stops at 100,000 lines; --view-only skips the plain-text edit)

#include "mainwindow/form1.h"
#include "transcript/transcript.h"
#include "widgets/tabcontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qsizetype LineLength = 76;
constexpr qsizetype ChunkSize = 64 * 1024;
constexpr qsizetype Unlimited = qsizetype(1) << 31;
constexpr qint64 FloodMs = 3000;
const QString CrLf = QStringLiteral("\r\n");
const QString Prefix = QStringLiteral("127.0.0.1> ");

QString line76(qsizetype n) {
    QString line = QStringLiteral("%1 ").arg(n, 9, 10, QLatin1Char('0'));
    while (line.size() < LineLength)
        line += QChar(u'a' + char16_t(line.size() % 26));
    return line;
}

QString linesText(qsizetype lines) {
    QString text;
    text.reserve(lines * (LineLength + 2));
    for (qsizetype i = 0; i < lines; ++i)
        text += line76(i) + CrLf;
    return text;
}

// 76-character lines, each ended by LF as a streaming peer sends them.
QString floodChunk() {
    QString chunk;
    chunk.reserve(ChunkSize);
    for (qsizetype i = 0; chunk.size() < ChunkSize; ++i)
        chunk += line76(i) + QLatin1Char('\n');
    chunk.truncate(ChunkSize);
    return chunk;
}

QString unbrokenChunk(bool blanks) {
    static const char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    QString chunk(ChunkSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ChunkSize; ++i)
        chunk[i] = QChar(alphabet[i % 36]);
    if (blanks) {
        for (qsizetype i = 7; i < ChunkSize; i += 8)
            chunk[i] = QChar(u' ');
    }
    return chunk;
}

// The transcript's first form: a read-only plain-text edit whose text from
// the handler's mark on is replaced by the line, with the oldest whole lines
// dropped past the budget, as the view does.
class PlainTextTranscript : public QPlainTextEdit {
public:
    static constexpr qsizetype DefaultCharacterLimit = Transcript::DefaultCharacterLimit;

    PlainTextTranscript() {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    qsizetype length() const { return document()->characterCount() - 1; }
    TranscriptMark snapshot() const { return {length()}; }
    void setText(const QString& text) { setPlainText(text); }
    void setCharacterLimit(qsizetype limit) { m_limit = limit; }
    void setSelStart(qsizetype position) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(int(std::min(position, length())));
        setTextCursor(cursor);
        ensureCursorVisible();
    }
    void write(const TranscriptMark& mark, const QString& line) {
        QTextCursor cursor(document());
        cursor.setPosition(int(std::min<qint64>(mark.textEnd, length())));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertText(line);
        if (length() > m_limit) {
            const QTextBlock keep = document()->findBlock(int(length() - m_limit / 4 * 3));
            cursor.setPosition(0);
            cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        Q_EMIT textChanged();
    }

private:
    qsizetype m_limit = DefaultCharacterLimit;
};

// One of the window's transcripts, on its tab, as the window makes, sizes
// and styles it; the window's change handler scrolls it to its end.
class WindowLog {
public:
    static constexpr qsizetype DefaultCharacterLimit = Transcript::DefaultCharacterLimit;

    WindowLog(bool server, qsizetype limit) {
        m_form.findChild<TabControl*>(QStringLiteral("SSTab1"))->setCurrentIndex(server ? 1 : 0);
        m_log = m_form.findChild<Transcript*>(server ? QStringLiteral("Text7")
                                                     : QStringLiteral("Text3"));
        m_log->setCharacterLimit(limit);
        m_form.show();
        QApplication::processEvents();
    }
    Transcript& widget() { return *m_log; }

private:
    Form1 m_form;
    Transcript* m_log;
};

// The plain-text edit at the server transcript's size, in the window's font,
// scrolled to its end on every change as the window does.
class PlainLog {
public:
    static constexpr qsizetype DefaultCharacterLimit = PlainTextTranscript::DefaultCharacterLimit;

    PlainLog(bool /*server*/, qsizetype limit) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(8.25);
        font.setBold(true);
        m_edit.setFont(font);
        m_edit.resize(425, 209);
        m_edit.setCharacterLimit(limit);
        QObject::connect(&m_edit, &QPlainTextEdit::textChanged, &m_edit,
                         [this] { m_edit.setSelStart(m_edit.length()); });
        m_edit.show();
        QApplication::processEvents();
    }
    PlainTextTranscript& widget() { return m_edit; }

private:
    PlainTextTranscript m_edit;
};

double usPerWrite(std::function<void()> once, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        once();
    return double(timer.nsecsElapsed()) / 1e3 / count;
}

template <class H> double writeCost(bool server, qsizetype lines) {
    H holder(server, Unlimited);
    auto& w = holder.widget();
    w.setText(linesText(lines));
    w.viewport()->repaint();
    QApplication::processEvents();
    const QString line = line76(lines) + CrLf;
    auto once = [&] {
        w.write(w.snapshot(), line);
        QApplication::processEvents();
    };
    usPerWrite(once, 20); // warm up
    return usPerWrite(once, 300);
}

template <class H> double floodMBps(bool server, bool repaintEachChunk) {
    H holder(server, H::DefaultCharacterLimit);
    auto& w = holder.widget();
    const QString entry = Prefix + floodChunk() + CrLf;
    QElapsedTimer timer;
    timer.start();
    qint64 chunks = 0;
    while (timer.elapsed() < FloodMs) {
        w.write(w.snapshot(), entry);
        if (repaintEachChunk)
            w.viewport()->repaint();
        QApplication::processEvents();
        ++chunks;
    }
    return double(chunks * ChunkSize) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
}

template <class H> double chunkMs(bool server, bool blanks) {
    H holder(server, H::DefaultCharacterLimit);
    auto& w = holder.widget();
    const QString entry = Prefix + unbrokenChunk(blanks) + CrLf;
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        w.setText(QString());
        w.viewport()->repaint();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        w.write(w.snapshot(), entry);
        w.viewport()->repaint();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Sixteen 64 KiB lines without a blank, each added and painted.
template <class H> double longLinesMs(bool server) {
    H holder(server, H::DefaultCharacterLimit);
    auto& w = holder.widget();
    const QString entry = Prefix + unbrokenChunk(false) + CrLf;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 16; ++i) {
        w.write(w.snapshot(), entry);
        w.viewport()->repaint();
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    double write1k = 0, write100k = 0, write1M = 0;
    double flood = 0, floodOwnPace = 0;
    double noBlank = 0, blanks = 0;
    double sixteenLong = 0;
};

template <class H> Figures measure(bool server, bool quick, const char* name) {
    Figures f;
    std::fprintf(stderr, "%s: write cost...\n", name);
    f.write1k = writeCost<H>(server, 1000);
    f.write100k = writeCost<H>(server, 100000);
    if (!quick)
        f.write1M = writeCost<H>(server, 1000000);
    std::fprintf(stderr, "%s: flood...\n", name);
    f.flood = floodMBps<H>(server, true);
    f.floodOwnPace = floodMBps<H>(server, false);
    std::fprintf(stderr, "%s: long lines...\n", name);
    f.noBlank = chunkMs<H>(server, false);
    f.blanks = chunkMs<H>(server, true);
    f.sixteenLong = longLinesMs<H>(server);
    return f;
}

std::string figure(double value, const char* format) {
    if (!(value > 0) || !std::isfinite(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void row(const char* label, const Figures& client, const Figures& server, const Figures& plain,
         double Figures::*field, const char* format) {
    std::printf("| %-58s | %13s | %13s | %14s |\n", label, figure(client.*field, format).c_str(),
                figure(server.*field, format).c_str(), figure(plain.*field, format).c_str());
}

void ratioRow(const char* label, const Figures& client, const Figures& server, const Figures& plain,
              double Figures::*over, double Figures::*under) {
    const auto ratio = [&](const Figures& f) { return f.*over / f.*under; };
    std::printf("| %-58s | %13s | %13s | %14s |\n", label, figure(ratio(client), "%.2f").c_str(),
                figure(ratio(server), "%.2f").c_str(), figure(ratio(plain), "%.2f").c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false;
    bool viewOnly = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        viewOnly = viewOnly || std::strcmp(argv[i], "--view-only") == 0;
    }

    const Figures c = measure<WindowLog>(false, quick, "client transcript");
    const Figures s = measure<WindowLog>(true, quick, "server transcript");
    const Figures p = viewOnly ? Figures{} : measure<PlainLog>(true, quick, "QPlainTextEdit");

    std::printf("| %-58s | %13s | %13s | %14s |\n", "transcript figure", "client 393 px",
                "server 425 px", "QPlainTextEdit");
    std::printf("|%s|%s:|%s:|%s:|\n", std::string(60, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(15, '-').c_str());
    row("one write at 1,000 lines (us)", c, s, p, &Figures::write1k, "%.1f");
    row("one write at 100,000 lines (us)", c, s, p, &Figures::write100k, "%.1f");
    row("one write at 1,000,000 lines (us)", c, s, p, &Figures::write1M, "%.1f");
    ratioRow("ratio 100k / 1k", c, s, p, &Figures::write100k, &Figures::write1k);
    ratioRow("ratio 1M / 1k", c, s, p, &Figures::write1M, &Figures::write1k);
    row("76-char lines in 64 KiB chunks, repaint per chunk (MB/s)", c, s, p, &Figures::flood,
        "%.1f");
    row("the same, the widget's own repaints (MB/s)", c, s, p, &Figures::floodOwnPace, "%.1f");
    row("64 KiB chunk without blank, add + paint (ms)", c, s, p, &Figures::noBlank, "%.2f");
    row("64 KiB chunk with blanks, add + paint (ms)", c, s, p, &Figures::blanks, "%.2f");
    ratioRow("ratio without / with blanks", c, s, p, &Figures::noBlank, &Figures::blanks);
    row("16 lines of 64 KiB without blank, each painted (ms)", c, s, p, &Figures::sixteenLong,
        "%.0f");
    return 0;
}
