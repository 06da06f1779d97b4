// The transcript's store in blocks: after every step of a table of writes,
// replacements and trims, with blocks a few characters long so that lines,
// breaks and pairs meet their edges, the store says what a plain string of
// the same text says: its characters, its lines and where they start, the
// line of every position, its shown length. Then the reads a user reaches
// (text, copy, save, accessibility) across the real blocks' edges.

#include "transcript/textbuffer.h"
#include "transcript/transcript.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One step: append `text`, or replace from `at` characters before the end,
// or trim to `limit`.
struct Step {
    enum Kind { Append, ReplaceFromEnd, Trim } kind;
    QString text;
    qsizetype amount = 0;
};
using Steps = QList<Step>;

Step append(const QString& text) {
    return {Step::Append, text, 0};
}
Step replaceBack(qsizetype back, const QString& text) {
    return {Step::ReplaceFromEnd, text, back};
}
Step trim(qsizetype limit) {
    return {Step::Trim, {}, limit};
}

bool isBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

// Where each line of `text` starts, counted from its first character.
QList<qsizetype> lineStarts(const QString& text) {
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (isBreak(text[i]))
            starts.append(i + 1);
    }
    return starts;
}

// Compares the store with the kept text as a plain string; returns what
// differs, or nothing.
QString differences(const TextBuffer& buffer, const QString& kept) {
    const qint64 base = buffer.base();
    if (buffer.text() != kept)
        return u"text %1, expected %2"_s.arg(buffer.text().toHtmlEscaped(), kept.toHtmlEscaped());
    if (buffer.size() != kept.size() || buffer.end() != base + kept.size())
        return u"size"_s;
    const QList<qsizetype> starts = lineStarts(kept);
    if (buffer.lineEnd() - buffer.firstLine() != starts.size())
        return u"%1 lines, expected %2"_s.arg(buffer.lineEnd() - buffer.firstLine())
            .arg(starts.size());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qint64 line = buffer.firstLine() + i;
        const qsizetype contentEnd =
            i + 1 < starts.size()
                ? starts[i + 1] - (starts[i + 1] >= 2 && kept[starts[i + 1] - 1] == u'\n' &&
                                           kept[starts[i + 1] - 2] == u'\r'
                                       ? 2
                                       : 1)
                : kept.size();
        if (buffer.lineStart(line) != base + starts[i] ||
            buffer.lineContentEnd(line) != base + contentEnd)
            return u"line %1 spans %2..%3"_s.arg(i)
                .arg(buffer.lineStart(line) - base)
                .arg(buffer.lineContentEnd(line) - base);
        if (buffer.lineText(line) != QStringView(kept).sliced(starts[i], contentEnd - starts[i]))
            return u"line %1's text"_s.arg(i);
    }
    for (qsizetype pos = 0; pos <= kept.size(); ++pos) {
        const auto line = std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin() - 1;
        if (buffer.lineAt(base + pos) != buffer.firstLine() + line)
            return u"position %1 in line %2"_s.arg(pos).arg(buffer.lineAt(base + pos));
        if (pos < kept.size() && buffer.at(base + pos) != kept[pos])
            return u"character at %1"_s.arg(pos);
    }
    const qsizetype pairs = kept.count(u"\r\n"_s);
    if (buffer.shownEnd() - buffer.shownBase() != kept.size() - pairs)
        return u"shown length"_s;
    for (qsizetype from = 0; from <= kept.size(); ++from) {
        for (qsizetype to = from; to <= kept.size(); to += 3) {
            if (buffer.text(base + from, base + to) != QStringView(kept).sliced(from, to - from))
                return u"text from %1 to %2"_s.arg(from).arg(to);
        }
    }
    return {};
}

} // namespace

class TestTextBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTextAndLinesAsAString_data();
    void keepsTextAndLinesAsAString();
    void trimFreesWholeBlocksAndMovesNoText();
    void readsAcrossBlocks_data();
    void readsAcrossBlocks();
};

void TestTextBuffer::keepsTextAndLinesAsAString_data() {
    QTest::addColumn<qsizetype>("blockUnits");
    QTest::addColumn<Steps>("steps");
    // The kept text after each step is the model's; a trim's cut is the
    // store's to choose, and the model follows it (base() says where).
    const QString lines = u"one\ntwo\r\nthree\rfour\n\nfive\r\n\r\nsix"_s;
    for (const qsizetype units : {4, 5, 7, 16}) {
        const QByteArray at = "; blocks of " + QByteArray::number(units);
        QTest::newRow(QByteArray("every line end kind" + at).constData())
            << units << Steps{append(lines)};
        QTest::newRow(QByteArray("every line end kind, a character a write" + at).constData())
            << units << [&] {
                   Steps steps;
                   for (const QChar c : lines)
                       steps.append(append(QString(c)));
                   return steps;
               }();
        QTest::newRow(QByteArray("CR LF split across writes" + at).constData())
            << units
            << Steps{append(u"ab\r"_s), append(u"\ncd\r"_s), append(u"\n"_s), append(u"e"_s)};
        QTest::newRow(QByteArray("a line longer than a block" + at).constData())
            << units
            << Steps{append(u"x\n"_s), append(QString(3 * units, u'l')), append(u"\nend"_s)};
        QTest::newRow(QByteArray("a line longer than a block, growing" + at).constData())
            << units << [&] {
                   Steps steps{append(u"start\r\n"_s)};
                   for (int i = 0; i < 5 * units; ++i)
                       steps.append(append(u"g"_s));
                   steps.append(append(u"\r\nnext"_s));
                   return steps;
               }();
        QTest::newRow(QByteArray("tail replaced back into an earlier block" + at).constData())
            << units
            << Steps{append(lines), replaceBack(12, u"new\r\nlines\n"_s), replaceBack(0, u"!"_s)};
        QTest::newRow(QByteArray("tail replaced between a CR and its LF" + at).constData())
            << units
            << Steps{append(u"ab\r\ncd"_s), replaceBack(3, u"\nx"_s), replaceBack(3, u"y"_s)};
        QTest::newRow(QByteArray("trims of every line end kind" + at).constData())
            << units << Steps{append(lines), trim(20), append(lines), trim(12), trim(5)};
        QTest::newRow(QByteArray("trims while writing" + at).constData()) << units << [&] {
            Steps steps;
            for (int i = 0; i < 12; ++i) {
                steps.append(append(u"line %1%2"_s.arg(i).arg(i % 3 == 0   ? u"\r\n"_s
                                                              : i % 3 == 1 ? u"\n"_s
                                                                           : u"\r"_s)));
                steps.append(trim(2 * units + 3));
            }
            return steps;
        }();
        QTest::newRow(QByteArray("a trim inside a line longer than the limit" + at).constData())
            << units
            << Steps{append(u"a\n"_s + QString(6 * units, u'z')), trim(2 * units),
                     append(u"\nb"_s)};
        // The CR ends one block and its LF begins the next; the trim's cut
        // goes after the pair, never between its halves.
        QTest::newRow(
            QByteArray("a trim in the middle of a CR LF pair split across blocks" + at).constData())
            << units
            << Steps{append(QString(units - 1, u'p') + u"\r"_s), append(u"\nq\r"_s),
                     append(u"\nrest"_s), trim(6), trim(3)};
        QTest::newRow(QByteArray("replace after trims" + at).constData())
            << units << Steps{append(lines), trim(10), replaceBack(4, u"\r"_s), append(u"\n"_s)};
    }
}

void TestTextBuffer::keepsTextAndLinesAsAString() {
    QFETCH(qsizetype, blockUnits);
    QFETCH(Steps, steps);
    TextBuffer buffer(blockUnits);
    QString all; // everything written since the start, as positions count it
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const qint64 linesBefore = buffer.firstLine();
        if (step.kind == Step::Append) {
            buffer.replaceTail(buffer.end(), step.text);
            all += step.text;
        } else if (step.kind == Step::ReplaceFromEnd) {
            const qint64 pos = std::max(buffer.base(), buffer.end() - step.amount);
            buffer.replaceTail(pos, step.text);
            all = all.first(pos) + step.text;
        } else {
            const qint64 oldBase = buffer.base();
            const TextBuffer::Dropped d = buffer.dropOldestLines(step.amount);
            QCOMPARE(buffer.base() - oldBase, d.characters);
            QVERIFY(buffer.size() <= std::max<qsizetype>(step.amount, 0) ||
                    buffer.size() == all.size() - oldBase);
            // Never between a CR and its LF: the kept text starts no line
            // with the LF of a pair.
            QVERIFY(!(buffer.base() > 0 && buffer.base() < all.size() &&
                      all[buffer.base()] == u'\n' && all[buffer.base() - 1] == u'\r'));
            // Whole lines go, unless one line alone is over the limit.
            const bool atLineStart = buffer.base() == 0 || isBreak(all[buffer.base() - 1]);
            if (d.characters > 0)
                QCOMPARE(!atLineStart, d.splitLine);
            QVERIFY(buffer.firstLine() >= linesBefore);
        }
        const QString diff = differences(buffer, all.sliced(buffer.base()));
        QVERIFY2(diff.isEmpty(), qPrintable(u"after step %1: %2"_s.arg(i).arg(diff)));
    }
}

void TestTextBuffer::trimFreesWholeBlocksAndMovesNoText() {
    // 1000 lines of 10 characters in blocks of 64: each trim frees the
    // blocks before the cut, and the kept characters stay where they were.
    TextBuffer buffer(64);
    for (int i = 0; i < 1000; ++i)
        buffer.replaceTail(buffer.end(), u"line %1\n"_s.arg(i, 4, 10, QChar(u'0')));
    const qsizetype blocksBefore = buffer.blockCount();
    const QChar* lastLine = buffer.lineText(buffer.lastLine() - 1).data();
    buffer.dropOldestLines(2000);
    QVERIFY(buffer.size() <= 2000);
    QCOMPARE(buffer.lineText(buffer.lastLine() - 1).data(), lastLine);
    QVERIFY2(buffer.blockCount() <= 2000 / 60 + 2,
             qPrintable(u"%1 blocks of %2"_s.arg(buffer.blockCount()).arg(blocksBefore)));
    QCOMPARE(buffer.lineText(buffer.firstLine()).toString(), buffer.text().first(9));
}

void TestTextBuffer::readsAcrossBlocks_data() {
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("CR LF") << u"\r\n"_s;
    QTest::newRow("LF") << u"\n"_s;
    QTest::newRow("CR") << u"\r"_s;
}

void TestTextBuffer::readsAcrossBlocks() {
    // Text over several blocks of the real size, as a transcript writes it:
    // what the user copies, saves, and hears is the text, across every edge.
    QFETCH(QString, lineEnd);
    Transcript view;
    view.setCharacterLimit(5 * TextBuffer::DefaultBlockUnits);
    QString written;
    const TranscriptMark mark = view.snapshot();
    for (int i = 0; i < 30000; ++i) {
        const QString line = u"line %1 of the transcript, a little long"_s.arg(i) + lineEnd;
        written += line;
    }
    view.write(mark, written);
    const QString kept = written.sliced(written.size() - view.length());
    QCOMPARE(view.text(), kept);
    QVERIFY(view.length() > 3 * TextBuffer::DefaultBlockUnits);

    // A selection over block edges, copied.
    const qsizetype from = TextBuffer::DefaultBlockUnits - 1000;
    const qsizetype to = 2 * TextBuffer::DefaultBlockUnits + 1000;
    view.setSelection(from, to);
    const QString shownSelection =
        QString(kept.sliced(view.selectionStart(), view.selectionEnd() - view.selectionStart()))
            .replace(u"\r\n"_s, u"\n"_s)
            .replace(u'\r', u'\n');
    QCOMPARE(view.selectedText(), shownSelection);
    view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), shownSelection);

    // Saved as it stands.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"transcript.txt"_s);
    QString reason;
    QVERIFY2(view.saveTo(file, &reason), qPrintable(reason));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), kept);

    // What assistive technology reads, in pieces over the edges.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible && accessible->textInterface());
    QAccessibleTextInterface* text = accessible->textInterface();
    QCOMPARE(text->characterCount(), int(kept.size()));
    for (qsizetype edge = TextBuffer::DefaultBlockUnits; edge < kept.size();
         edge += TextBuffer::DefaultBlockUnits) {
        QCOMPARE(text->text(int(edge - 100), int(edge + 100)), kept.sliced(edge - 100, 200));
    }
    QCOMPARE(accessible->text(QAccessible::Value), kept);
}

QTEST_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
