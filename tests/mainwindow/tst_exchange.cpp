// Two real windows in one process talk over loopback, one as client and one
// as server, step by step; and one window runs both roles at once against
// socat peers. Every transcript and status text is compared exactly.

#include "controls/tabcontrol.h"
#include "controls/transcript.h"
#include "mainwindow/form1.h"
#include "support/testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::SocatPeer;
using testsupport::WaitMs;

namespace {

const QString Host = u"127.0.0.1"_s;
const QString InitialWelcome = u"Enter Welcoming message"_s;

// One shown window with its message boxes recorded; it acts only through key
// presses and mouse clicks on its controls.
class Window {
public:
    Window() {
        messages.attach(form);
        form.show();
    }

    bool ready() {
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }

    void showTab(int index) { form.findChild<TabControl*>(u"SSTab1"_s)->setCurrentIndex(index); }
    QLineEdit* field(const QString& name) const { return form.findChild<QLineEdit*>(name); }
    QPushButton* button(const QString& name) const { return form.findChild<QPushButton*>(name); }
    QString log(const QString& name) const { return form.findChild<Transcript*>(name)->text(); }
    QString clientLog() const { return log(u"Text3"_s); }
    QString serverLog() const { return log(u"Text7"_s); }
    QString status() const { return form.statusLine(); }

    // Brings the window to the front and the field into focus, then replaces
    // its text key by key, as a user would.
    bool type(const QString& name, const QString& text) {
        QLineEdit* target = field(name);
        if (!focus(target))
            return false;
        QTest::keyClick(target, Qt::Key_End);
        for (qsizetype left = target->text().size(); left > 0; --left)
            QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClicks(target, text);
        return target->text() == text;
    }

    bool say(const QString& name, const QString& text) {
        if (!type(name, text))
            return false;
        QTest::keyClick(field(name), Qt::Key_Return);
        return true;
    }

    void click(const QString& name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    testsupport::MessageLog messages;
    Form1 form;

private:
    bool focus(QWidget* target) {
        if (!form.isActiveWindow()) {
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form))
                return false;
        }
        target->setFocus();
        return target->hasFocus();
    }
};

} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void twoWindows_data();
    void twoWindows();
    void bothRolesInOneWindow_data();
    void bothRolesInOneWindow();
};

void TestExchange::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestExchange::init() {
    // Any warning is a defect.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestExchange::twoWindows_data() {
    QTest::addColumn<QString>("welcome"); // null: B keeps its initial welcome
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("clientCloses");

    QTest::newRow("initial welcome, the client disconnects")
        << QString() << u"Hello B"_s << u"Hello A"_s << true;
    QTest::newRow("own welcome, the server disconnects")
        << u"Welcome to B"_s << u"how are you?"_s << u"fine, thanks"_s << false;
}

// A is the client, B the server, over 127.0.0.1.
void TestExchange::twoWindows() {
    QFETCH(QString, welcome);
    QFETCH(QString, line);
    QFETCH(QString, answer);
    QFETCH(bool, clientCloses);

    Window a;
    Window b;
    QVERIFY(a.ready());
    QVERIFY(b.ready());
    a.showTab(0);
    b.showTab(1);
    const QString port = QString::number(testsupport::freePort());
    const QString greeting = welcome.isNull() ? InitialWelcome : welcome;

    // 1. B opens its port.
    if (!welcome.isNull())
        QVERIFY(b.type(u"Text6"_s, welcome));
    QVERIFY(b.type(u"Text5"_s, port));
    b.click(u"Command5"_s);
    QString bLog = u"Waiting for connections...\r\n"_s;
    QCOMPARE(b.status(), u"Listening on port ... "_s + port);
    QCOMPARE(b.serverLog(), bLog);

    // 2. A types B's host and the port and connects.
    QVERIFY(!a.button(u"Command1"_s)->isEnabled());
    QVERIFY(a.type(u"Text1"_s, Host));
    QVERIFY(a.button(u"Command1"_s)->isEnabled());
    QVERIFY(a.type(u"Text2"_s, port));
    a.click(u"Command1"_s);
    QString aLog = u"Connecting to 127.0.0.1....\r\n"_s;
    QCOMPARE(a.clientLog(), aLog);
    QCOMPARE(a.status(), u"Connecting...."_s);
    QVERIFY(a.button(u"Command3"_s)->isEnabled());

    // 3. B takes the request and greets A.
    bLog += u"Connection Request from:127.0.0.1\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(b.serverLog(), bLog, WaitMs);
    QCOMPARE(b.status(), u"Connected to: 127.0.0.1"_s);

    // 4. and 5. A is connected and shows the welcome under B's host as typed.
    aLog += u"You Are Connected To: 127.0.0.1\r\n127.0.0.1> "_s + greeting + u"\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(a.clientLog(), aLog, WaitMs);
    QCOMPARE(a.status(), u"You Are Connected To: 127.0.0.1"_s);
    QVERIFY(a.form.findChild<QAction*>(u"mnuPort"_s)->isEnabled());

    // 6. A line each way, sent with Enter.
    QVERIFY(a.say(u"Text4"_s, line));
    aLog += u"You> "_s + line + u"\r\n"_s;
    QCOMPARE(a.clientLog(), aLog);
    QCOMPARE(a.field(u"Text4"_s)->text(), QString());
    bLog += u"127.0.0.1> "_s + line + u"\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(b.serverLog(), bLog, WaitMs);

    QVERIFY(b.say(u"Text8"_s, answer));
    bLog += u"You> "_s + answer + u"\r\n"_s;
    QCOMPARE(b.serverLog(), bLog);
    QCOMPARE(b.field(u"Text8"_s)->text(), QString());
    aLog += u"127.0.0.1> "_s + answer + u"\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(a.clientLog(), aLog, WaitMs);

    // 7. One side disconnects, the other sees the close.
    if (clientCloses) {
        a.click(u"Command3"_s);
        aLog += u"You Closed the Connection\r\n"_s;
        QCOMPARE(a.clientLog(), aLog);
        QCOMPARE(a.status(), u"Connection Closed"_s);
        bLog += u"Connection Closed By Remote Client\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(b.serverLog(), bLog, WaitMs);
        QCOMPARE(b.status(), u"Connection Closed By Remote Client"_s);
    } else {
        b.click(u"Command6"_s);
        bLog += u"You closed the connection\r\n"_s;
        QCOMPARE(b.serverLog(), bLog);
        QCOMPARE(b.status(), u"Connection Closed"_s);
        aLog += u"Connection was closed by remote client."_s;
        QTRY_COMPARE_WITH_TIMEOUT(a.clientLog(), aLog, WaitMs);
        QCOMPARE(a.status(), u"Connection was closed by remote client."_s);
    }

    // Each window used only its own role.
    QCOMPARE(a.serverLog(), QString());
    QCOMPARE(b.clientLog(), QString());
    QCOMPARE(a.messages.texts, QStringList());
    QCOMPARE(b.messages.texts, QStringList());
}

void TestExchange::bothRolesInOneWindow_data() {
    QTest::addColumn<bool>("serverPeerLeavesFirst");

    QTest::newRow("the server's peer leaves first") << true;
    QTest::newRow("the client disconnects first") << false;
}

// The window's client talks to a socat server while its server chats with a
// socat client; the status line follows the latest event of either role.
void TestExchange::bothRolesInOneWindow() {
    QFETCH(bool, serverPeerLeavesFirst);

    Window w;
    QVERIFY(w.ready());
    const quint16 serverPort = testsupport::freePort();
    const quint16 remotePort = testsupport::freePort();
    auto remote = SocatPeer::listen(remotePort, "socat server here");
    QVERIFY(remote);
    QVERIFY(testsupport::waitForListening(remotePort));

    // The server role opens its port.
    w.showTab(1);
    QVERIFY(w.type(u"Text5"_s, QString::number(serverPort)));
    w.click(u"Command5"_s);
    QString serverLog = u"Waiting for connections...\r\n"_s;
    QCOMPARE(w.serverLog(), serverLog);
    QCOMPARE(w.status(), u"Listening on port ... "_s + QString::number(serverPort));

    // The client role connects to the socat server and gets its greeting.
    w.showTab(0);
    QVERIFY(w.type(u"Text1"_s, Host));
    QVERIFY(w.type(u"Text2"_s, QString::number(remotePort)));
    w.click(u"Command1"_s);
    QString clientLog = u"Connecting to 127.0.0.1....\r\n"_s;
    QCOMPARE(w.clientLog(), clientLog);
    QCOMPARE(w.status(), u"Connecting...."_s);
    clientLog += u"You Are Connected To: 127.0.0.1\r\n127.0.0.1> socat server here\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(w.clientLog(), clientLog, WaitMs);
    QCOMPARE(w.status(), u"You Are Connected To: 127.0.0.1"_s);
    QCOMPARE(w.serverLog(), serverLog);

    // A socat client reaches the server role, which greets it.
    auto visitor = SocatPeer::connect(serverPort);
    QVERIFY(visitor);
    serverLog += u"Connection Request from:127.0.0.1\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(w.serverLog(), serverLog, WaitMs);
    QCOMPARE(w.status(), u"Connected to: 127.0.0.1"_s);
    QCOMPARE(visitor->waitForOutput(InitialWelcome.size()), InitialWelcome.toUtf8());
    QCOMPARE(w.clientLog(), clientLog);

    // Lines both ways on both connections, each landing in its own role only.
    w.showTab(0);
    QVERIFY(w.say(u"Text4"_s, u"to the server"_s));
    clientLog += u"You> to the server\r\n"_s;
    QCOMPARE(remote->waitForOutput(13), QByteArray("to the server"));
    w.showTab(1);
    QVERIFY(w.say(u"Text8"_s, u"to the visitor"_s));
    serverLog += u"You> to the visitor\r\n"_s;
    const QByteArray visitorWire = InitialWelcome.toUtf8() + "to the visitor";
    QCOMPARE(visitor->waitForOutput(visitorWire.size()), visitorWire);
    remote->send("from the server");
    clientLog += u"127.0.0.1> from the server\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(w.clientLog(), clientLog, WaitMs);
    visitor->send("from the visitor");
    serverLog += u"127.0.0.1> from the visitor\r\n"_s;
    QTRY_COMPARE_WITH_TIMEOUT(w.serverLog(), serverLog, WaitMs);
    QCOMPARE(w.clientLog(), clientLog);
    QCOMPARE(w.status(), u"Connected to: 127.0.0.1"_s);

    // One connection ends; the other goes on; the status shows the last event.
    if (serverPeerLeavesFirst) {
        visitor->closeInput();
        serverLog += u"Connection Closed By Remote Client\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(w.serverLog(), serverLog, WaitMs);
        QCOMPARE(w.status(), u"Connection Closed By Remote Client"_s);

        w.showTab(0);
        QVERIFY(w.say(u"Text4"_s, u" still here"_s));
        clientLog += u"You>  still here\r\n"_s;
        QCOMPARE(remote->waitForOutput(24), QByteArray("to the server still here"));
        w.click(u"Command3"_s);
        clientLog += u"You Closed the Connection\r\n"_s;
        QCOMPARE(w.status(), u"Connection Closed"_s);
        QVERIFY(remote->waitForExit());
    } else {
        w.showTab(0);
        w.click(u"Command3"_s);
        clientLog += u"You Closed the Connection\r\n"_s;
        QCOMPARE(w.status(), u"Connection Closed"_s);
        QVERIFY(remote->waitForExit());

        w.showTab(1);
        QVERIFY(w.say(u"Text8"_s, u" still here"_s));
        serverLog += u"You>  still here\r\n"_s;
        const QByteArray more = visitorWire + " still here";
        QCOMPARE(visitor->waitForOutput(more.size()), more);
        visitor->closeInput();
        serverLog += u"Connection Closed By Remote Client\r\n"_s;
        QTRY_COMPARE_WITH_TIMEOUT(w.serverLog(), serverLog, WaitMs);
        QCOMPARE(w.status(), u"Connection Closed By Remote Client"_s);
    }
    QCOMPARE(w.clientLog(), clientLog);
    QCOMPARE(w.serverLog(), serverLog);
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
