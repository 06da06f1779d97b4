// The two hyperlink controls on the Options tab of the real main window: they
// are loaded from the window's stored layout, take the focus in their place,
// and a press opens the stored address because the window handles none of
// their events. The desktop is replaced, so nothing is started.

#include "guiutil/twips.h"
#include "hyperlink/urllink.h"
#include "support/window.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

// Checks two link controls of a live window against one table of expected values. Qt Test calls
// init before and cleanup after every data row, so each row works on a window of its own, with
// nothing carried over from an earlier press. Both data functions fill their table through
// addLinkColumns, so the address checked as loaded is the one a press must open. The press test
// swaps the control's desktop and message hooks for recorders before it sends the mouse events.
// The Tab test has no table and walks the focus from one link to its neighbours.
class TestOptionsLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadedFromStoredLayout_data();
    void loadedFromStoredLayout();
    void pressOpensStoredAddress_data();
    void pressOpensStoredAddress();
    void tabReachesTheLinksInOrder();

private:
    URLLink* link(const char* name) const { return m_w->find<URLLink>(QString::fromUtf8(name)); }

    std::unique_ptr<testsupport::Window> m_w;
};

namespace {

void addLinkColumns() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("URLLink1") << QStringLiteral("URLLink1")
                              << QStringLiteral("Visit My Homepage for updates and fixes")
                              << QStringLiteral("https://corvexa.example.org/updates")
                              << TwipsScale().rect(1560, 240, 3015, 255);
    QTest::newRow("URLLink2")
        << QStringLiteral("URLLink2")
        << QStringLiteral(
               "Email Me and report bugs and tell me what you like and what you want to see")
        << QStringLiteral("mailto:bugs@corvexa.example.org")
        << TwipsScale().rect(240, 480, 5655, 255);
}

} // namespace

void TestOptionsLinks::init() {
    m_w = std::make_unique<testsupport::Window>();
    // The tab is chosen before the window is shown. The later isVisible check depends on it, as a
    // widget counts as visible only when all its ancestors are.
    m_w->selectTab(2);
    QVERIFY(m_w->show());
}

void TestOptionsLinks::cleanup() {
    m_w.reset();
}

void TestOptionsLinks::loadedFromStoredLayout_data() {
    addLinkColumns();
}

void TestOptionsLinks::loadedFromStoredLayout() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QRect, geometry);
    auto* control = m_w->find<URLLink>(name);
    QVERIFY(control);
    // The search starts at the control, not at the window, because both links hold a label of this
    // same name.
    const auto* label = control->findChild<QLabel*>(QStringLiteral("lblURL"));
    QVERIFY(label);

    QCOMPARE(control->parentWidget()->objectName(), QStringLiteral("Frame6"));
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->Text(), text);
    QCOMPARE(label->text(), text);
    QCOMPARE(control->URL(), url);
    QCOMPARE(control->ShowToolTip(), false);
    QCOMPARE(label->toolTip(), QString());
    QCOMPARE(label->pos(), QPoint(0, 0));
    QVERIFY(label->isVisible());
}

void TestOptionsLinks::pressOpensStoredAddress_data() {
    addLinkColumns();
}

void TestOptionsLinks::pressOpensStoredAddress() {
    QFETCH(QString, name);
    QFETCH(QString, url);
    auto* control = m_w->find<URLLink>(name);
    QVERIFY(control);
    QList<QUrl> opened;
    // Both recorders refer to locals of this function, while the control lives on until cleanup.
    // Nothing may press the link after the function returns.
    control->setDesktopOpener([&opened](const QUrl& target) {
        opened.append(target);
        return true;
    });
    QStringList controlMessages;
    control->setMessageBox(
        [&controlMessages](QWidget*, const QString& text) { controlMessages.append(text); });
    const QString statusBefore = m_w->status();
    auto* label = control->findChild<QLabel*>(QStringLiteral("lblURL"));

    QTest::mousePress(label, Qt::LeftButton, {}, label->rect().center());
    // Press and release are both sent, yet the list below must hold exactly one address: the pair
    // may not open it twice.
    QTest::mouseRelease(label, Qt::LeftButton, {}, label->rect().center());

    QCOMPARE(opened, QList<QUrl>{QUrl(url)});
    QCOMPARE(controlMessages, QStringList{});
    QCOMPARE(m_w->messages.texts, QStringList{});
    QCOMPARE(m_w->status(), statusBefore);
}

void TestOptionsLinks::tabReachesTheLinksInOrder() {
    auto* text9 = m_w->find(QStringLiteral("Text9"));
    QVERIFY(text9);
    // QApplication reports a focus widget only for an active window, so activation has to be
    // complete before any focus is compared.
    m_w->form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_w->form));

    link("URLLink1")->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), link("URLLink1"), testsupport::WaitMs);
    QTest::keyClick(link("URLLink1"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link("URLLink2"));
    // Two steps back from URLLink2 pass URLLink1 and end on Text9, which proves the order Text9,
    // URLLink1, URLLink2.
    QTest::keyClick(link("URLLink2"), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(link("URLLink1"), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), text9);
}

QTEST_MAIN(TestOptionsLinks)
#include "tst_optionslinks.moc"
