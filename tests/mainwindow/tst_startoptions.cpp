// What the command line asks of the window, made as the user makes it: the
// host and port typed and Connect pressed, the server's port typed and Open
// pressed, against real peers, the roles' messages included.

#include "chat/tcpendpoint.h"
#include "support/window.h"
#include "widgets/tabcontrol.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

class TestStartOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectAsTyped_data();
    void connectAsTyped();
    void connectToUnknownHostShowsTheMessage();
    void openAsTyped();
    void openOnAPortInUseShowsTheMessage();
};

void TestStartOptions::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestStartOptions::connectAsTyped_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4") << u"127.0.0.1"_s;
    QTest::newRow("IPv6, as --connect [::1]:PORT gives it") << u"::1"_s;
    QTest::newRow("a name") << u"localhost"_s;
}

// The fields hold what was given, the client tab shows, and the transcript
// and status line read as after the user's own Connect.
void TestStartOptions::connectAsTyped() {
    QFETCH(QString, host);
    QTcpServer server;
    const QHostAddress address =
        host == u"::1" ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost;
    if (!server.listen(address, 0))
        QSKIP("no such loopback address here");
    Window w(Role::Server); // started on the other tab
    QVERIFY(w.show());
    const QString port = QString::number(server.serverPort());

    w.form.typeAndConnect(host, port);
    QCOMPARE(w.find<TabControl>(u"SSTab1"_s)->currentIndex(), 0);
    QCOMPARE(w.host()->text(), host);
    QCOMPARE(w.port(Role::Client)->text(), port);
    QCOMPARE(w.text(Role::Client), texts::client::connectingLine(host));
    QVERIFY(w.startButton(Role::Client)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
    const QString peer = address.toString();
    QTRY_COMPARE_WITH_TIMEOUT(w.status(), texts::client::connected(peer), WaitMs);
    QCOMPARE(w.text(Role::Client),
             texts::client::connectingLine(host) + texts::client::connectedLine(peer));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestStartOptions::connectToUnknownHostShowsTheMessage() {
    Window w;
    QVERIFY(w.show());
    w.form.typeAndConnect(u"no-such-host.invalid"_s, u"5000"_s);
    QCOMPARE(w.messages.texts, QStringList{texts::client::HostMessage});
    QCOMPARE(w.text(Role::Client), QString());
}

// The port as given in the field and the status line; the first peer gets
// the welcome.
void TestStartOptions::openAsTyped() {
    Window w;
    QVERIFY(w.show());
    const QString port = QString::number(testsupport::freePort());
    w.form.typeAndOpen(port);
    QCOMPARE(w.find<TabControl>(u"SSTab1"_s)->currentIndex(), 1);
    QCOMPARE(w.port(Role::Server)->text(), port);
    QCOMPARE(w.status(), texts::server::listening(port));
    QCOMPARE(w.text(Role::Server), texts::server::WaitingLine);

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port.toUShort());
    QVERIFY(peer.waitForConnected(WaitMs));
    QCOMPARE(testsupport::readAtLeast(peer, 23), texts::InitialWelcome.toUtf8());
    QCOMPARE(w.messages.texts, QStringList());
}

void TestStartOptions::openOnAPortInUseShowsTheMessage() {
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 0));
    Window w;
    QVERIFY(w.show());
    w.form.typeAndOpen(QString::number(other.serverPort()));
    QCOMPARE(w.messages.texts, QStringList{texts::server::PortMessage});
    QCOMPARE(w.port(Role::Server)->text(), QString());
    QCOMPARE(w.status(), texts::NotConnected);
}

QTEST_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
