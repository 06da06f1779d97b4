// The status bar's look: as tall as its font needs (never less than its
// stored height), and a status text too long for its panel cut with an
// ellipsis, with the whole text in the panel's tool tip and in the panel's
// text for assistive technology.

#include "guiutil/layoutfonts.h"
#include "widgets/elidedlabel.h"
#include "widgets/statusbar.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

constexpr int StoredHeight = 17; // 255 twips
constexpr int WindowWidth = 467; // 7005 twips

// What the tool tip shows when the pointer rests on `panel`, or "" if none.
QString toolTipOf(QWidget* panel) {
    // A tip being hidden stays on screen a moment; let it go first.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000))
        return u"(a tool tip stays)"_s;
    const QPoint inside = panel->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, panel->mapToGlobal(inside));
    QCoreApplication::sendEvent(panel, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QToolTip::hideText(); }

    void heightFollowsTheFont_data();
    void heightFollowsTheFont();
    void longTextIsCutWithAToolTip_data();
    void longTextIsCutWithAToolTip();
};

void TestStatusBar::heightFollowsTheFont_data() {
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("later");  // the font changes once the bar is shown
    QTest::addColumn<bool>("stored"); // the stored height is enough
    QTest::newRow("the window's font") << 8.25 << false << true;
    QTest::newRow("12 pt") << 12.0 << false << false;
    QTest::newRow("20 pt") << 20.0 << false << false;
    QTest::newRow("20 pt, changed while shown") << 20.0 << true << false;
}

void TestStatusBar::heightFollowsTheFont() {
    QFETCH(qreal, pointSize);
    QFETCH(bool, later);
    QFETCH(bool, stored);
    const QFont font = layoutFont(u"Arial", pointSize, true);
    StatusBar bar(nullptr);
    if (!later)
        bar.setFont(font);
    bar.setStoredHeight(StoredHeight);
    bar.resize(WindowWidth, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    if (later) {
        bar.setFont(font);
        QCoreApplication::processEvents();
    }

    if (stored)
        QCOMPARE(bar.height(), StoredHeight);
    else
        QVERIFY2(bar.height() > StoredHeight, qPrintable(QString::number(bar.height())));
    // Each panel holds a whole line of its text, inside the bar.
    const qreal line = QFontMetricsF(font).height();
    for (QLabel* panel : {bar.statusPanel(), bar.capsPanel(), bar.clockPanel()}) {
        QVERIFY2(panel->contentsRect().height() >= line, qPrintable(panel->objectName()));
        QVERIFY2(bar.rect().contains(panel->geometry()), qPrintable(panel->objectName()));
    }
    QVERIFY(bar.statusPanel()->geometry().right() < bar.capsPanel()->geometry().left());
    QVERIFY(bar.capsPanel()->geometry().right() < bar.clockPanel()->geometry().left());
}

void TestStatusBar::longTextIsCutWithAToolTip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << u"Connection was closed by remote client."_s << false;
    QTest::newRow("widest dotted address") << u"You Are Connected To: 255.255.255.255"_s << false;
    QTest::newRow("IPv6 address") << u"You Are Connected To: 2001:db8:85a3:8d3:1319:8a2e:370:7348"_s
                                  << true;
    QTest::newRow("IPv6 on the server")
        << u"Connected to: fd12:3456:789a:1:ffff:ffff:ffff:ffff%enp0s31f6"_s << true;
}

void TestStatusBar::longTextIsCutWithAToolTip() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    StatusBar bar(nullptr);
    bar.setFont(layoutFont(u"Arial", 8.25, true));
    bar.setStoredHeight(StoredHeight);
    bar.resize(WindowWidth, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* panel = qobject_cast<ElidedLabel*>(bar.statusPanel());
    QVERIFY(panel);
    const int widthBefore = panel->width();

    bar.setStatusText(text);
    QCoreApplication::processEvents();

    // The text itself stays whole, for the roles and for a screen reader.
    QCOMPARE(bar.statusText(), text);
    QCOMPARE(panel->text(), text);
    // The panel keeps its width, however long the text.
    QCOMPARE(panel->width(), widthBefore);
    if (cut) {
        const QString shown = panel->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(text.startsWith(shown.chopped(1)));
        QVERIFY(QFontMetricsF(panel->font()).horizontalAdvance(shown) <= panel->textRect().width());
        QCOMPARE(toolTipOf(panel), text);
    } else {
        QCOMPARE(panel->shownText(), text);
        QCOMPARE(toolTipOf(panel), QString());
    }
    // A short text afterwards shows whole, with no tool tip.
    bar.setStatusText(u"Not Connected"_s);
    QCOMPARE(panel->shownText(), u"Not Connected"_s);
    QCOMPARE(toolTipOf(panel), QString());
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
