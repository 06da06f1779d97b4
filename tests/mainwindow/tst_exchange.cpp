// Two real windows in one process talk over loopback, one as client and one
// as server, step by step; and one window runs both roles at once against
// socat peers. Every transcript and status text is compared exactly.

#include "support/window.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;
using texts::InitialWelcome;
using texts::receivedLine;
using texts::sentLine;

namespace {

const QString Host = u"127.0.0.1"_s;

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

    Window a(Role::Client);
    Window b(Role::Server);
    QVERIFY(a.show());
    QVERIFY(b.show());
    const QString port = QString::number(testsupport::freePort());
    const QString greeting = welcome.isNull() ? InitialWelcome : welcome;

    // 1. B opens its port.
    if (!welcome.isNull())
        QVERIFY(b.type(b.welcome(), welcome));
    QVERIFY(b.type(b.port(), port));
    b.click(u"Command5"_s);
    QString bLog = texts::server::WaitingLine;
    QCOMPARE(b.status(), texts::server::listening(port));
    QCOMPARE(b.text(Role::Server), bLog);

    // 2. A types B's host and the port and connects.
    QVERIFY(!a.button(u"Command1"_s)->isEnabled());
    QVERIFY(a.type(a.host(), Host));
    QVERIFY(a.button(u"Command1"_s)->isEnabled());
    QVERIFY(a.type(a.port(), port));
    a.click(u"Command1"_s);
    QString aLog = texts::client::connectingLine(Host);
    QCOMPARE(a.text(Role::Client), aLog);
    QCOMPARE(a.status(), texts::client::ConnectingStatus);
    QVERIFY(a.button(u"Command3"_s)->isEnabled());

    // 3. B takes the request and greets A.
    bLog += texts::server::requestLine(Host);
    QTRY_COMPARE_WITH_TIMEOUT(b.text(Role::Server), bLog, WaitMs);
    QCOMPARE(b.status(), texts::server::connected(Host));

    // 4. and 5. A is connected and shows the welcome under B's host as typed.
    aLog += texts::client::connectedLine(Host) + receivedLine(Host, greeting);
    QTRY_COMPARE_WITH_TIMEOUT(a.text(Role::Client), aLog, WaitMs);
    QCOMPARE(a.status(), texts::client::connected(Host));
    QVERIFY(a.action(u"mnuPort"_s)->isEnabled());

    // 6. A line each way, sent with Enter: A's line, then B's answer.
    struct Turn {
        Window& from;
        QString& fromLog;
        Window& to;
        QString& toLog;
        QString text;
    };
    for (const Turn& turn : {Turn{a, aLog, b, bLog, line}, Turn{b, bLog, a, aLog, answer}}) {
        QVERIFY(turn.from.say(turn.text));
        turn.fromLog += sentLine(turn.text);
        QCOMPARE(turn.from.text(), turn.fromLog);
        QCOMPARE(turn.from.input()->text(), QString());
        turn.toLog += receivedLine(Host, turn.text);
        QTRY_COMPARE_WITH_TIMEOUT(turn.to.text(), turn.toLog, WaitMs);
    }

    // 7. One side disconnects, the other sees the close.
    Window& closer = clientCloses ? a : b;
    QString& closerLog = clientCloses ? aLog : bLog;
    Window& other = clientCloses ? b : a;
    QString& otherLog = clientCloses ? bLog : aLog;
    closer.click(closer.disconnectButton());
    closerLog += closer.roleTexts().ownCloseLine;
    QCOMPARE(closer.text(), closerLog);
    QCOMPARE(closer.status(), closer.roleTexts().closedStatus);
    otherLog += other.roleTexts().peerClosedLine;
    QTRY_COMPARE_WITH_TIMEOUT(other.text(), otherLog, WaitMs);
    QCOMPARE(other.status(), other.roleTexts().peerClosedStatus);

    // Each window used only its own role.
    QCOMPARE(a.text(Role::Server), QString());
    QCOMPARE(b.text(Role::Client), QString());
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
    QVERIFY(w.show());
    const quint16 serverPort = testsupport::freePort();
    const quint16 remotePort = testsupport::freePort();
    auto remote = SocatPeer::listening(remotePort, "socat server here");
    QVERIFY(remote);

    // The server role opens its port.
    w.selectTab(Role::Server);
    QVERIFY(w.type(w.port(Role::Server), QString::number(serverPort)));
    w.click(u"Command5"_s);
    QString serverLog = texts::server::WaitingLine;
    QCOMPARE(w.text(Role::Server), serverLog);
    QCOMPARE(w.status(), texts::server::listening(QString::number(serverPort)));

    // The client role connects to the socat server and gets its greeting.
    w.selectTab(Role::Client);
    QVERIFY(w.type(w.host(), Host));
    QVERIFY(w.type(w.port(Role::Client), QString::number(remotePort)));
    w.click(u"Command1"_s);
    QString clientLog = texts::client::connectingLine(Host);
    QCOMPARE(w.text(Role::Client), clientLog);
    QCOMPARE(w.status(), texts::client::ConnectingStatus);
    clientLog += texts::client::connectedLine(Host) + receivedLine(Host, u"socat server here"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Client), clientLog, WaitMs);
    QCOMPARE(w.status(), texts::client::connected(Host));
    QCOMPARE(w.text(Role::Server), serverLog);

    // A socat client reaches the server role, which greets it.
    auto visitor = SocatPeer::connect(serverPort);
    QVERIFY(visitor);
    serverLog += texts::server::requestLine(Host);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Server), serverLog, WaitMs);
    QCOMPARE(w.status(), texts::server::connected(Host));
    QCOMPARE(visitor->waitForOutput(InitialWelcome.size()), InitialWelcome.toUtf8());
    QCOMPARE(w.text(Role::Client), clientLog);

    // Lines both ways on both connections, each landing in its own role only.
    w.selectTab(Role::Client);
    QVERIFY(w.say(Role::Client, u"to the server"_s));
    clientLog += sentLine(u"to the server"_s);
    QCOMPARE(remote->waitForOutput(13), QByteArray("to the server"));
    w.selectTab(Role::Server);
    QVERIFY(w.say(Role::Server, u"to the visitor"_s));
    serverLog += sentLine(u"to the visitor"_s);
    const QByteArray visitorWire = InitialWelcome.toUtf8() + "to the visitor";
    QCOMPARE(visitor->waitForOutput(visitorWire.size()), visitorWire);
    remote->send("from the server");
    clientLog += receivedLine(Host, u"from the server"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Client), clientLog, WaitMs);
    visitor->send("from the visitor");
    serverLog += receivedLine(Host, u"from the visitor"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Server), serverLog, WaitMs);
    QCOMPARE(w.text(Role::Client), clientLog);
    QCOMPARE(w.status(), texts::server::connected(Host));

    // One connection ends; the other goes on; the status shows the last event.
    if (serverPeerLeavesFirst) {
        visitor->closeInput();
        serverLog += texts::server::PeerClosedLine;
        QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Server), serverLog, WaitMs);
        QCOMPARE(w.status(), texts::server::PeerClosed);

        w.selectTab(Role::Client);
        QVERIFY(w.say(Role::Client, u" still here"_s));
        clientLog += sentLine(u" still here"_s);
        QCOMPARE(remote->waitForOutput(24), QByteArray("to the server still here"));
        w.click(u"Command3"_s);
        clientLog += texts::client::OwnCloseLine;
        QCOMPARE(w.status(), texts::client::ClosedStatus);
        QVERIFY(remote->waitForExit());
    } else {
        w.selectTab(Role::Client);
        w.click(u"Command3"_s);
        clientLog += texts::client::OwnCloseLine;
        QCOMPARE(w.status(), texts::client::ClosedStatus);
        QVERIFY(remote->waitForExit());

        w.selectTab(Role::Server);
        QVERIFY(w.say(Role::Server, u" still here"_s));
        serverLog += sentLine(u" still here"_s);
        const QByteArray more = visitorWire + " still here";
        QCOMPARE(visitor->waitForOutput(more.size()), more);
        visitor->closeInput();
        serverLog += texts::server::PeerClosedLine;
        QTRY_COMPARE_WITH_TIMEOUT(w.text(Role::Server), serverLog, WaitMs);
        QCOMPARE(w.status(), texts::server::PeerClosed);
    }
    QCOMPARE(w.text(Role::Client), clientLog);
    QCOMPARE(w.text(Role::Server), serverLog);
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
