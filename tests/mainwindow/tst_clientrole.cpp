// The client tab end to end: a real window driven by key presses and mouse
// clicks, talking to a real peer on loopback (a socat process, or a plain
// QTcpServer where the peer must reset or close on cue).

#include "chat/tcpendpoint.h"
#include "support/window.h"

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
using testsupport::Window;
using texts::CrLf;
using namespace texts::client;

namespace {

// Both texts carry the peer's address, not the host as it was typed, so they also fit the tests
// that connect to "localhost". The connecting line and the prefix of received text follow the
// typed host instead.
const QString ConnectedStatus = connected(u"127.0.0.1"_s);
const QString ConnectedLine = connectedLine(u"127.0.0.1"_s);

// Text that crosses many socket reads, with multi-byte characters that
// therefore get split between reads somewhere.
QByteArray burst() {
    // The size is checked before a line is added, so the burst ends on a whole line and just past
    // the limit. A line takes 31 bytes with a one-digit number and 34 with a four-digit one; the
    // last is number 8856, which brings the total to 300,028 bytes.
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += QStringLiteral("Zeile %1: grüße, € und ✓\r\n").arg(i).toUtf8();
    return bytes;
}

// An attempt at a port where nothing listens, once it has failed.
bool refusedAttempt(Window& w, const QString& host) {
    // The press itself reports nothing here; the wait runs the event loop until the endpoint is
    // back at state 0 and gives false if that takes longer than WaitMs. The connecting line and
    // status stay on screen afterwards, and callers use them as text that a later step must add to
    // or leave alone.
    w.pressConnect(host, QString::number(testsupport::freePort()));
    return QTest::qWaitFor([&w] { return w.endpoint()->State() == 0; }, WaitMs);
}

// Types the line into the input line and sends it with Enter or the Send button.
void sendLine(Window& w, const QString& line, bool byEnter) {
    // The line stays in the field if the connection takes no keys, so callers check the field, the
    // text and the messages themselves. Command2 is the name under which the Send button is found.
    w.type(w.input(), line);
    if (byEnter)
        QTest::keyClick(w.input(), Qt::Key_Return);
    else
        w.click(u"Command2"_s);
}

// How the peer ends the connection. SocatFin closes the input of a separate process; the other two
// act on a socket accepted inside the test, which needs the test's own event loop. ServerFin
// writes everything out before closing, ServerReset drops the connection at once.
enum class PeerEnd { SocatFin, ServerFin, ServerReset };

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". The class has no
// fields: each run builds its own window and takes its own free ports, so rows do not depend on
// one another. Peers are declared before the window, so the window is destroyed first and no peer
// vanishes under it.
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

// The host column is what the user types, peerAddress what the window must report once connected.
// For "[::1]" the connecting line and the greeting's prefix keep the brackets, while the connected
// line and status say "::1".
void TestClientRole::connectsAndShowsGreeting_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("peerAddress"); // socat for IPv4, a QTcpServer for IPv6
    QTest::newRow("address") << u"127.0.0.1"_s << QByteArray("Welcome to the socat peer")
                             << u"127.0.0.1"_s;
    QTest::newRow("name") << u"localhost"_s << QStringLiteral("Grüße vom Peer ✓").toUtf8()
                          << u"127.0.0.1"_s;
    QTest::newRow("upper-case name")
        << u"LOCALHOST"_s << QByteArray("shown as typed") << u"127.0.0.1"_s;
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
        // The server is the context object, and accepted sockets are its children, so nothing here
        // needs deleting. It shares the test's event loop and therefore accepts and greets only
        // while the test waits.
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [&] { server.nextPendingConnection()->write(greeting); });
    } else {
        socat = SocatPeer::listening(port, greeting);
        QVERIFY(socat);
    }
    const QString connectedStatus = connected(peerAddress);
    const QString lineAtConnect = connectedLine(peerAddress);
    Window w;
    QVERIFY(w.show());

    // What the connection handler left, before any data could arrive.
    QString textAtConnect;
    QString statusAtConnect;
    bool portItemAtConnect = false;
    // Qt calls slots in the order they were connected. This one is added after the window is
    // built, so it sees what a handler connected during that construction has already done.
    // Looking only after the wait would be too late, as the greeting may have been shown by then.
    QObject::connect(w.endpoint(), &TcpEndpoint::connected, &w.form, [&] {
        textAtConnect = w.text();
        statusAtConnect = w.status();
        portItemAtConnect = w.action(u"mnuPort"_s)->isEnabled();
    });

    QVERIFY(!w.startButton()->isEnabled());
    w.type(w.host(), host);
    QVERIFY(w.startButton()->isEnabled());
    w.type(w.port(), QString::number(port));
    w.click(w.startButton());

    // Nothing has waited since the click, so the attempt is still under way. The port menu item is
    // off for that time and comes back with the connection.
    QCOMPARE(w.text(), connectingLine(host));
    QCOMPARE(w.status(), ConnectingStatus);
    QVERIFY(w.disconnectButton()->isEnabled());
    QVERIFY(!w.action(u"mnuPort"_s)->isEnabled());

    // Waiting on the captured status rather than the window's own means the handler has run. The
    // text was stored before it in the same call and can be compared without another wait.
    QTRY_COMPARE_WITH_TIMEOUT(statusAtConnect, connectedStatus, WaitMs);
    QCOMPARE(textAtConnect, connectingLine(host) + lineAtConnect);
    QVERIFY(portItemAtConnect);

    const QString greetingLine = texts::receivedLine(host, QString::fromUtf8(greeting));
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), connectingLine(host) + lineAtConnect + greetingLine,
                              WaitMs);
    QVERIFY(w.showsItsText());
    QCOMPARE(w.status(), connectedStatus);
    QVERIFY(w.action(u"mnuPort"_s)->isEnabled());
    QVERIFY(w.messages.texts.isEmpty());
}

void TestClientRole::sendsTypedLines_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("line");
    QTest::newRow("Enter") << true << u"hello there"_s << u"hello there"_s;
    QTest::newRow("Send button") << false << u"hello there"_s << u"hello there"_s;
    QTest::newRow("Enter, empty line") << true << QString() << QString();
    QTest::newRow("Send button, empty line") << false << QString() << QString();
    // Backspace takes back the last character typed: "helo" becomes "hel", then "lo" and two
    // blanks make "hello  ". The trailing blanks must be kept, both on screen and on the wire.
    QTest::newRow("Enter, edited with backspace") << true << u"helo\blo  "_s << u"hello  "_s;
    QTest::newRow("Send button, beyond ASCII") << false << u"Grüße € ✓"_s << u"Grüße € ✓"_s;
}

void TestClientRole::sendsTypedLines() {
    QFETCH(bool, byEnter);
    QFETCH(QString, keys);
    QFETCH(QString, line);
    const quint16 port = testsupport::freePort();
    const auto peer = SocatPeer::listening(port);
    QVERIFY(peer);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(u"127.0.0.1"_s, port));

    w.type(w.input(), keys);
    QCOMPARE(w.input()->text(), line);
    const QString before = w.text();
    if (byEnter)
        QTest::keyClick(w.input(), Qt::Key_Return);
    else
        w.click(u"Command2"_s);
    // The line is shown as soon as it is sent, without waiting for the peer. An empty line gets
    // its own entry too, although it puts no bytes on the wire.
    QCOMPARE(w.text(), before + texts::sentLine(line));
    QVERIFY(w.input()->text().isEmpty());

    // A second line shows the first went out bare: no line end, nothing for an empty line.
    sendLine(w, u"next"_s, true);
    // For "hello there" the peer must hold exactly 15 bytes, "hello therenext"; for an empty line
    // just the 4 of "next". A line end added by the window would push "next" back and spoil the
    // comparison.
    const QByteArray expected = line.toUtf8() + "next";
    QCOMPARE(peer->waitForOutput(expected.size()), expected);
    QCOMPARE(w.text(), before + texts::sentLine(line) + texts::sentLine(u"next"_s));
    QVERIFY(w.messages.texts.isEmpty());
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
    const auto peer = SocatPeer::listening(port);
    QVERIFY(peer);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(host, port));
    // From here on the name means this text and hides the function connected() from texts::client,
    // which is why the shared constants are used for the status and line.
    const QString connected = w.text();
    QCOMPARE(connected, connectingLine(host) + ConnectedLine);

    for (const QByteArray& bytes : sends)
        peer->send(bytes);
    const QString sent = QString::fromUtf8(sends.join());
    const QString prefix = texts::prefix(host);
    // How many reads the bytes arrive in, and so how many prefixed lines they make, is not fixed.
    // The test therefore compares the received text without its prefixes against all sends joined.
    // Lengths are polled first, in characters of the decoded string and not in bytes, so a burst
    // is compared in full just once.
    QTRY_COMPARE_WITH_TIMEOUT(w.receivedSince(connected.size(), prefix).size(), sent.size(),
                              WaitMs);
    QCOMPARE(w.receivedSince(connected.size(), prefix), sent);
    QVERIFY(w.text().startsWith(connected));
    // The received text must reach to the very end, with nothing added behind the last piece.
    QCOMPARE(w.text().size(), w.receivedEnd(connected.size()));
    QVERIFY(w.showsItsText());
    QCOMPARE(w.status(), ConnectedStatus);
}

void TestClientRole::disconnectClosesEveryTime_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("while connected") << true;
    QTest::newRow("after a refused attempt") << false;
}

// Disconnect answers each press with the close line and closed status, whether or not a connection
// is open. In the row with a refused attempt there is no peer, and the pointer stays null.
void TestClientRole::disconnectClosesEveryTime() {
    QFETCH(bool, connected);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> peer;
    Window w;
    QVERIFY(w.show());
    if (connected) {
        peer = SocatPeer::listening(port);
        QVERIFY(peer);
        QVERIFY(w.connectTo(u"127.0.0.1"_s, port));
    } else {
        QVERIFY(refusedAttempt(w, u"127.0.0.1"_s));
    }
    const QString before = w.text();
    const QString closedLine = OwnCloseLine;

    w.click(w.disconnectButton());
    QCOMPARE(w.text(), before + closedLine);
    QCOMPARE(w.status(), ClosedStatus);
    if (peer)
        QVERIFY(peer->waitForExit()); // socat ends once it has read our FIN

    // The button stays enabled after closing, and a second press adds the same line again instead
    // of being ignored.
    QVERIFY(w.disconnectButton()->isEnabled());
    w.click(w.disconnectButton());
    QCOMPARE(w.text(), before + closedLine + closedLine);
    QCOMPARE(w.status(), ClosedStatus);
    QVERIFY(w.messages.texts.isEmpty());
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

// Whatever the peer sent before it ended the connection must be shown in full ahead of the close
// text, for a reset as well as for a FIN. The second half then connects to a new peer in the same
// window to show that the client can be used again.
void TestClientRole::peerCloseContinuesTheLine() {
    QFETCH(PeerEnd, end);
    QFETCH(QByteArray, lastWords);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> socat;
    QTcpServer server;
    if (end == PeerEnd::SocatFin) {
        socat = SocatPeer::listening(port);
        QVERIFY(socat);
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
    }
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(u"127.0.0.1"_s, port));
    const QString connected = w.text();

    if (end == PeerEnd::SocatFin) {
        if (!lastWords.isEmpty())
            socat->send(lastWords);
        socat->closeInput();
    } else {
        // The window can count as connected while the connection still sits in the system's queue,
        // before the QTcpServer has seen it. Without this wait nextPendingConnection() could
        // return null.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
        QTcpSocket* accepted = server.nextPendingConnection();
        if (end == PeerEnd::ServerReset) {
            // No linger: close() sends a reset instead of a FIN.
            accepted->write(lastWords);
            accepted->flush(); // into the kernel, where the reset does not take it back
            // This must be set before the socket is closed, as it decides what closing puts on the
            // wire.
            QVERIFY(testsupport::resetOnClose(*accepted));
            accepted->abort();
        } else {
            accepted->write(lastWords);
            accepted->disconnectFromHost(); // writes everything, then FIN
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(w.status(), PeerClosed, WaitMs);
    QCOMPARE(w.receivedSince(connected.size(), texts::prefix(u"127.0.0.1"_s)),
             QString::fromUtf8(lastWords));
    const QString closed = w.text();
    // Cutting the text at the end of the received part and adding the close text must give the
    // whole again, so the close text follows directly, with nothing between the two and nothing
    // after.
    QCOMPARE(closed.left(w.receivedEnd(connected.size())) + PeerClosed, closed);

    // The close line has no line end: the next Connect continues it.
    const quint16 nextPort = testsupport::freePort();
    const auto next = SocatPeer::listening(nextPort);
    QVERIFY(next);
    w.type(w.port(), QString::number(nextPort));
    w.click(w.startButton());
    QCOMPARE(w.text(), closed + connectingLine(u"127.0.0.1"_s));
    QTRY_COMPARE_WITH_TIMEOUT(w.status(), ConnectedStatus, WaitMs);
    QCOMPARE(w.text(), closed + connectingLine(u"127.0.0.1"_s) + ConnectedLine);
    QVERIFY(w.showsItsText());
    QVERIFY(w.messages.texts.isEmpty());
}

void TestClientRole::prefixIsHostOfLastConnect_data() {
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("pressConnectWithBadPort");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("host field edited") << u"127.0.0.1"_s << false << texts::prefix(u"localhost"_s);
    QTest::newRow("emptied host field") << QString() << false << texts::prefix(u"localhost"_s);
    QTest::newRow("new host set, port refused")
        << u"127.0.0.1"_s << true << texts::prefix(u"127.0.0.1"_s);
}

void TestClientRole::prefixIsHostOfLastConnect() {
    QFETCH(QString, edited);
    QFETCH(bool, pressConnectWithBadPort);
    QFETCH(QString, prefix);
    const quint16 port = testsupport::freePort();
    const auto peer = SocatPeer::listening(port);
    QVERIFY(peer);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(u"localhost"_s, port));

    w.type(w.host(), edited);
    if (pressConnectWithBadPort) {
        // Port 0 gets the port message but leaves the open connection alone, which the peer's next
        // text proves. A refused host behaves differently and ends the connection, as
        // connectRejectsBadInput shows.
        w.type(w.port(), u"0"_s);
        w.click(w.startButton());
        QCOMPARE(w.messages.texts, QStringList{PortMessage});
    }
    const QString before = w.text();
    peer->send("still here");
    QTRY_COMPARE_WITH_TIMEOUT(w.receivedSince(before.size(), prefix), u"still here"_s, WaitMs);
}

void TestClientRole::refusedConnectionIsSilent_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << u"127.0.0.1"_s;
    QTest::newRow("name") << u"localhost"_s;
}

void TestClientRole::refusedConnectionIsSilent() {
    QFETCH(QString, host);
    Window w;
    QVERIFY(w.show());
    QVERIFY(refusedAttempt(w, host));
    // A failed attempt leaves the window as it was while connecting: no message, the connecting
    // status still showing and the port menu item still off.
    QCOMPARE(w.text(), connectingLine(host));
    QCOMPARE(w.status(), ConnectingStatus);
    QVERIFY(w.messages.texts.isEmpty());
    QVERIFY(!w.action(u"mnuPort"_s)->isEnabled());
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
    // Hosts that would reach 127.0.0.1 and show in every prefix as they are typed.
    QTest::newRow("zero-width space before a name")
        << false << u"\u200blocalhost"_s << u"*"_s << HostMessage;
    QTest::newRow("byte order mark before a name, as --connect gives it")
        << false << u"\ufefflocalhost"_s << u"*"_s << HostMessage;
    QTest::newRow("soft hyphen in a name")
        << false << u"local\u00adhost"_s << u"*"_s << HostMessage;
    QTest::newRow("full-width name")
        << false << u"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54"_s << u"*"_s
        << HostMessage;
    QTest::newRow("ideographic full stops in an address")
        << false << u"127\u30020\u30020\u30021"_s << u"*"_s << HostMessage;
    QTest::newRow("left-to-right mark after an address")
        << false << u"127.0.0.1\u200e"_s << u"*"_s << HostMessage;
    QTest::newRow("unknown host while connected")
        << true << u"no-such-host.invalid"_s << u"*"_s << HostMessage;
}

void TestClientRole::connectRejectsBadInput() {
    QFETCH(bool, whileConnected);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, message);
    const quint16 listenPort = testsupport::freePort();
    // A valid port leaves the host as the reason for the message. A peer listens on it just in the
    // row that starts connected.
    if (port == u"*"_s)
        port = QString::number(listenPort);
    std::unique_ptr<SocatPeer> peer;
    Window w;
    QVERIFY(w.show());
    // Something on screen that the rejected press must leave alone.
    if (whileConnected) {
        peer = SocatPeer::listening(listenPort);
        QVERIFY(peer);
        QVERIFY(w.connectTo(u"127.0.0.1"_s, listenPort));
    } else {
        QVERIFY(refusedAttempt(w, u"127.0.0.1"_s));
    }
    const QString text = w.text();
    const QString status = w.status();

    w.pressConnect(host, port);
    QCOMPARE(w.messages.texts, QStringList{message});
    QCOMPARE(w.text(), text);
    QCOMPARE(w.status(), status);
    QCOMPARE(w.host()->text(), host);
    // A refused port is emptied and gets the focus so that it can be typed anew. A refused host
    // leaves both fields as they were.
    if (message == PortMessage) {
        QCOMPARE(QApplication::focusWidget(), w.port());
        QVERIFY(w.port()->text().isEmpty());
    } else {
        QCOMPARE(w.port()->text(), port);
    }
    if (peer) {
        QVERIFY(peer->waitForExit()); // the refused host also ended the connection
        // The text is compared again once the peer is gone: a connection ended by a refused host
        // must not add a close line.
        QCOMPARE(w.text(), text);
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

// However the connection ended, sending without one gives a message, empties the input line and
// moves the focus to the host field. The typed line is not kept, and neither the transcript nor
// the status changes.
void TestClientRole::sendWithoutConnection() {
    QFETCH(bool, byEnter);
    QFETCH(QString, before);
    const quint16 port = testsupport::freePort();
    std::unique_ptr<SocatPeer> peer;
    Window w;
    QVERIFY(w.show());
    if (before == u"refused"_s) {
        QVERIFY(refusedAttempt(w, u"127.0.0.1"_s));
    } else {
        peer = SocatPeer::listening(port);
        QVERIFY(peer);
        QVERIFY(w.connectTo(u"127.0.0.1"_s, port));
        if (before == u"disconnected"_s) {
            w.click(w.disconnectButton());
        } else {
            peer->closeInput();
            // The window must have noticed the close before anything is sent, or the line could
            // still go out on the open connection.
            QTRY_COMPARE_WITH_TIMEOUT(w.status(), PeerClosed, WaitMs);
        }
    }
    const QString text = w.text();
    const QString status = w.status();

    sendLine(w, u"anyone there?"_s, byEnter);
    QCOMPARE(w.messages.texts, QStringList{NotConnectedMessage});
    QVERIFY(w.input()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w.host());
    QCOMPARE(w.text(), text);
    QCOMPARE(w.status(), status);
}

void TestClientRole::connectWhileConnectedStartsOver_data() {
    QTest::addColumn<QString>("secondHost");
    QTest::newRow("same host") << u"127.0.0.1"_s;
    QTest::newRow("host by name") << u"localhost"_s;
}

// Connecting again replaces the open connection without a Disconnect first. The transcript goes
// straight from the old text to the new connecting line, with no close line between them.
void TestClientRole::connectWhileConnectedStartsOver() {
    QFETCH(QString, secondHost);
    const quint16 firstPort = testsupport::freePort();
    const auto first = SocatPeer::listening(firstPort);
    QVERIFY(first);
    const quint16 secondPort = testsupport::freePort();
    const auto second = SocatPeer::listening(secondPort, "second peer here");
    QVERIFY(second);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(u"127.0.0.1"_s, firstPort));
    const QString before = w.text();

    w.pressConnect(secondHost, QString::number(secondPort));
    QCOMPARE(w.text(), before + connectingLine(secondHost));
    QVERIFY(first->waitForExit()); // the old connection got its FIN

    const QString connected = before + connectingLine(secondHost) + ConnectedLine;
    // The whole transcript is compared, so a late close line from the first connection would fail
    // here too.
    QTRY_COMPARE_WITH_TIMEOUT(
        w.text(), connected + texts::receivedLine(secondHost, u"second peer here"_s), WaitMs);
    QCOMPARE(w.status(), ConnectedStatus);

    sendLine(w, u"to the second"_s, true);
    // "to the second" is 13 bytes long. Waiting until they reach the second peer comes first, so
    // that the empty output of the first one means something.
    QCOMPARE(second->waitForOutput(13), QByteArray("to the second"));
    QVERIFY(first->output().isEmpty());
    QVERIFY(w.messages.texts.isEmpty());
}

// The macro supplies main() with the application object that the widgets need. The test class is
// defined in this source file, so the moc output has to be included below it.
QTEST_MAIN(TestClientRole)
#include "tst_clientrole.moc"
