// Measures the two transcript widgets side by side, offscreen:
//   - one write (snapshot, write, the change handler's scroll to the end and
//     the event processing that follows) at 1,000, 100,000 and 1,000,000
//     lines of 76 characters;
//   - a flood of 76-character lines in 64 KiB chunks, each chunk one
//     transcript entry, with the visible area repainted after every chunk,
//     and again with the widget's own repaints (events processed per chunk);
//   - one 64 KiB chunk with no blank against the same bytes with blanks,
//     added to an empty transcript and painted;
//   - 16 lines of 64 KiB without a blank, one after another, each painted.
// The transcript view and a QPlainTextEdit written the same way (the
// transcript's first form) are measured alike. Prints one table.
//
//   transcript_bench [--quick] [--view-only]
//   (--quick stops at 100,000 lines; --view-only skips the plain-text edit)

#include "controls/transcript.h"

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

void onChange(Transcript& w, std::function<void()> f) {
    QObject::connect(&w, &Transcript::changed, &w, std::move(f));
}
void onChange(PlainTextTranscript& w, std::function<void()> f) {
    QObject::connect(&w, &QPlainTextEdit::textChanged, &w, std::move(f));
}

// A widget as the window uses it: every change scrolls it to its end.
template <class W> void prepare(W& w, qsizetype limit) {
    w.resize(640, 400);
    w.setCharacterLimit(limit);
    onChange(w, [&w] { w.setSelStart(w.length()); });
    w.show();
    QApplication::processEvents();
}

double usPerWrite(std::function<void()> once, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        once();
    return double(timer.nsecsElapsed()) / 1e3 / count;
}

template <class W> double writeCost(qsizetype lines) {
    W w;
    prepare(w, Unlimited);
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

template <class W> double floodMBps(bool repaintEachChunk) {
    W w;
    prepare(w, W::DefaultCharacterLimit);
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

template <class W> double chunkMs(bool blanks) {
    W w;
    prepare(w, W::DefaultCharacterLimit);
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
template <class W> double longLinesMs() {
    W w;
    prepare(w, W::DefaultCharacterLimit);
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

template <class W> Figures measure(bool quick, const char* name) {
    Figures f;
    std::fprintf(stderr, "%s: write cost...\n", name);
    f.write1k = writeCost<W>(1000);
    f.write100k = writeCost<W>(100000);
    if (!quick)
        f.write1M = writeCost<W>(1000000);
    std::fprintf(stderr, "%s: flood...\n", name);
    f.flood = floodMBps<W>(true);
    f.floodOwnPace = floodMBps<W>(false);
    std::fprintf(stderr, "%s: long lines...\n", name);
    f.noBlank = chunkMs<W>(false);
    f.blanks = chunkMs<W>(true);
    f.sixteenLong = longLinesMs<W>();
    return f;
}

std::string figure(double value, const char* format) {
    if (!(value > 0) || !std::isfinite(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void row(const char* label, double view, double plain, const char* format) {
    std::printf("| %-58s | %14s | %14s |\n", label, figure(view, format).c_str(),
                figure(plain, format).c_str());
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

    const Figures v = measure<Transcript>(quick, "Transcript");
    const Figures p = viewOnly ? Figures{} : measure<PlainTextTranscript>(quick, "QPlainTextEdit");

    std::printf("| %-58s | %14s | %14s |\n", "transcript figure", "Transcript", "QPlainTextEdit");
    std::printf("|%s|%s:|%s:|\n", std::string(60, '-').c_str(), std::string(15, '-').c_str(),
                std::string(15, '-').c_str());
    row("one write at 1,000 lines (us)", v.write1k, p.write1k, "%.1f");
    row("one write at 100,000 lines (us)", v.write100k, p.write100k, "%.1f");
    row("one write at 1,000,000 lines (us)", v.write1M, p.write1M, "%.1f");
    row("ratio 100k / 1k", v.write100k / v.write1k, p.write100k / p.write1k, "%.2f");
    row("ratio 1M / 1k", v.write1M / v.write1k, p.write1M / p.write1k, "%.2f");
    row("76-char lines in 64 KiB chunks, repaint per chunk (MB/s)", v.flood, p.flood, "%.1f");
    row("the same, the widget's own repaints (MB/s)", v.floodOwnPace, p.floodOwnPace, "%.1f");
    row("64 KiB chunk without blank, add + paint (ms)", v.noBlank, p.noBlank, "%.2f");
    row("64 KiB chunk with blanks, add + paint (ms)", v.blanks, p.blanks, "%.2f");
    row("ratio without / with blanks", v.noBlank / v.blanks, p.noBlank / p.blanks, "%.2f");
    row("16 lines of 64 KiB without blank, each painted (ms)", v.sixteenLong, p.sixteenLong,
        "%.0f");
    return 0;
}
