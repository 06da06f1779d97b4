// The transcript's layout without a widget: row counts against Qt's own text
// layout, positions and rows mapped both ways, and estimates that settle.

#include "transcript/scriptfontwarmup.h"
#include "transcript/textbuffer.h"
#include "transcript/transcriptlayout.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using RowPos = TranscriptLayout::RowPos;

namespace {

constexpr qreal Width = 393; // the client transcript's text width

QFont transcriptFont() {
    QFont font(u"Arial"_s);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

// Rows Qt's own layout gives the whole text at `width`, wrapping as the
// transcript does.
int qtRows(const QString& text, const QFont& font, qreal width, bool anywhere) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(anywhere ? QTextOption::WrapAnywhere
                                : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int rows = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++rows;
    }
    layout.endLayout();
    return std::max(rows, 1);
}

QString words(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"word%1 "_s.arg(i);
    return text;
}

// Everything from `line`'s first row to its last, laid out.
void layOutLine(TranscriptLayout& layout, qint64 line) {
    for (int round = 0; round < 64 && layout.makeExact({line, 0}, layout.lineRows(line)); ++round) {
    }
}

} // namespace

class TestTranscriptLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsMatchQtsLayout_data();
    void rowsMatchQtsLayout();
    void positionsAndRowsMapBothWays_data();
    void positionsAndRowsMapBothWays();
    void rowsCoverTheLineWithoutGaps();
    void estimatesSettleAndReportTheChange();
    void advanceStopsAtBothEnds();
    void widthChangeLaysOutAgain_data();
    void widthChangeLaysOutAgain();
    void fontLookupAheadStartsOnlyForShapedScripts_data();
    void fontLookupAheadStartsOnlyForShapedScripts();
    void fontLookupAheadChangesNoPlace();
};

void TestTranscriptLayout::rowsMatchQtsLayout_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("anywhere");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("short") << u"127.0.0.1> hello"_s << false;
    QTest::newRow("one row of words") << words(5) << false;
    QTest::newRow("several rows of words") << words(60) << false;
    QTest::newRow("no blank, one slice") << QString(1000, u'x') << true;
    QTest::newRow("tab and controls") << u"a\tb\u0001c\u0085d"_s.repeated(20) << false;
    QTest::newRow("other scripts") << u"Näher, bitte — 日本語のテキスト "_s.repeated(12) << false;
    QTest::newRow("shaped scripts") << u"ܫܠܡܐ नमस्ते ສະບາຍດີ សួស្តី สวัสดี "_s.repeated(12) << false;
}

void TestTranscriptLayout::rowsMatchQtsLayout() {
    QFETCH(QString, line);
    QFETCH(bool, anywhere);
    TextBuffer buffer;
    buffer.reset(u"first\r\n"_s + line + u"\r\nlast"_s);
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);

    layOutLine(layout, 1);
    QCOMPARE(layout.lineRows(1), qtRows(line, transcriptFont(), Width, anywhere));
    QCOMPARE(layout.lineRows(0), 1);
    QCOMPARE(layout.lineRows(2), 1);
    QCOMPARE(layout.lastRow(), (RowPos{2, 0}));
}

void TestTranscriptLayout::positionsAndRowsMapBothWays_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << words(40);
    QTest::newRow("long line in slices") << words(700);
    QTest::newRow("no blank, several slices") << QString(5000, u'y');
    QTest::newRow("surrogate pairs") << u"a😀b😀 "_s.repeated(200);
}

void TestTranscriptLayout::positionsAndRowsMapBothWays() {
    QFETCH(QString, text);
    TextBuffer buffer;
    buffer.reset(text);
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);
    layOutLine(layout, 0);

    RowPos previous{0, 0};
    for (qint64 pos = buffer.base(); pos <= buffer.end(); pos = buffer.nextPosition(pos)) {
        const TranscriptLayout::Place place = layout.placeOf(pos);
        QVERIFY2(place.pos >= previous, qPrintable(u"position %1 went back a row"_s.arg(pos)));
        QCOMPARE(layout.rowOf(pos), place.pos);
        // The caret put where a position is drawn lands on that position.
        QCOMPARE(layout.positionAt(place.pos, place.x), pos);
        previous = place.pos;
        if (pos == buffer.end())
            break;
    }
    QCOMPARE(previous.row, layout.lineRows(0) - 1);
}

void TestTranscriptLayout::rowsCoverTheLineWithoutGaps() {
    // Row by row, the starts and ends give back the whole line: no character
    // falls between two rows, none is in two.
    TextBuffer buffer;
    const QString line = words(300) + QString(3000, u'z') + words(50);
    buffer.reset(line);
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);
    layOutLine(layout, 0);

    const qint64 rows = layout.lineRows(0);
    QVERIFY(rows > 10);
    QCOMPARE(layout.rowStart({0, 0}), buffer.lineStart(0));
    for (qint64 row = 0; row + 1 < rows; ++row) {
        const qint64 end = layout.rowEnd({0, row});
        const qint64 next = layout.rowStart({0, row + 1});
        QVERIFY(end > layout.rowStart({0, row}));
        // The next row starts where this one ends, or after the blank it wrapped at.
        QVERIFY2(
            next == end || (next == end + 1 && isBlank(buffer.at(end))),
            qPrintable(u"row %1 ends at %2, the next starts at %3"_s.arg(row).arg(end).arg(next)));
    }
    QCOMPARE(layout.rowEnd({0, layout.lineRows(0) - 1}), buffer.lineContentEnd(0));
}

void TestTranscriptLayout::estimatesSettleAndReportTheChange() {
    TextBuffer buffer;
    buffer.reset(words(2000));
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);

    qint64 reported = 0;
    layout.setRowsChanged([&](qint64 line, qint64 belowRow, qint64 change) {
        QCOMPARE(line, 0);
        QVERIFY(belowRow >= 0);
        reported += change;
    });
    const qint64 estimated = layout.lineRows(0);
    layOutLine(layout, 0);
    const qint64 exact = layout.lineRows(0);
    // Every change of the count was reported, so a view can keep its top row in place.
    QCOMPARE(estimated + reported, exact);
    QVERIFY(layout.takeGeometryChanged() == (reported != 0));
    QVERIFY(!layout.takeGeometryChanged());
    // Laid out, the line no longer changes.
    QVERIFY(!layout.makeExact({0, 0}, exact));
}

void TestTranscriptLayout::advanceStopsAtBothEnds() {
    TextBuffer buffer;
    buffer.reset(u"a\r\n"_s + words(60) + u"\rb\nc"_s);
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);
    layOutLine(layout, 1);
    const qint64 rows = 1 + layout.lineRows(1) + 2;

    qint64 moved = 0;
    QCOMPARE(layout.advance({0, 0}, rows + 10, &moved), layout.lastRow());
    QCOMPARE(moved, rows - 1);
    QCOMPARE(layout.advance(layout.lastRow(), -(rows + 10), &moved), (RowPos{0, 0}));
    QCOMPARE(moved, -(rows - 1));
    QCOMPARE(layout.advance({0, 0}, 2, &moved), (RowPos{1, 1}));
    QCOMPARE(moved, 2);
}

void TestTranscriptLayout::widthChangeLaysOutAgain_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qreal>("narrower");
    QTest::newRow("a long line") << words(200) << Width / 2;
    // Short lines share their layouts with lines of the same text.
    QTest::newRow("a short line") << u"127.0.0.1> a few words"_s << qreal(40);
}

void TestTranscriptLayout::widthChangeLaysOutAgain() {
    QFETCH(QString, line);
    QFETCH(qreal, narrower);
    TextBuffer buffer;
    buffer.reset(line + u"\r\n"_s + line);
    TranscriptLayout layout(buffer);
    layout.setFont(transcriptFont());
    layout.setWidth(Width);
    for (qint64 i = 0; i < 2; ++i) {
        layOutLine(layout, i);
        layout.placeOf(buffer.lineStart(i) + 1); // laid out, whatever its rows
        QCOMPARE(layout.lineRows(i), qtRows(line, transcriptFont(), Width, false));
    }

    layout.setWidth(narrower);
    for (qint64 i = 0; i < 2; ++i) {
        layOutLine(layout, i);
        QCOMPARE(layout.lineRows(i), qtRows(line, transcriptFont(), narrower, false));
    }
}

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv); // fonts, but no widget
    TestTranscriptLayout test;
    return QTest::qExec(&test, argc, argv);
}

void TestTranscriptLayout::fontLookupAheadStartsOnlyForShapedScripts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("starts");
    QTest::newRow("ASCII") << u"127.0.0.1> hello"_s << false;
    QTest::newRow("Latin-1 and U+FFFD") << u"Näher \uFFFD"_s << false;
    QTest::newRow("Chinese") << u"日本語"_s << false;
    QTest::newRow("Greek, Cyrillic, Hebrew") << u"αβγ абв אבג"_s << false;
    QTest::newRow("Syriac") << u"x ܫܠܡܐ"_s << true;
    QTest::newRow("Devanagari") << u"नमस्ते"_s << true;
    QTest::newRow("Khmer after others") << u"日本語 សួស្តី"_s << true;
}

void TestTranscriptLayout::fontLookupAheadStartsOnlyForShapedScripts() {
    QFETCH(QString, text);
    QFETCH(bool, starts);
    ScriptFontWarmup warmup;
    warmup.setFont(transcriptFont(), nullptr);
    warmup.noteText(text);
    QCOMPARE(warmup.isStarted(), starts);
    // It ends on its own, and runs no more once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!warmup.isStarted() || warmup.isFinished(), 60000);
    warmup.noteText(u"नमस्ते"_s);
    QCOMPARE(warmup.isStarted(), true);
    QCOMPARE(warmup.isFinished(), starts);
}

void TestTranscriptLayout::fontLookupAheadChangesNoPlace() {
    // Where each character of text in scripts looked up ahead is placed,
    // laid out before and after the look-ups: the same fonts are chosen.
    const QString line = u"ܫܠܡܐ नमस्ते বাংলা தமிழ் ខ្មែរ ไทย ߒߞߏ "_s.repeated(6);
    TextBuffer buffer;
    buffer.reset(line);
    const auto places = [&] {
        TranscriptLayout layout(buffer);
        layout.setFont(transcriptFont());
        layout.setWidth(Width);
        layOutLine(layout, 0);
        QList<std::pair<qint64, qreal>> out;
        for (qint64 pos = 0; pos <= buffer.end(); ++pos) {
            const TranscriptLayout::Place place = layout.placeOf(pos);
            out.append({place.pos.row, place.x});
        }
        return out;
    };
    const QList<std::pair<qint64, qreal>> before = places();
    ScriptFontWarmup warmup;
    warmup.setFont(transcriptFont(), nullptr);
    warmup.noteText(line);
    QTRY_VERIFY_WITH_TIMEOUT(warmup.isFinished(), 60000);
    QCOMPARE(places(), before);
}

#include "tst_transcriptlayout.moc"
