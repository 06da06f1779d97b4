// Keys on the control that has the focus: Enter presses a focused button as
// Space does, and no button becomes the window's default, so Enter in a text
// box stays with that box.

#include "support/clicklog.h"
#include "support/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::ClickLog;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

// Delivers a single press or release, because QTest::keyClick sends both and can't mark an
// auto-repeat. sendEvent returns after delivery and takes no ownership, so an event on the stack
// is enough.
void sendKey(QWidget* target, QEvent::Type type, Qt::Key key, bool autoRepeat) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(QChar(u'\r')), autoRepeat);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestFocusKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void enterOpensTheServer();
    void heldEnterPressesOnce();
    void enterInATextBoxStaysThere_data();
    void enterInATextBoxStaysThere();

private:
    std::unique_ptr<Window> m_w;
};

// Qt Test runs this before each data row and skips the row if a check here fails, so the tests can
// count on a shown window with nothing typed or clicked yet.
void TestFocusKeys::init() {
    m_w = std::make_unique<Window>();
    QVERIFY(m_w->show());
}

void TestFocusKeys::cleanup() {
    // Without this, the next init() would build its window before the assignment destroyed the old
    // one, and both would exist for a while.
    m_w.reset();
}

void TestFocusKeys::keysPressTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("presses");
    // A row value must have exactly its column's type, and the bare enumerator Qt::NoModifier
    // would have the type of the enum, not of the flags.
    const Qt::KeyboardModifiers none;
    // Command4 (the server's Send) has no handler; the others do.
    for (const char* button : {"Command4", "Command6", "Command3"}) {
        QTest::addRow("%s, Return", button)
            << QString::fromUtf8(button) << int(Qt::Key_Return) << none << true;
        QTest::addRow("%s, keypad Enter", button)
            << QString::fromUtf8(button) << int(Qt::Key_Enter)
            << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::addRow("%s, Space", button)
            << QString::fromUtf8(button) << int(Qt::Key_Space) << none << true;
    }
    // Together with the keypad rows this shows that the modifier counts: KeypadModifier still
    // presses the button, ShiftModifier does not.
    QTest::newRow("Shift+Return") << u"Command4"_s << int(Qt::Key_Return)
                                  << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("a letter") << u"Command4"_s << int(Qt::Key_X) << none << false;
}

void TestFocusKeys::keysPressTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, presses);
    QPushButton* target = m_w->button(button);
    target->setEnabled(true); // Disconnect on the client tab, as Connect leaves it
    const ClickLog log(m_w->form);
    QVERIFY(m_w->focus(target));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);

    // The list covers all buttons, so a press on the wrong button or a second click fails just as
    // a missing click does.
    QCOMPARE(log.clicked(), presses ? QStringList{button} : QStringList{});
    QCOMPARE(QApplication::focusWidget(), target);
    QVERIFY(!target->isDown());
    // Checked while a button has the focus, since a push button with autoDefault can turn itself
    // into the default on gaining it.
    for (const QPushButton* b : m_w->form.findChildren<QPushButton*>()) {
        QVERIFY2(!b->isDefault(), qPrintable(b->objectName()));
        QVERIFY2(!b->autoDefault(), qPrintable(b->objectName()));
    }
}

void TestFocusKeys::enterOpensTheServer() {
    // The same handler as a click: the server listens on the typed port.
    const QString port = QString::number(testsupport::freePort());
    QVERIFY(m_w->type(m_w->port(testsupport::Role::Server), port));
    QVERIFY(m_w->focus(m_w->startButton(testsupport::Role::Server)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Read without waiting: the handler has run inside the key event by the time keyClick returns.
    QCOMPARE(m_w->status(), texts::server::listening(port));
    QCOMPARE(m_w->text(testsupport::Role::Server), texts::server::WaitingLine);
    QCOMPARE(m_w->messages.texts, QStringList{});
}

// Return is sent as one press, three auto-repeats and one release. The log is still empty after
// the four presses and holds one entry after the release, so the click belongs to the release.
void TestFocusKeys::heldEnterPressesOnce() {
    QPushButton* target = m_w->button(u"Command4"_s);
    const ClickLog log(m_w->form);
    QVERIFY(m_w->focus(target));
    sendKey(target, QEvent::KeyPress, Qt::Key_Return, false);
    QVERIFY(target->isDown()); // pressed, as Space shows it, until the key is let go
    for (int i = 0; i < 3; ++i)
        sendKey(target, QEvent::KeyPress, Qt::Key_Return, true);
    QCOMPARE(log.clicked(), QStringList{});
    sendKey(target, QEvent::KeyRelease, Qt::Key_Return, false);
    QCOMPARE(log.clicked(), QStringList{u"Command4"_s});
    QVERIFY(!target->isDown());
}

// The window has no connection here, so Enter in the two input lines brings up a message. A null
// message stands for no message at all.
void TestFocusKeys::enterInATextBoxStaysThere_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message"); // what the box's own Enter handler says
    QTest::newRow("client input line") << u"Text4"_s << texts::client::NotConnectedMessage;
    QTest::newRow("server input line") << u"Text8"_s << texts::server::NotConnectedMessage;
    QTest::newRow("host field") << u"Text1"_s << QString();
    QTest::newRow("welcome text") << u"Text6"_s << QString();
}

void TestFocusKeys::enterInATextBoxStaysThere() {
    QFETCH(QString, field);
    QFETCH(QString, message);
    // Every button enabled, so that any of them could take the key.
    for (QPushButton* button : m_w->form.findChildren<QPushButton*>())
        button->setEnabled(true);
    const ClickLog log(m_w->form);
    // The key below goes to whatever widget has the focus, so the test relies on type() leaving it
    // in this field.
    QVERIFY(m_w->type(m_w->field(field), u"typed"_s));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QCOMPARE(log.clicked(), QStringList{});
    QCOMPARE(m_w->messages.texts, message.isEmpty() ? QStringList{} : QStringList{message});
}

QTEST_MAIN(TestFocusKeys)
#include "tst_focuskeys.moc"
