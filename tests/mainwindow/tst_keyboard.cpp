// The keyboard as the desktop has it, with real key events on the window:
// access keys reach the control the user can see, Shift+F10 opens the
// focused control's context menu, Ctrl+Tab and Ctrl+PageDown walk the tabs
// from anywhere, F10 opens the menu bar, and every context menu item has a
// letter of its own.

#include "support/clicklog.h"
#include "support/window.h"
#include "widgets/tabcontrol.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::ClickLog;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

bool closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, WaitMs);
}

QMenu* shownMenu() {
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&menu] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        WaitMs);
    return shown ? menu : nullptr;
}

// The letters of a menu's items, with any item that has none or shares one.
QStringList letterProblems(const QMenu* menu) {
    QStringList problems;
    QHash<QChar, QString> taken;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString caption = action->text().section(u'\t', 0, 0);
        const QKeySequence letter = QKeySequence::mnemonic(caption);
        if (letter.isEmpty()) {
            problems << u"no letter: "_s + caption;
            continue;
        }
        const QChar key = letter.toString().back().toUpper();
        if (taken.contains(key))
            problems << u"%1 shares %2 with %3"_s.arg(caption, key, taken.value(key));
        taken.insert(key, caption);
        if (action->menu())
            problems << letterProblems(action->menu());
    }
    return problems;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void accessKeys_data();
    void accessKeys();
    void tabKeysFromAnywhere_data();
    void tabKeysFromAnywhere();
    void shiftF10OpensTheContextMenu_data();
    void shiftF10OpensTheContextMenu();
    void f10OpensTheMenuBar();
    void contextMenuItemsHaveLettersOfTheirOwn_data();
    void contextMenuItemsHaveLettersOfTheirOwn();

private:
    QTabBar* tabs() const { return m_w->find<TabControl>(u"SSTab1"_s)->tabBar(); }

    std::unique_ptr<Window> m_w;
};

void TestKeyboard::init() {
    m_w = std::make_unique<Window>();
    QVERIFY(m_w->show());
}

void TestKeyboard::cleanup() {
    closePopups();
    m_w.reset();
}

void TestKeyboard::accessKeys_data() {
    QTest::addColumn<int>("tab");         // shown when the key is pressed
    QTest::addColumn<QString>("focus");   // where the focus is
    QTest::addColumn<bool>("hostTyped");  // a host typed enables Connect
    QTest::addColumn<Qt::Key>("key");     // with Alt
    QTest::addColumn<QString>("pressed"); // the button pressed, if any
    QTest::addColumn<int>("shown");       // the tab shown afterwards

    // On the shown tab, an enabled button with the letter is pressed.
    QTest::newRow("client, Alt+C, Connect enabled")
        << 0 << u"Text2"_s << true << Qt::Key_C << u"Command1"_s << 0;
    QTest::newRow("server, Alt+S presses Send")
        << 1 << u"Text5"_s << false << Qt::Key_S << u"Command4"_s << 1;
    QTest::newRow("server, Alt+O presses Open")
        << 1 << u"Text8"_s << false << Qt::Key_O << u"Command5"_s << 1;
    QTest::newRow("server, Alt+D presses its Disconnect")
        << 1 << u"Text5"_s << false << Qt::Key_D << u"Command6"_s << 1;
    // A disabled button does not answer; the tab with the letter does.
    QTest::newRow("client, Alt+C, Connect disabled")
        << 0 << u"Text1"_s << false << Qt::Key_C << QString() << 0;
    QTest::newRow("client, Alt+S, Send disabled")
        << 0 << u"Text1"_s << false << Qt::Key_S << QString() << 1;
    // From another tab the letter selects its tab.
    QTest::newRow("server, Alt+C") << 1 << u"Text5"_s << false << Qt::Key_C << QString() << 0;
    QTest::newRow("client, Alt+O") << 0 << u"Text1"_s << false << Qt::Key_O << QString() << 2;
    QTest::newRow("options, Alt+S") << 2 << u"Text9"_s << false << Qt::Key_S << QString() << 1;
    QTest::newRow("options, Alt+C") << 2 << u"Text9"_s << false << Qt::Key_C << QString() << 0;
}

void TestKeyboard::accessKeys() {
    QFETCH(int, tab);
    QFETCH(QString, focus);
    QFETCH(bool, hostTyped);
    QFETCH(Qt::Key, key);
    QFETCH(QString, pressed);
    QFETCH(int, shown);
    if (hostTyped)
        QVERIFY(m_w->type(m_w->host(), u"localhost"_s));
    m_w->selectTab(tab);
    QWidget* target = m_w->find<QWidget>(focus);
    QVERIFY(m_w->focus(target));
    QCOMPARE(tabs()->currentIndex(), tab);
    const ClickLog clicks(m_w->form);

    QTest::keyClick(target, key, Qt::AltModifier);

    if (pressed.isEmpty()) {
        QCOMPARE(clicks.clicked(), QStringList());
    } else {
        // A pressed button shows itself pressed for a moment first.
        QTRY_COMPARE_WITH_TIMEOUT(clicks.clicked(), QStringList{pressed}, WaitMs);
    }
    QCOMPARE(tabs()->currentIndex(), shown);
}

void TestKeyboard::tabKeysFromAnywhere_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("shown"); // from the client tab
    const char* const places[] = {"Text1", "Text3", "Text4", "Text2"};
    for (const char* place : places) {
        const QString focus = QString::fromUtf8(place);
        QTest::addRow("%s Ctrl+Tab", place)
            << focus << Qt::Key_Tab << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::addRow("%s Ctrl+Shift+Tab", place)
            << focus << Qt::Key_Backtab
            << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 2;
        QTest::addRow("%s Ctrl+PageDown", place)
            << focus << Qt::Key_PageDown << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::addRow("%s Ctrl+PageUp", place)
            << focus << Qt::Key_PageUp << Qt::KeyboardModifiers(Qt::ControlModifier) << 2;
    }
}

void TestKeyboard::tabKeysFromAnywhere() {
    QFETCH(QString, focus);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, shown);
    auto* target = m_w->find<QWidget>(focus);
    QVERIFY(m_w->focus(target));
    QTest::keyClick(target, key, modifiers);
    QCOMPARE(tabs()->currentIndex(), shown);
    // Round the ends, both ways.
    QWidget* now = QApplication::focusWidget();
    QVERIFY(now);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QCOMPARE(tabs()->currentIndex(), 0);
}

void TestKeyboard::shiftF10OpensTheContextMenu_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("item"); // an item the control's own menu has
    for (const char* field : {"Text1", "Text2", "Text4", "Text5", "Text6", "Text8"})
        QTest::newRow(field) << QString::fromUtf8(field) << u"&Paste"_s;
    QTest::newRow("Text3") << u"Text3"_s << u"&Copy"_s;
    QTest::newRow("Text7") << u"Text7"_s << u"&Copy"_s;
}

void TestKeyboard::shiftF10OpensTheContextMenu() {
    QFETCH(QString, focus);
    QFETCH(QString, item);
    auto* target = m_w->find<QWidget>(focus);
    QVERIFY(m_w->focus(target));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = shownMenu();
    QVERIFY(menu);
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << action->text().section(u'\t', 0, 0);
    QVERIFY2(captions.contains(item), qPrintable(captions.join(u", ")));
    // The menu belongs to the focused control, near it.
    const QRect where(target->mapToGlobal(QPoint(0, 0)), target->size());
    QVERIFY2(where.contains(menu->pos()), qPrintable(u"%1,%2"_s.arg(menu->x()).arg(menu->y())));
}

void TestKeyboard::f10OpensTheMenuBar() {
    QVERIFY(m_w->focus(m_w->input()));
    QTest::keyClick(m_w->input(), Qt::Key_F10);
    QMenu* menu = shownMenu();
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), u"mnuFile"_s);
    QCOMPARE(m_w->form.menuBar()->activeAction(), menu->menuAction());
}

void TestKeyboard::contextMenuItemsHaveLettersOfTheirOwn_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7", "Text8"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestKeyboard::contextMenuItemsHaveLettersOfTheirOwn() {
    QFETCH(QString, control);
    auto* target = m_w->find<QWidget>(control);
    if (auto* field = qobject_cast<QLineEdit*>(target))
        field->setText(u"12"_s); // every item there, enabled or not
    QMenu* menu = m_w->openContextMenu(target);
    QVERIFY(menu);
    const QStringList problems = letterProblems(menu);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; ")));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
