// The client tab end to end: a real window driven by key presses and mouse
// clicks, talking to a real peer on loopback (a socat process, or a plain
// QTcpServer where the peer must reset or close on cue).

#include "chat/tcpendpoint.h"
#include "controls/transcript.h"
#include "mainwindow/form1.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::SocatPeer;
using testsupport::WaitMs;

namespace {

const QString CrLf = u"\r\n"_s;
const QString PeerClosedLine = u"Connection was closed by remote client."_s;
const QString NotConnectedMessage = u"You must first be connected before you can type"_s;
const QString PortMessage = u"You must enter in a valid port number"_s;
const QString HostMessage = u"The host you entered could not be found please try again."_s;

QString connectingLine(const QString& host) {
    return u"Connecting to "_s + host + u"...."_s + CrLf;
}

const QString ConnectedStatus = u"You Are Connected To: 127.0.0.1"_s;
const QString ConnectedLine = ConnectedStatus + CrLf;

// Text that crosses many socket reads, with multi-byte characters that
// therefore get split between reads somewhere.
QByteArray burst() {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += QStringLiteral("Zeile %1: grüße, € und ✓\r\n").arg(i).toUtf8();
    return bytes;
}

// The client tab of a shown, active window, used as a user would.
struct ClientTab {
    testsupport::MessageLog messages;
    Form1 window;
    QLineEdit* host = window.findChild<QLineEdit*>(u"Text1"_s);
    QLineEdit* port = window.findChild<QLineEdit*>(u"Text2"_s);
    Transcript* transcript = window.findChild<Transcript*>(u"Text3"_s);
    QLineEdit* input = window.findChild<QLineEdit*>(u"Text4"_s);
    QPushButton* connectButton = window.findChild<QPushButton*>(u"Command1"_s);
    QPushButton* sendButton = window.findChild<QPushButton*>(u"Command2"_s);
    QPushButton* disconnectButton = window.findChild<QPushButton*>(u"Command3"_s);
    QAction* portItem = window.findChild<QAction*>(u"mnuPort"_s);
    TcpEndpoint* endpoint = window.findChild<TcpEndpoint*>(u"Winsock1"_s);
    testsupport::ArrivalLog arrivals{endpoint, transcript};

    ClientTab() { messages.attach(window); }

    bool shown() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window, WaitMs);
    }

    QString text() const { return transcript->text(); }

    // The box must show the same lines as its text.
    bool showsText() const {
        return transcript->toPlainText() == QString(text()).replace(CrLf, u"\n"_s);
    }

    // Replaces a field's text key by key: click into it, go to the end,
    // erase what is there, type the new text.
    static void type(QLineEdit* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_End);
        for (qsizetype n = field->text().size(); n > 0; --n)
            QTest::keyClick(field, Qt::Key_Backspace);
        typeMore(field, text);
    }

    // Types at the caret, '\b' being backspace. keyClicks() can type ASCII
    // only; other characters go as key events that carry their text.
    static void typeMore(QWidget* field, const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(field, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
        }
    }

    void pressConnect(const QString& hostText, const QString& portText) {
        type(host, hostText);
        type(port, portText);
        QTest::mouseClick(connectButton, Qt::LeftButton);
    }

    bool connectTo(const QString& hostText, quint16 portNumber) {
        pressConnect(hostText, QString::number(portNumber));
        return QTest::qWaitFor([this] { return window.statusLine() == ConnectedStatus; }, WaitMs);
    }

    // An attempt at a port where nothing listens, once it has failed.
    bool refusedAttempt(const QString& hostText) {
        pressConnect(hostText, QString::number(testsupport::freePort()));
        return QTest::qWaitFor([this] { return endpoint->State() == 0; }, WaitMs);
    }

    void sendLine(const QString& line, bool byEnter) {
        type(input, line);
        if (byEnter)
            QTest::keyClick(input, Qt::Key_Return);
        else
            QTest::mouseClick(sendButton, Qt::LeftButton);
    }

    QString receivedSince(qsizetype from, const QString& prefix) const {
        return arrivals.receivedSince(from, prefix);
    }

    qsizetype receivedEnd(qsizetype from) const { return arrivals.receivedEnd(from); }
};

std::unique_ptr<SocatPeer> listeningSocat(quint16 port, const QByteArray& greeting = {}) {
    auto peer = SocatPeer::listen(port, greeting);
    if (peer && !testsupport::waitForListening(port))
        peer.reset();
    return peer;
}

enum class PeerEnd { SocatFin, ServerFin, ServerReset };

} // namespace

class TestClientRole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectsAndShowsGreeting_data();
    void connectsAndShowsGreeting();
    void sendsTypedLines_data();
    void sendsTypedLines();
    void showsReceivedText_data();
    void showsReceivedText();
    void disconnectClosesEveryTime_data();
    void disconnectClosesEveryTime();
    void peerCloseContinuesTheLine_data();
    void peerCloseContinuesTheLine();
    void prefixIsHostOfLastConnect_data();
    void prefixIsHostOfLastConnect();
    void refusedConnectionIsSilent_data();
    void refusedConnectionIsSilent();
    void connectRejectsBadInput_data();
    void connectRejectsBadInput();
    void sendWithoutConnection_data();
    void sendWithoutConnection();
    void connectWhileConnectedStartsOver_data();
    void connectWhileConnectedStartsOver();
};

void TestClientRole::connectsAndShowsGreeting_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("peerAddress"); // socat for IPv4, a QTcpServer for IPv6
    QTest::newRow("address") << u"127.0.0.1"_s << QByteArray("Welcome to the socat peer")
                             << u"127.0.0.1"_s;
    QTest::newRow("name") << u"localhost"_s << QStringLiteral("Grüße vom Peer ✓").toUtf8()
                          << u"127.0.0.1"_s;
    QTest::newRow("IPv6 address") << u"::1"_s << QByteArray("hello over IPv6") << u"::1"_s;
    QTest::newRow("IPv6 in brackets") << u"[::1]"_s << QByteArray("hi") << u"::1"_s;
}

void TestClientRole::connectsAndShowsGreeting() {
    QFETCH(QString, host);
    QFETCH(QByteArray, greeting);
    QFETCH(QString, peerAddress);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> socat;
    QTcpServer server;
    if (peerAddress == u"::1"_s) {
        QVERIFY(server.listen(QHostAddress::LocalHostIPv6, port));
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [&] { server.nextPendingConnection()->write(greeting); });
    } else {
        socat = listeningSocat(port, greeting);
        QVERIFY(socat);
    }
    const QString connectedStatus = u"You Are Connected To: "_s + peerAddress;
    const QString connectedLine = connectedStatus + CrLf;
    ClientTab tab;
    QVERIFY(tab.shown());

    // What the connection handler left, before any data could arrive.
    QString textAtConnect;
    QString statusAtConnect;
    bool portItemAtConnect = false;
    QObject::connect(tab.endpoint, &TcpEndpoint::connected, &tab.window, [&] {
        textAtConnect = tab.text();
        statusAtConnect = tab.window.statusLine();
        portItemAtConnect = tab.portItem->isEnabled();
    });

    QVERIFY(!tab.connectButton->isEnabled());
    ClientTab::type(tab.host, host);
    QVERIFY(tab.connectButton->isEnabled());
    ClientTab::type(tab.port, QString::number(port));
    QTest::mouseClick(tab.connectButton, Qt::LeftButton);

    QCOMPARE(tab.text(), connectingLine(host));
    QCOMPARE(tab.window.statusLine(), u"Connecting...."_s);
    QVERIFY(tab.disconnectButton->isEnabled());
    QVERIFY(!tab.portItem->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(statusAtConnect, connectedStatus, WaitMs);
    QCOMPARE(textAtConnect, connectingLine(host) + connectedLine);
    QVERIFY(portItemAtConnect);

    const QString greetingLine = host + u"> "_s + QString::fromUtf8(greeting) + CrLf;
    QTRY_COMPARE_WITH_TIMEOUT(tab.text(), connectingLine(host) + connectedLine + greetingLine,
                              WaitMs);
    QVERIFY(tab.showsText());
    QCOMPARE(tab.window.statusLine(), connectedStatus);
    QVERIFY(tab.portItem->isEnabled());
    QVERIFY(tab.messages.texts.isEmpty());
}

void TestClientRole::sendsTypedLines_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("line");
    QTest::newRow("Enter") << true << u"hello there"_s << u"hello there"_s;
    QTest::newRow("Send button") << false << u"hello there"_s << u"hello there"_s;
    QTest::newRow("Enter, empty line") << true << QString() << QString();
    QTest::newRow("Send button, empty line") << false << QString() << QString();
    QTest::newRow("Enter, edited with backspace") << true << u"helo\blo  "_s << u"hello  "_s;
    QTest::newRow("Send button, beyond ASCII") << false << u"Grüße € ✓"_s << u"Grüße € ✓"_s;
}

void TestClientRole::sendsTypedLines() {
    QFETCH(bool, byEnter);
    QFETCH(QString, keys);
    QFETCH(QString, line);
    const quint16 port = testsupport::freePort();
    const auto peer = listeningSocat(port);
    QVERIFY(peer);
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.connectTo(u"127.0.0.1"_s, port));

    ClientTab::type(tab.input, keys);
    QCOMPARE(tab.input->text(), line);
    const QString before = tab.text();
    if (byEnter)
        QTest::keyClick(tab.input, Qt::Key_Return);
    else
        QTest::mouseClick(tab.sendButton, Qt::LeftButton);
    QCOMPARE(tab.text(), before + u"You> "_s + line + CrLf);
    QVERIFY(tab.input->text().isEmpty());

    // A second line shows the first went out bare: no line end, nothing for an empty line.
    tab.sendLine(u"next"_s, true);
    const QByteArray expected = line.toUtf8() + "next";
    QCOMPARE(peer->waitForOutput(expected.size()), expected);
    QCOMPARE(tab.text(), before + u"You> "_s + line + CrLf + u"You> next"_s + CrLf);
    QVERIFY(tab.messages.texts.isEmpty());
}

void TestClientRole::showsReceivedText_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArrayList>("sends");
    QTest::newRow("one line") << u"127.0.0.1"_s << QByteArrayList{"just one line"};
    QTest::newRow("CR LF inside") << u"localhost"_s
                                  << QByteArrayList{"first\r\nsecond\r\nthird\r\n"};
    QTest::newRow("two quick sends") << u"127.0.0.1"_s << QByteArrayList{"quick one ", "quick two"};
    QTest::newRow("larger than one read") << u"localhost"_s << QByteArrayList{burst()};
}

void TestClientRole::showsReceivedText() {
    QFETCH(QString, host);
    QFETCH(QByteArrayList, sends);
    const quint16 port = testsupport::freePort();
    const auto peer = listeningSocat(port);
    QVERIFY(peer);
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.connectTo(host, port));
    const QString connected = tab.text();
    QCOMPARE(connected, connectingLine(host) + ConnectedLine);

    for (const QByteArray& bytes : sends)
        peer->send(bytes);
    const QString sent = QString::fromUtf8(sends.join());
    const QString prefix = host + u"> "_s;
    QTRY_COMPARE_WITH_TIMEOUT(tab.receivedSince(connected.size(), prefix).size(), sent.size(),
                              WaitMs);
    QCOMPARE(tab.receivedSince(connected.size(), prefix), sent);
    QVERIFY(tab.text().startsWith(connected));
    QCOMPARE(tab.text().size(), tab.receivedEnd(connected.size()));
    QVERIFY(tab.showsText());
    QCOMPARE(tab.window.statusLine(), ConnectedStatus);
}

void TestClientRole::disconnectClosesEveryTime_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("while connected") << true;
    QTest::newRow("after a refused attempt") << false;
}

void TestClientRole::disconnectClosesEveryTime() {
    QFETCH(bool, connected);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> peer;
    ClientTab tab;
    QVERIFY(tab.shown());
    if (connected) {
        peer = listeningSocat(port);
        QVERIFY(peer);
        QVERIFY(tab.connectTo(u"127.0.0.1"_s, port));
    } else {
        QVERIFY(tab.refusedAttempt(u"127.0.0.1"_s));
    }
    const QString before = tab.text();
    const QString closedLine = u"You Closed the Connection"_s + CrLf;

    QTest::mouseClick(tab.disconnectButton, Qt::LeftButton);
    QCOMPARE(tab.text(), before + closedLine);
    QCOMPARE(tab.window.statusLine(), u"Connection Closed"_s);
    if (peer)
        QVERIFY(peer->waitForExit()); // socat ends once it has read our FIN

    QVERIFY(tab.disconnectButton->isEnabled());
    QTest::mouseClick(tab.disconnectButton, Qt::LeftButton);
    QCOMPARE(tab.text(), before + closedLine + closedLine);
    QCOMPARE(tab.window.statusLine(), u"Connection Closed"_s);
    QVERIFY(tab.messages.texts.isEmpty());
}

void TestClientRole::peerCloseContinuesTheLine_data() {
    QTest::addColumn<PeerEnd>("end");
    QTest::addColumn<QByteArray>("lastWords");
    QTest::newRow("socat FIN") << PeerEnd::SocatFin << QByteArray();
    QTest::newRow("socat FIN after data") << PeerEnd::SocatFin << QByteArray("bye\r\nfor now");
    QTest::newRow("socat FIN after a burst") << PeerEnd::SocatFin << burst();
    QTest::newRow("server FIN after data") << PeerEnd::ServerFin << QByteArray("see you");
    QTest::newRow("server FIN after a burst") << PeerEnd::ServerFin << burst();
    QTest::newRow("server reset") << PeerEnd::ServerReset << QByteArray();
    QTest::newRow("server reset after data") << PeerEnd::ServerReset << QByteArray("gone!");
}

void TestClientRole::peerCloseContinuesTheLine() {
    QFETCH(PeerEnd, end);
    QFETCH(QByteArray, lastWords);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> socat;
    QTcpServer server;
    if (end == PeerEnd::SocatFin) {
        socat = listeningSocat(port);
        QVERIFY(socat);
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
    }
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.connectTo(u"127.0.0.1"_s, port));
    const QString connected = tab.text();

    if (end == PeerEnd::SocatFin) {
        if (!lastWords.isEmpty())
            socat->send(lastWords);
        socat->closeInput();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
        QTcpSocket* accepted = server.nextPendingConnection();
        if (end == PeerEnd::ServerReset) {
            // No linger: close() sends a reset instead of a FIN.
            accepted->write(lastWords);
            accepted->flush(); // into the kernel, where the reset does not take it back
            QVERIFY(testsupport::resetOnClose(*accepted));
            accepted->abort();
        } else {
            accepted->write(lastWords);
            accepted->disconnectFromHost(); // writes everything, then FIN
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(tab.window.statusLine(), PeerClosedLine, WaitMs);
    QCOMPARE(tab.receivedSince(connected.size(), u"127.0.0.1> "_s), QString::fromUtf8(lastWords));
    const QString closed = tab.text();
    QCOMPARE(closed.left(tab.receivedEnd(connected.size())) + PeerClosedLine, closed);

    // The close line has no line end: the next Connect continues it.
    const quint16 nextPort = testsupport::freePort();
    const auto next = listeningSocat(nextPort);
    QVERIFY(next);
    ClientTab::type(tab.port, QString::number(nextPort));
    QTest::mouseClick(tab.connectButton, Qt::LeftButton);
    QCOMPARE(tab.text(), closed + connectingLine(u"127.0.0.1"_s));
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.statusLine(), ConnectedStatus, WaitMs);
    QCOMPARE(tab.text(), closed + connectingLine(u"127.0.0.1"_s) + ConnectedLine);
    QVERIFY(tab.showsText());
    QVERIFY(tab.messages.texts.isEmpty());
}

void TestClientRole::prefixIsHostOfLastConnect_data() {
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("pressConnectWithBadPort");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("host field edited") << u"127.0.0.1"_s << false << u"localhost> "_s;
    QTest::newRow("emptied host field") << QString() << false << u"localhost> "_s;
    QTest::newRow("new host set, port refused") << u"127.0.0.1"_s << true << u"127.0.0.1> "_s;
}

void TestClientRole::prefixIsHostOfLastConnect() {
    QFETCH(QString, edited);
    QFETCH(bool, pressConnectWithBadPort);
    QFETCH(QString, prefix);
    const quint16 port = testsupport::freePort();
    const auto peer = listeningSocat(port);
    QVERIFY(peer);
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.connectTo(u"localhost"_s, port));

    ClientTab::type(tab.host, edited);
    if (pressConnectWithBadPort) {
        ClientTab::type(tab.port, u"0"_s);
        QTest::mouseClick(tab.connectButton, Qt::LeftButton);
        QCOMPARE(tab.messages.texts, QStringList{PortMessage});
    }
    const QString before = tab.text();
    peer->send("still here");
    QTRY_COMPARE_WITH_TIMEOUT(tab.receivedSince(before.size(), prefix), u"still here"_s, WaitMs);
}

void TestClientRole::refusedConnectionIsSilent_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << u"127.0.0.1"_s;
    QTest::newRow("name") << u"localhost"_s;
}

void TestClientRole::refusedConnectionIsSilent() {
    QFETCH(QString, host);
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.refusedAttempt(host));
    QCOMPARE(tab.text(), connectingLine(host));
    QCOMPARE(tab.window.statusLine(), u"Connecting...."_s);
    QVERIFY(tab.messages.texts.isEmpty());
    QVERIFY(!tab.portItem->isEnabled());
}

void TestClientRole::connectRejectsBadInput_data() {
    QTest::addColumn<bool>("whileConnected");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port"); // "*" stands for a real listener's port
    QTest::addColumn<QString>("message");
    QTest::newRow("empty port") << false << u"127.0.0.1"_s << QString() << PortMessage;
    QTest::newRow("port 80.5") << false << u"127.0.0.1"_s << u"80.5"_s << PortMessage;
    QTest::newRow("port 99999") << false << u"localhost"_s << u"99999"_s << PortMessage;
    QTest::newRow("port 0") << false << u"127.0.0.1"_s << u"0"_s << PortMessage;
    QTest::newRow("unknown host") << false << u"no-such-host.invalid"_s << u"*"_s << HostMessage;
    QTest::newRow("host with a blank") << false << u"my host"_s << u"*"_s << HostMessage;
    QTest::newRow("address with a trailing blank")
        << false << u"127.0.0.1 "_s << u"*"_s << HostMessage;
    QTest::newRow("empty host") << false << QString() << u"*"_s << HostMessage;
    QTest::newRow("unknown host while connected")
        << true << u"no-such-host.invalid"_s << u"*"_s << HostMessage;
}

void TestClientRole::connectRejectsBadInput() {
    QFETCH(bool, whileConnected);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, message);
    const quint16 listenPort = testsupport::freePort();
    if (port == u"*"_s)
        port = QString::number(listenPort);
    std::unique_ptr<SocatPeer> peer;
    ClientTab tab;
    QVERIFY(tab.shown());
    // Something on screen that the rejected press must leave alone.
    if (whileConnected) {
        peer = listeningSocat(listenPort);
        QVERIFY(peer);
        QVERIFY(tab.connectTo(u"127.0.0.1"_s, listenPort));
    } else {
        QVERIFY(tab.refusedAttempt(u"127.0.0.1"_s));
    }
    const QString text = tab.text();
    const QString status = tab.window.statusLine();

    tab.pressConnect(host, port);
    QCOMPARE(tab.messages.texts, QStringList{message});
    QCOMPARE(tab.text(), text);
    QCOMPARE(tab.window.statusLine(), status);
    QCOMPARE(tab.host->text(), host);
    if (message == PortMessage) {
        QCOMPARE(QApplication::focusWidget(), tab.port);
        QVERIFY(tab.port->text().isEmpty());
    } else {
        QCOMPARE(tab.port->text(), port);
    }
    if (peer) {
        QVERIFY(peer->waitForExit()); // the refused host also ended the connection
        QCOMPARE(tab.text(), text);
    }
}

void TestClientRole::sendWithoutConnection_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("before"); // how the connection ended, or never was
    QTest::newRow("Enter after a refused attempt") << true << u"refused"_s;
    QTest::newRow("Send button after a refused attempt") << false << u"refused"_s;
    QTest::newRow("Enter after Disconnect") << true << u"disconnected"_s;
    QTest::newRow("Send button after the peer closed") << false << u"peer closed"_s;
}

void TestClientRole::sendWithoutConnection() {
    QFETCH(bool, byEnter);
    QFETCH(QString, before);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> peer;
    ClientTab tab;
    QVERIFY(tab.shown());
    if (before == u"refused"_s) {
        QVERIFY(tab.refusedAttempt(u"127.0.0.1"_s));
    } else {
        peer = listeningSocat(port);
        QVERIFY(peer);
        QVERIFY(tab.connectTo(u"127.0.0.1"_s, port));
        if (before == u"disconnected"_s) {
            QTest::mouseClick(tab.disconnectButton, Qt::LeftButton);
        } else {
            peer->closeInput();
            QTRY_COMPARE_WITH_TIMEOUT(tab.window.statusLine(), PeerClosedLine, WaitMs);
        }
    }
    const QString text = tab.text();
    const QString status = tab.window.statusLine();

    tab.sendLine(u"anyone there?"_s, byEnter);
    QCOMPARE(tab.messages.texts, QStringList{NotConnectedMessage});
    QVERIFY(tab.input->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), tab.host);
    QCOMPARE(tab.text(), text);
    QCOMPARE(tab.window.statusLine(), status);
}

void TestClientRole::connectWhileConnectedStartsOver_data() {
    QTest::addColumn<QString>("secondHost");
    QTest::newRow("same host") << u"127.0.0.1"_s;
    QTest::newRow("host by name") << u"localhost"_s;
}

void TestClientRole::connectWhileConnectedStartsOver() {
    QFETCH(QString, secondHost);
    const quint16 firstPort = testsupport::freePort();
    const auto first = listeningSocat(firstPort);
    QVERIFY(first);
    const quint16 secondPort = testsupport::freePort();
    const auto second = listeningSocat(secondPort, "second peer here");
    QVERIFY(second);
    ClientTab tab;
    QVERIFY(tab.shown());
    QVERIFY(tab.connectTo(u"127.0.0.1"_s, firstPort));
    const QString before = tab.text();

    tab.pressConnect(secondHost, QString::number(secondPort));
    QCOMPARE(tab.text(), before + connectingLine(secondHost));
    QVERIFY(first->waitForExit()); // the old connection got its FIN

    const QString connected = before + connectingLine(secondHost) + ConnectedLine;
    QTRY_COMPARE_WITH_TIMEOUT(tab.text(), connected + secondHost + u"> second peer here"_s + CrLf,
                              WaitMs);
    QCOMPARE(tab.window.statusLine(), ConnectedStatus);

    tab.sendLine(u"to the second"_s, true);
    QCOMPARE(second->waitForOutput(13), QByteArray("to the second"));
    QVERIFY(first->output().isEmpty());
    QVERIFY(tab.messages.texts.isEmpty());
}

QTEST_MAIN(TestClientRole)
#include "tst_clientrole.moc"
