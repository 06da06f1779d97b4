#include "support/netsupport.h"
#include "transcript/textbuffer.h"
#include "transcript/transcript.h"
#include "widgets/scrollareaframe.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The text as a plain-text box shows it: one '\n' per CR LF, lone CR or lone
// LF. Worked out here character by character, apart from the view's code.
QString shown(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Start and end (before its break) of every line of `text`.
QList<std::pair<qsizetype, qsizetype>> linesOf(const QString& text) {
    QList<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            lines.append({start, i});
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.append({start, text.size()});
    return lines;
}

// A view as the window uses one: shown, and every change scrolls it to its
// end as the change handlers do.
void showAsTranscript(Transcript& view, QSize size) {
    view.resize(size);
    QObject::connect(&view, &Transcript::changed, &view,
                     [&view] { view.setSelStart(view.length()); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

QAccessibleTextInterface* accessibleText(Transcript& view) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    return iface ? iface->textInterface() : nullptr;
}

// Where a character is drawn, in viewport coordinates, as assistive
// technology is told; empty when it is not on screen.
QRect characterRect(Transcript& view, qsizetype offset) {
    const QRect global = accessibleText(view)->characterRect(int(offset));
    if (global.isEmpty())
        return {};
    return {view.viewport()->mapFromGlobal(global.topLeft()), global.size()};
}

bool isOnScreen(Transcript& view, qsizetype offset) {
    const QRect r = characterRect(view, offset);
    return !r.isEmpty() && view.viewport()->rect().contains(r);
}

// The point just inside the left edge of a character: a press there puts the
// caret before it.
QPoint before(Transcript& view, qsizetype offset) {
    const QRect r = characterRect(view, offset);
    return {r.left() + 1, r.center().y()};
}

void wheel(Transcript& view, int notchesDown) {
    const QPoint pos = view.viewport()->rect().center();
    QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(),
                      QPoint(0, -QWheelEvent::DefaultDeltasPerStep * notchesDown), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// Opens the view's context menu as a right click does and chooses an item.
void chooseFromContextMenu(Transcript& view, const QString& item) {
    const QPoint at = view.viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    QMenu* menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             testsupport::WaitMs);
    QAction* action = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == item)
            action = a;
    }
    QVERIFY2(action, qPrintable(item));
    QVERIFY2(action->isEnabled(), qPrintable(item));
    action->trigger();
    menu->close();
}

// Counts the paints each of some widgets receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets)
            w->installEventFilter(this);
    }
    int count(QObject* widget) const {
        const auto it = m_counts.find(widget);
        return it == m_counts.end() ? 0 : it->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    std::map<QObject*, int> m_counts;
};

} // namespace

class TestTranscriptView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineIndexFollowsTheText_data();
    void lineIndexFollowsTheText();
    void writesFollowTheIdiom_data();
    void writesFollowTheIdiom();
    void showsTheEndAfterEveryChange_data();
    void showsTheEndAfterEveryChange();
    void paintedEndIsExact_data();
    void paintedEndIsExact();
    void shownScrollBarMatchesItsState();
    void lineTallerThanTheViewCanBeRead();
    void selectionIsCopied_data();
    void selectionIsCopied();
    void characterLimitDropsOldestWholeLines_data();
    void characterLimitDropsOldestWholeLines();
    void longUnbrokenLineIsShown_data();
    void longUnbrokenLineIsShown();
    void assistiveTechnologyReadsTheText_data();
    void assistiveTechnologyReadsTheText();
    void assistiveTechnologyReadsPastANul();
    void takesPartInTheTabOrder();
    void textRepaintLeavesTheFrameAlone();
    void repeatedLinesDrawAsEachAlone_data();
    void repeatedLinesDrawAsEachAlone();
};

// Steps: "R<text>" resets, "S" takes a mark at the end, "W<tail>" replaces
// everything from the mark with the tail, "D<limit>" drops oldest lines.
void TestTranscriptView::lineIndexFollowsTheText_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("every kind of break") << QStringList{u"Ra\r\nb\rc\nd\r\r\n\n"_s};
    QTest::newRow("lone CR joined by a later LF")
        << QStringList{u"Rx\r"_s, u"S"_s, u"W\ny"_s, u"S"_s, u"W\r\n"_s};
    QTest::newRow("joined CR LF parted again by a second write")
        << QStringList{u"Rx\r"_s, u"S"_s, u"W\ny"_s, u"Wz"_s, u"W\n"_s, u"W"_s};
    QTest::newRow("drop in the middle of a line")
        << QStringList{u"Rab\r\n"_s, u"S"_s, u"W0123456789012345678901234567890"_s, u"D12"_s};
    QTest::newRow("drop of whole lines, then writes") << QStringList{
        u"Rone\r\ntwo\r\nthree\r\nfour\r\n"_s, u"D16"_s, u"S"_s, u"Wfive\r"_s, u"S"_s, u"W\nsix"_s};

    // Many random steps over an alphabet rich in line breaks.
    QRandomGenerator random(6);
    const QString alphabet = QStringLiteral("ab \r\n\r\n");
    QStringList steps{u"R"_s};
    for (int i = 0; i < 400; ++i) {
        const int kind = random.bounded(10);
        if (kind < 3) {
            steps << u"S"_s;
        } else if (kind < 9) {
            QString tail;
            for (int n = random.bounded(8); n > 0; --n)
                tail += alphabet[random.bounded(int(alphabet.size()))];
            steps << u"W"_s + tail;
        } else {
            steps << u"D"_s + QString::number(20 + random.bounded(60));
        }
    }
    QTest::newRow("random steps") << steps;

    // Writes long enough to be searched many characters at a time, and long
    // enough to be stored past the cache, with breaks at every offset.
    const auto randomText = [&](qsizetype length, const QString& letters) {
        QString text;
        for (qsizetype n = 0; n < length; ++n)
            text += letters[random.bounded(int(letters.size()))];
        return text;
    };
    const QString longAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz \r\n\r\n\u00e9");
    QStringList longSteps{u"Rx"_s};
    for (int i = 0; i < 60; ++i) {
        const int kind = random.bounded(10);
        if (kind < 3)
            longSteps << u"S"_s;
        else if (kind < 9)
            longSteps << u"W"_s + randomText(random.bounded(200), longAlphabet);
        else
            longSteps << u"D"_s + QString::number(100 + random.bounded(400));
    }
    QTest::newRow("random longer writes") << longSteps;
    const QString sparse = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\r\n");
    QTest::newRow("very long writes")
        << QStringList{u"R"_s,
                       u"S"_s,
                       u"W"_s + randomText(40000, sparse),
                       u"S"_s,
                       u"W"_s + randomText(20000, sparse) + u"\r"_s,
                       u"S"_s,
                       u"W\n"_s + randomText(17000, sparse),
                       u"W\r\n"_s + randomText(30001, sparse) + u"\r"_s,
                       u"D30000"_s,
                       u"S"_s,
                       u"W"_s + randomText(16 * 1024, QStringLiteral("\r\n"))};
}

void TestTranscriptView::lineIndexFollowsTheText() {
    QFETCH(QStringList, steps);
    TextBuffer buffer;
    qint64 mark = 0;
    for (const QString& step : steps) {
        const QString arg = step.mid(1);
        const QString before = buffer.text();
        switch (step[0].unicode()) {
        case u'R':
            buffer.reset(arg);
            mark = 0;
            break;
        case u'S':
            mark = buffer.end();
            break;
        case u'W': {
            const qsizetype keep =
                qsizetype(std::clamp(mark - buffer.base(), qint64(0), qint64(buffer.size())));
            buffer.replaceTail(mark, arg);
            QCOMPARE(buffer.text(), before.left(keep) + arg);
            break;
        }
        case u'D': {
            const qsizetype limit = arg.toLongLong();
            buffer.dropOldestLines(limit);
            QVERIFY(before.endsWith(buffer.text()));
            QVERIFY(buffer.size() <= limit);
            break;
        }
        }
        // The index agrees with the text, line by line and position by position.
        const auto lines = linesOf(buffer.text());
        QCOMPARE(buffer.lineEnd() - buffer.firstLine(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qint64 line = buffer.firstLine() + i;
            QCOMPARE(buffer.lineStart(line) - buffer.base(), lines[i].first);
            QCOMPARE(buffer.lineContentEnd(line) - buffer.base(), lines[i].second);
            for (qsizetype p = lines[i].first; p <= lines[i].second; ++p)
                QCOMPARE(buffer.lineAt(buffer.base() + p), line);
        }
        QCOMPARE(buffer.shownEnd() - buffer.shownBase(), shown(buffer.text()).size());
    }
}

// Steps of handlers: "S" takes the snapshot, "W<line>" writes from it,
// "T<text>" sets the whole text as the clear commands do.
void TestTranscriptView::writesFollowTheIdiom_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("one line") << QStringList{u"S"_s, u"WWaiting for connections...\r\n"_s};
    QTest::newRow("two writes from one snapshot") << QStringList{
        u"S"_s, u"WConnecting to host....\r\n"_s, u"WYou Are Connected To: 10.0.0.7\r\n"_s};
    QTest::newRow("handlers in turn")
        << QStringList{u"S"_s, u"Wone\r\n"_s, u"S"_s, u"Wtwo\r\n"_s, u"S"_s, u"Wthree\r\n"_s};
    QTest::newRow("a line without CR LF, then one with")
        << QStringList{u"S"_s, u"Wpartial"_s, u"S"_s, u"Wnext\r\n"_s};
    QTest::newRow("breaks inside a chunk") << QStringList{u"S"_s, u"Wpeer> a\rb\nc\r\n"_s};
    QTest::newRow("CR ending one write, LF starting the next")
        << QStringList{u"S"_s, u"Wx\r"_s, u"S"_s, u"W\ny\r\n"_s};
    QTest::newRow("second write parting a joined CR LF")
        << QStringList{u"S"_s, u"Wx\r"_s, u"S"_s, u"W\ny"_s, u"Wz\r\n"_s};
    QTest::newRow("cleared, then written")
        << QStringList{u"S"_s, u"Wa\r\n"_s, u"T"_s, u"S"_s, u"Wb\r\n"_s};
    QTest::newRow("markup stays text")
        << QStringList{u"S"_s, u"W<b>bold</b> &amp; <i>x</i> <br>\r\n"_s};
    QTest::newRow("empty lines") << QStringList{u"S"_s, u"W\r\n\r\n"_s};
    QTest::newRow("tabs and other scripts")
        << QStringList{u"S"_s, u"W\tτέλος 終わり \U0001F389 e\u0301\r\n"_s};
}

void TestTranscriptView::writesFollowTheIdiom() {
    QFETCH(QStringList, steps);
    Transcript view;
    showAsTranscript(view, {600, 300});
    QSignalSpy changes(&view, &Transcript::changed);

    QString model;
    QString snapshot;
    TranscriptMark mark;
    int expectedChanges = 0;
    for (const QString& step : steps) {
        const QString arg = step.mid(1);
        if (step[0] == u'S') {
            snapshot = model;
            mark = view.snapshot();
            continue;
        }
        if (step[0] == u'T') {
            model = arg;
            view.setText(arg);
        } else {
            model = snapshot + arg;
            view.write(mark, arg);
        }
        ++expectedChanges;
        QCOMPARE(changes.size(), expectedChanges);
        QCOMPARE(view.text(), model);
        QCOMPARE(view.length(), model.size());
        QCOMPARE(view.toPlainText(), shown(model));
        QCOMPARE(view.SelStart(), model.size());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    // Each shown line can be reached and selected on its own, by keys.
    const QStringList lines = shown(model).split(u'\n');
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(&view, Qt::Key_Down);
            QTest::keyClick(&view, Qt::Key_Home);
        }
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), lines[i]);
    }
    QVERIFY(!view.grab().isNull());
}

void TestTranscriptView::showsTheEndAfterEveryChange_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QSize>("resizeTo");
    QTest::newRow("short lines") << u"peer> hello there"_s << QSize();
    const QString wrapping =
        u"peer> "_s + QStringLiteral("many words in a row ").repeated(30) + u"end"_s;
    QTest::newRow("lines that wrap") << wrapping << QSize();
    QTest::newRow("lines taller than the view")
        << u"peer> "_s + QStringLiteral("word ").repeated(2000) + u"end"_s << QSize();
    QTest::newRow("view made narrower") << wrapping << QSize(180, 150);
}

void TestTranscriptView::showsTheEndAfterEveryChange() {
    QFETCH(QString, line);
    QFETCH(QSize, resizeTo);
    Transcript view;
    showAsTranscript(view, {320, 160});
    QScrollBar* bar = view.verticalScrollBar();

    // Last character of the last line, before its CR LF.
    const auto lastVisible = [&view] { return isOnScreen(view, view.length() - 3); };
    for (int i = 0; i < 40; ++i) {
        view.write(view.snapshot(), line + CrLf);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastVisible());
    }
    QVERIFY(bar->maximum() > 0);

    // The user scrolls away, by keys and by the wheel...
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    wheel(view, -3);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!lastVisible());
    QVERIFY(isOnScreen(view, 0));

    // ...and the next line brings the end back.
    view.write(view.snapshot(), line + CrLf);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(lastVisible());

    if (resizeTo.isValid()) {
        view.resize(resizeTo);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastVisible());
        view.write(view.snapshot(), line + CrLf);
        QVERIFY(lastVisible());
    }
}

void TestTranscriptView::paintedEndIsExact_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qsizetype>("limit");
    QStringList wrapped;
    QStringList uneven; // wide and narrow letters: their rows are hard to guess
    QStringList shortAndLong;
    for (int i = 0; i < 60; ++i) {
        wrapped << u"peer> "_s + QStringLiteral("words in a row %1 ").arg(i).repeated(1 + i % 9);
        uneven << (i % 2 ? QStringLiteral("WMW mwm ") : QStringLiteral("il. ij "))
                      .repeated(8 + i % 40);
        shortAndLong << (i % 3 ? QStringLiteral("short %1").arg(i) : QString(300 + i, u'x'));
    }
    QTest::newRow("wrapped lines") << wrapped << Transcript::DefaultCharacterLimit;
    QTest::newRow("wide and narrow letters") << uneven << Transcript::DefaultCharacterLimit;
    QTest::newRow("short lines and lines without a blank")
        << shortAndLong << Transcript::DefaultCharacterLimit;
    QTest::newRow("wrapped lines, old ones dropped") << wrapped << qsizetype(4000);
}

void TestTranscriptView::paintedEndIsExact() {
    // Writes in a row, with no frame between them, as in a flood: once the
    // view is painted, the scroll bar and the rows shown are those of Qt's
    // own layout of the lines, the last row at the bottom.
    QFETCH(QStringList, lines);
    QFETCH(qsizetype, limit);
    Transcript view;
    view.setCharacterLimit(limit);
    showAsTranscript(view, {320, 160});
    for (const QString& line : lines)
        view.write(view.snapshot(), line + CrLf);
    QScrollBar* bar = view.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum()); // following the end before the paint, too
    QVERIFY(!view.grab().isNull());

    // The line at the top when the end is shown, counting rows up from the
    // empty last line.
    const QStringList kept = view.text().chopped(2).split(CrLf);
    const qreal width = view.viewport()->width() - 8; // the margin on either side
    const int rowHeight = int(std::ceil(QFontMetricsF(view.font(), view.viewport()).lineSpacing()));
    const int shown = std::max(1, (view.viewport()->height() - 8) / rowHeight);
    qsizetype top = kept.size(); // the empty line after the last CR LF
    for (int rowsAbove = shown - 1; top > 0 && rowsAbove > 0;) {
        QTextLayout layout(kept[--top], view.font(), view.viewport());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(width);
            --rowsAbove;
        }
        layout.endLayout();
    }
    QCOMPARE(bar->maximum(), int(top));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(isOnScreen(view, view.length() - 3));
}

void TestTranscriptView::shownScrollBarMatchesItsState() {
    // Whatever moved the slider, once the view has been painted the bar on
    // screen is the bar as it now stands: writes of one line and of many,
    // deep into a long text, a scroll by the user, a clear.
    Transcript view;
    showAsTranscript(view, {320, 160});
    QScrollBar* bar = view.verticalScrollBar();
    const auto onScreen = [&] {
        const QRect at(bar->mapTo(&view, QPoint(0, 0)), bar->size());
        return view.screen()
            ->grabWindow(view.winId(), at.x(), at.y(), at.width(), at.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // The same bar drawn afresh: a twin in the same window, never shown,
    // so that drawing it leaves the view's own bar alone.
    QScrollBar twin(Qt::Vertical, &view);
    twin.hide();
    const auto asItStands = [&] {
        twin.resize(bar->size());
        twin.setRange(bar->minimum(), bar->maximum());
        twin.setPageStep(bar->pageStep());
        twin.setValue(bar->value());
        return twin.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    int written = 0;
    const auto writeLines = [&](int count) {
        for (int i = 0; i < count; ++i, ++written)
            view.write(view.snapshot(), u"peer> "_s + QString::number(written) + CrLf);
    };
    const std::function<void()> steps[] = {
        [&] { writeLines(1); },
        [&] { writeLines(1); },
        [&] { writeLines(3); },
        [&] { writeLines(20); },
        [&] { writeLines(1); },
        [&] { writeLines(400); },
        [&] { writeLines(1); },
        [&] { writeLines(1); },
        [&] { bar->triggerAction(QAbstractSlider::SliderToMinimum); },
        [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); },
        [&] { writeLines(1); },
        [&] { view.setText({}); },
        [&] { writeLines(2); },
    };
    int step = 0;
    for (const auto& change : steps) {
        change();
        QTRY_VERIFY2(onScreen() == asItStands(), qPrintable(u"step "_s + QString::number(step)));
        ++step;
    }
}

void TestTranscriptView::lineTallerThanTheViewCanBeRead() {
    Transcript view;
    showAsTranscript(view, {300, 150});
    QScrollBar* bar = view.verticalScrollBar();
    QString tall;
    for (int i = 0; i < 3000; ++i)
        tall += QStringLiteral("w%1 ").arg(i);
    view.write(view.snapshot(), u"before\r\n"_s);
    view.write(view.snapshot(), tall + CrLf);
    for (int i = 0; i < 20; ++i)
        view.write(view.snapshot(), u"after\r\n"_s);
    QVERIFY(bar->maximum() > 1);
    const qsizetype tallStart = view.text().indexOf(u"w0 "_s);
    const qsizetype middle = tallStart + tall.size() / 2;

    // From the start of the tall line, the wheel scrolls through it row by
    // row while the scroll bar, counting lines, stays on it.
    bar->setValue(1);
    QVERIFY(isOnScreen(view, tallStart));
    QVERIFY(!isOnScreen(view, middle));
    int notches = 0;
    while (!isOnScreen(view, middle) && notches < 2000) {
        wheel(view, 1);
        ++notches;
        QCOMPARE(bar->value(), 1);
    }
    QVERIFY(isOnScreen(view, middle));
    QVERIFY(!isOnScreen(view, tallStart));

    // The caret goes through it page by page, too.
    view.setSelStart(tallStart);
    QVERIFY(isOnScreen(view, tallStart));
    QTest::keyClick(&view, Qt::Key_PageDown);
    QVERIFY(view.SelStart() > tallStart);
    QVERIFY(isOnScreen(view, view.SelStart()));
    QVERIFY(!isOnScreen(view, tallStart));
}

// A gesture: "drag <from> <to>" with offsets into the text (to may be "below"),
// "click <at>" then keys, "keys" alone, "menu" for Select All.
void TestTranscriptView::selectionIsCopied_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("expected");
    const QString three = u"alpha beta\r\ngamma delta\r\nepsilon\r\n"_s;
    QTest::newRow("drag within a line") << three << u"drag 6 10"_s << u"beta"_s;
    QTest::newRow("drag backwards across lines") << three << u"drag 17 6"_s << u"beta\ngamma"_s;
    QTest::newRow("drag below the text")
        << three << u"drag 12 below"_s << u"gamma delta\nepsilon\n"_s;
    QTest::newRow("Shift+Right") << three << u"click 12 shift-right*5"_s << u"gamma"_s;
    QTest::newRow("Shift+Down") << three << u"click 0 shift-down"_s << u"alpha beta\n"_s;
    QTest::newRow("Shift+End") << three << u"click 18 shift-end"_s << u"delta"_s;
    QTest::newRow("Ctrl+Shift+End")
        << three << u"click 12 ctrl-shift-end"_s << u"gamma delta\nepsilon\n"_s;
    QTest::newRow("Shift+Left over a line end")
        << three << u"click 13 shift-left*4"_s << u"ta\ng"_s;
    QTest::newRow("Select All") << three << u"menu"_s << shown(three);
    QTest::newRow("double click on a word") << three << u"dclick 19"_s << u"delta"_s;

    QString many;
    for (int i = 0; i < 100; ++i)
        many += QStringLiteral("line %1\r\n").arg(i, 3, 10, QLatin1Char('0'));
    QTest::newRow("Shift+PgDn") << many << u"click 0 shift-pgdn"_s << u"<a page>"_s;
    QTest::newRow("Shift+PgDn twice, Shift+PgUp once")
        << many << u"click 0 shift-pgdn shift-pgdn shift-pgup"_s << u"<a page>"_s;
}

void TestTranscriptView::selectionIsCopied() {
    QFETCH(QString, text);
    QFETCH(QString, gesture);
    QFETCH(QString, expected);
    Transcript view;
    showAsTranscript(view, {400, 200});
    view.write(view.snapshot(), text);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QWidget* port = view.viewport();

    const QStringList words = gesture.split(u' ');
    if (words[0] == u"drag") {
        const QPoint from = before(view, words[1].toLongLong());
        const QPoint to = words[2] == u"below" ? QPoint(5, port->height() - 2)
                                               : before(view, words[2].toLongLong());
        QTest::mousePress(port, Qt::LeftButton, {}, from);
        QTest::mouseMove(port, (from + to) / 2);
        QTest::mouseMove(port, to);
        QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    } else if (words[0] == u"click") {
        QTest::mouseClick(port, Qt::LeftButton, {}, before(view, words[1].toLongLong()));
        QCOMPARE(view.SelStart(), words[1].toLongLong());
        for (const QString& key : words.mid(2)) {
            const QStringList parts = key.split(u'*');
            const int times = parts.size() > 1 ? parts[1].toInt() : 1;
            for (int i = 0; i < times; ++i) {
                if (parts[0] == u"shift-right")
                    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
                else if (parts[0] == u"shift-left")
                    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
                else if (parts[0] == u"shift-down")
                    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
                else if (parts[0] == u"shift-end")
                    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
                else if (parts[0] == u"ctrl-shift-end")
                    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
                else if (parts[0] == u"shift-pgdn")
                    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
                else if (parts[0] == u"shift-pgup")
                    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
                else
                    QFAIL(qPrintable(key));
            }
        }
    } else if (words[0] == u"dclick") {
        const QPoint at = before(view, words[1].toLongLong() + 1);
        QTest::mouseDClick(port, Qt::LeftButton, {}, at);
        QTest::mouseRelease(port, Qt::LeftButton, {}, at);
    } else if (words[0] == u"menu") {
        chooseFromContextMenu(view, u"Select &All"_s);
        if (QTest::currentTestFailed())
            return;
    }

    QGuiApplication::clipboard()->setText(u"left from before"_s);
    chooseFromContextMenu(view, u"&Copy"_s);
    if (QTest::currentTestFailed())
        return;
    const QString copied = QGuiApplication::clipboard()->text();
    if (expected == u"<a page>") {
        // A page of whole lines from the top, more than one and not all.
        QVERIFY(shown(text).startsWith(copied));
        QVERIFY(copied.endsWith(u'\n'));
        QVERIFY(copied.count(u'\n') > 1);
        QVERIFY(copied.size() < shown(text).size() / 2);
        QVERIFY(isOnScreen(view, view.SelStart()));
    } else {
        QCOMPARE(copied, expected);
    }
    QCOMPARE(view.text(), text); // selecting and copying change nothing
}

void TestTranscriptView::characterLimitDropsOldestWholeLines_data() {
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("lines");
    QStringList shortLines;
    for (int i = 0; i < 60; ++i)
        shortLines << QStringLiteral("line %1\r\n").arg(i);
    QTest::newRow("short lines") << qsizetype(100) << shortLines;
    QStringList mixed;
    for (int i = 0; i < 80; ++i)
        mixed << QString((i * 37) % 61, QChar(u'a' + i % 26)) + CrLf;
    QTest::newRow("lines of mixed lengths") << qsizetype(300) << mixed;
    QTest::newRow("a line longer than the budget")
        << qsizetype(100) << QStringList{u"first\r\n"_s, QString(250, u'x'), u"\r\ny\r\n"_s};
    QStringList chunks;
    for (int i = 0; i < 12; ++i)
        chunks << QStringLiteral("peer> %1\na\rb\r\n").arg(i);
    QTest::newRow("chunks with breaks inside") << qsizetype(64) << chunks;
    // Every kind of line end is a place to cut, not only LF.
    for (const auto& [name, lineEnd] : {std::pair{"CR", u"\r"_s}, std::pair{"LF", u"\n"_s}}) {
        QStringList ended;
        for (int i = 0; i < 100; ++i)
            ended << QStringLiteral("line %1 ").arg(i) + QString(i % 7, u'.') + lineEnd;
        QTest::newRow(qPrintable(u"100 lines ending in "_s + QLatin1StringView(name)))
            << qsizetype(400) << ended;
    }
    QStringList mixedEnds;
    for (int i = 0; i < 100; ++i)
        mixedEnds << QStringLiteral("line %1").arg(i) + QStringList{u"\r"_s, u"\n"_s, CrLf}[i % 3];
    QTest::newRow("lines ending in CR, LF and CR LF in turn") << qsizetype(400) << mixedEnds;
}

void TestTranscriptView::characterLimitDropsOldestWholeLines() {
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, lines);
    Transcript view;
    showAsTranscript(view, {300, 120});
    view.setCharacterLimit(limit);
    QCOMPARE(view.characterLimit(), limit);

    QString everything;
    QString previous;
    for (const QString& line : lines) {
        everything += line;
        view.write(view.snapshot(), line);
        const QString kept = view.text();
        QVERIFY(kept.size() <= limit);
        QVERIFY(everything.endsWith(kept));
        // Whole lines went, unless one line alone was longer than the budget.
        const qsizetype cut = everything.size() - kept.size();
        const auto starts = linesOf(everything);
        qsizetype at = starts.size() - 1; // the line the cut falls in
        while (starts[at].first > cut)
            --at;
        if (cut > starts[at].first) {
            const qsizetype next =
                at + 1 < starts.size() ? starts[at + 1].first : everything.size();
            QVERIFY2(next - starts[at].first > limit, qPrintable(u"line cut: "_s + kept.left(20)));
        } else if (cut > 0 && kept != previous + line) {
            // A trim: no more went than it takes to get down to three
            // quarters of the budget.
            const qsizetype lastGone = starts[at].first - starts[at - 1].first;
            QVERIFY2(kept.size() + lastGone > limit / 4 * 3, qPrintable(kept.left(20)));
        }
        previous = kept;
        QCOMPARE(view.toPlainText(), shown(kept));
        QCOMPARE(view.SelStart(), kept.size());
        QVERIFY(!view.grab().isNull());
    }

    // A handler's mark taken before a trim still puts its second write in
    // place of its first.
    const QString atMark = view.text();
    const TranscriptMark mark = view.snapshot();
    view.write(mark, QString(limit / 2, u'z') + u"\r\nfirst\r\n"_s);
    view.write(mark, u"second\r\n"_s);
    const QString kept = view.text();
    QVERIFY(kept.endsWith(u"second\r\n"_s));
    QVERIFY(!kept.contains(u"first"_s) || atMark.contains(u"first"_s));
    const QString fromMark = kept.chopped(8);
    QVERIFY(atMark.endsWith(fromMark));
    QVERIFY(kept.size() <= limit);
}

void TestTranscriptView::longUnbrokenLineIsShown_data() {
    QTest::addColumn<QString>("line");
    constexpr qsizetype Megabyte = 1024 * 1024;
    QString letters(Megabyte, Qt::Uninitialized);
    for (qsizetype i = 0; i < Megabyte; ++i)
        letters[i] = QChar(u'a' + char16_t(i % 26));
    QTest::newRow("1 MB without a blank") << letters;
    QString words = letters;
    for (qsizetype i = 9; i < Megabyte; i += 10)
        words[i] = u' ';
    QTest::newRow("1 MB of words") << words;
    QTest::newRow("1 MB of characters outside the BMP")
        << QStringLiteral("\U0001F389").repeated(Megabyte / 2);
    QTest::newRow("1 MB of combining accents") << QStringLiteral("e\u0301").repeated(Megabyte / 2);
}

void TestTranscriptView::longUnbrokenLineIsShown() {
    QFETCH(QString, line);
    Transcript view;
    showAsTranscript(view, {400, 200});
    const QString entry = u"127.0.0.1> "_s + line + CrLf;
    view.write(view.snapshot(), entry);
    QCOMPARE(view.text(), entry);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QVERIFY(isOnScreen(view, view.length() - 3));

    // Painted: the picture shows text, not just the background.
    const QImage image = view.viewport()->grab().toImage();
    QVERIFY(!image.isNull());
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y) {
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = image.pixel(x, y) != background;
    }
    QVERIFY(inked);

    // The whole line can be selected and copied back.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(isOnScreen(view, 0));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view.selectedText(), shown(entry));
}

void TestTranscriptView::assistiveTechnologyReadsTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("lines") << u"Waiting for connections...\r\nConnected to: 10.0.0.7\r\n"_s;
    QTest::newRow("markup") << u"peer> <b>not bold</b> &lt;\r\n"_s;
    QTest::newRow("a wrapped line")
        << QStringLiteral("peer> ") + QStringLiteral("several words ").repeated(40) + CrLf;
}

// A reader in C would end the text at a NUL a peer sent: it is read as the
// symbol for NUL, at its own offset, while the text and a copy keep it.
void TestTranscriptView::assistiveTechnologyReadsPastANul() {
    Transcript view;
    showAsTranscript(view, {400, 200});
    const QString text = u"peer> a"_s + QChar(u'\0') + u"b"_s + QChar(u'\0') + CrLf + u"x"_s;
    const QString read = u"peer> a\u2400b\u2400\r\nx"_s;
    view.write(view.snapshot(), text);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Value), read);
    QAccessibleTextInterface* textIface = iface->textInterface();
    QCOMPARE(textIface->characterCount(), int(text.size()));
    QCOMPARE(textIface->text(0, int(text.size())), read);
    QCOMPARE(textIface->text(7, 9), u"\u2400b"_s);
    int start = -1;
    int end = -1;
    QCOMPARE(textIface->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
             read.first(read.indexOf(u'x')));

    QCOMPARE(view.text(), text);
    view.selectAll();
    view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), shown(text));
}

void TestTranscriptView::assistiveTechnologyReadsTheText() {
    QFETCH(QString, text);
    Transcript view;
    showAsTranscript(view, {400, 200});
    view.write(view.snapshot(), text);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QVERIFY(!iface->state().editable);
    QCOMPARE(iface->text(QAccessible::Value), text);
    QAccessibleTextInterface* textIface = iface->textInterface();
    QVERIFY(textIface);
    QCOMPARE(textIface->characterCount(), text.size());
    QCOMPARE(textIface->text(0, int(text.size())), text);
    QCOMPARE(textIface->cursorPosition(), int(view.SelStart()));

    // Selection both ways.
    textIface->setSelection(0, 2, 9);
    QCOMPARE(view.selectedText(), shown(text.mid(2, 7)));
    int start = -1;
    int end = -1;
    QCOMPARE(textIface->selectionCount(), 1);
    textIface->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 9);

    // Geometry: the character at each place on screen is the one it is told.
    view.setSelStart(view.length());
    const qsizetype lastLine = text.chopped(2).lastIndexOf(u'\n') + 1;
    int checked = 0;
    for (qsizetype i = lastLine; i < text.size() - 2; i += 7) {
        const QRect r = textIface->characterRect(int(i));
        if (r.isEmpty())
            continue;
        QCOMPARE(textIface->offsetAtPoint(QPoint(r.left() + r.width() / 4, r.center().y())),
                 int(i));
        ++checked;
    }
    QVERIFY(checked > 0);
}

void TestTranscriptView::takesPartInTheTabOrder() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* view = new Transcript(&window);
    auto* last = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(view);
    layout->addWidget(last);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), first, testsupport::WaitMs);

    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), last);
    QTest::keyClick(last, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view);
}

void TestTranscriptView::textRepaintLeavesTheFrameAlone() {
    // At scale 1 the overlay that draws the frame and the focus ring keeps
    // off the viewport: new text repaints the text, not the overlay and the
    // frame beneath it as well.
    Transcript view;
    ScrollAreaFrame::attach(&view);
    showAsTranscript(view, {320, 160});
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QWidget* overlay = view.findChild<QWidget*>(u"frameOverlay"_s);
    QVERIFY(overlay);
    view.repaint();
    QCoreApplication::processEvents();

    const PaintCounter paints{&view, overlay, view.viewport()};
    for (int i = 1; i <= 3; ++i) {
        view.write(view.snapshot(), u"peer> line "_s + QString::number(i) + CrLf);
        QTRY_COMPARE_WITH_TIMEOUT(paints.count(view.viewport()), i, testsupport::WaitMs);
    }
    QCOMPARE(paints.count(overlay), 0);
    QCOMPARE(paints.count(&view), 0);

    // The frame still shows when the whole area is drawn.
    const QImage area = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage inside = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(area.pixel(0, area.height() / 2) != inside.pixel(inside.width() / 2, 0));
}

void TestTranscriptView::repeatedLinesDrawAsEachAlone_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("a selection on the first of a text") << 0;
    QTest::newRow("a selection on a later copy") << 3;
    QTest::newRow("no selection") << -1;
}

void TestTranscriptView::repeatedLinesDrawAsEachAlone() {
    // Lines of the same text (a peer sending a character at a time) are
    // drawn as each would be alone, the selection on one of them only.
    QFETCH(int, selected);
    const QStringList lines{u"127.0.0.1> a"_s, u"127.0.0.1> b"_s, u"127.0.0.1> a"_s,
                            u"127.0.0.1> a"_s, u"127.0.0.1> b"_s, u"127.0.0.1> a"_s};
    Transcript view;
    view.setFocusPolicy(Qt::NoFocus); // no caret
    view.resize(320, 160);
    for (const QString& line : lines)
        view.write(view.snapshot(), line + CrLf);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    qsizetype lineStart = 0;
    for (int i = 0; i < selected; ++i)
        lineStart += lines[i].size() + CrLf.size();
    if (selected >= 0)
        view.setSelection(lineStart + 3, lineStart + 8);
    else
        view.setSelStart(0);
    const QImage painted = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Each line laid out on its own, as Qt draws a line of plain text.
    QImage expected(painted.size(), QImage::Format_RGB32);
    const QPalette& pal = view.palette();
    expected.fill(pal.color(QPalette::Base));
    QPainter painter(&expected);
    painter.setPen(pal.color(QPalette::Text));
    const int rowHeight = int(std::ceil(QFontMetricsF(view.font(), view.viewport()).lineSpacing()));
    for (int i = 0; i < lines.size(); ++i) {
        QTextLayout layout(lines[i], QFont(view.font(), view.viewport()), view.viewport());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine row = layout.createLine();
        row.setLineWidth(view.viewport()->width() - 8);
        row.setPosition({0, 0});
        QVERIFY(!layout.createLine().isValid()); // one row each
        layout.endLayout();
        QList<QTextLayout::FormatRange> selections;
        if (i == selected) {
            QTextLayout::FormatRange highlight;
            highlight.start = 3;
            highlight.length = 5;
            highlight.format.setBackground(pal.brush(QPalette::Highlight));
            highlight.format.setForeground(pal.brush(QPalette::HighlightedText));
            selections << highlight;
        }
        const QPointF at(4, 4 + i * rowHeight);
        layout.draw(&painter, at, selections,
                    QRectF(0, at.y(), view.viewport()->width(), rowHeight));
    }
    painter.end();
    QCOMPARE(painted, expected);
}

QTEST_MAIN(TestTranscriptView)
#include "tst_transcriptview.moc"
