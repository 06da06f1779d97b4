// Peers that misbehave, against both roles of a real window on loopback: a
// reset in the middle of a stream, a half-close, a peer that stops reading
// while the user sends long lines, a peer that never says anything, and hosts
// that cannot be found, refuse or never answer. Each must leave the window
// responsive, every byte that arrived shown, and the role usable again.

#include "chat/tcpendpoint.h"
#include "support/ownnetwork.h"
#include "support/peerlink.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::numberedText;
using testsupport::OwnNetwork;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;
using texts::CrLf;

namespace {

// A line of about `size` characters for the user to send, marked with `mark`.
QString longLine(qsizetype size, int mark) {
    const QString unit = u"Zeile %1 grüße € ✓ "_s.arg(mark);
    QString line;
    line.reserve(size + unit.size());
    while (line.size() < size)
        line += unit;
    return line;
}

// Where the send trap of the window's role puts the focus.
QWidget* sendTrapFocus(const Window& w) {
    return w.role == Role::Client ? static_cast<QWidget*>(w.host()) : w.port();
}

// Unsent bytes the endpoint holds for its connection.
qint64 unsentBytes(const Window& w) {
    return w.endpoint()->bytesWaiting();
}

// Counts the ticks of a timer that runs while a test waits: proof that the
// window's event loop kept serving.
class Ticker {
public:
    Ticker() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++ticks; });
        m_timer.start();
    }
    int ticks = 0;

    // Waits until the timer has ticked `n` more times.
    bool tickedAgain(int n = 1) {
        const int until = ticks + n;
        return QTest::qWaitFor([&] { return ticks >= until; }, WaitMs);
    }

private:
    QTimer m_timer;
};

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void resetMidStream_data();
    void resetMidStream();
    void halfCloseKeepsReading_data();
    void halfCloseKeepsReading();
    void peerStopsReading_data();
    void peerStopsReading();
    void silentPeer_data();
    void silentPeer();
    void hostsThatDoNotAnswer_data();
    void hostsThatDoNotAnswer();
};

void TestHostilePeers::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestHostilePeers::init() {
    // Any warning is a defect.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestHostilePeers::resetMidStream_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("shownBeforeReset"); // false: the reset follows the data at once

    for (const auto& [role, name] : testsupport::BothRoles) {
        QTest::addRow("%s: a line, then a reset", name)
            << role << QByteArray("last words before the reset") << true;
        QTest::addRow("%s: 1 MiB over many reads, then a reset", name)
            << role << numberedText(1024 * 1024) << true;
        QTest::addRow("%s: a reset right behind the data", name)
            << role << numberedText(32 * 1024) << false;
        QTest::addRow("%s: a reset with nothing sent", name) << role << QByteArray() << true;
    }
}

// Linux drops what still waits in the receive queue when a reset arrives, so
// "every byte" is every byte the endpoint could read: with a pause until the
// data is shown, all of it; with none, a prefix of it, never anything else.
void TestHostilePeers::resetMidStream() {
    QFETCH(Role, role);
    QFETCH(QByteArray, payload);
    QFETCH(bool, shownBeforeReset);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const qsizetype from = w.text().size();
    const QString sent = QString::fromUtf8(payload);

    if (!payload.isEmpty()) {
        link.peer->write(payload);
        if (shownBeforeReset) {
            QTRY_COMPARE_WITH_TIMEOUT(w.receivedSince(from).size(), sent.size(), 3 * WaitMs);
            QCOMPARE(w.receivedSince(from), sent);
        } else {
            QVERIFY(link.peer->waitForBytesWritten(WaitMs)); // in the kernel, not yet read
        }
    }
    QVERIFY(testsupport::resetOnClose(*link.peer));
    link.peer->abort();

    QTRY_VERIFY_WITH_TIMEOUT(w.text().endsWith(w.roleTexts().peerClosedLine), WaitMs);
    QCOMPARE(w.status(), w.roleTexts().peerClosedStatus);
    const QString shown = w.receivedSince(from);
    if (shownBeforeReset)
        QCOMPARE(shown, sent);
    else
        QVERIFY2(sent.startsWith(shown), qPrintable(shown.left(80)));
    // Nothing but the data lines between the connection and the close.
    QCOMPARE(w.text(), w.text().left(w.receivedEnd(from)) + w.roleTexts().peerClosedLine);
    QCOMPARE(w.text().left(from), w.expected);
    w.expected = w.text();
    QCOMPARE(w.messages.texts, QStringList());

    // The role connects or listens again, and the new peer chats both ways.
    PeerLink again;
    QVERIFY(again.open(w));
    QVERIFY(w.sayPasted(u"still here"_s));
    w.expected += texts::sentLine(u"still here"_s);
    QCOMPARE(again.readAtLeast(10), QByteArray("still here"));
    again.peer->write("so am I");
    w.expected += texts::receivedLine(u"127.0.0.1"_s, u"so am I"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), w.expected, WaitMs);
    QCOMPARE(w.status(), w.roleTexts().connectedStatus);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestHostilePeers::halfCloseKeepsReading_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<bool>("backlogged"); // long lines sent while the peer does not read

    for (const auto& [role, name] : testsupport::BothRoles) {
        QTest::addRow("%s: a line just before the FIN", name) << role << false;
        QTest::addRow("%s: megabytes of ours still queued at the FIN", name) << role << true;
    }
}

// A FIN ends the peer's sending; the endpoint takes it for the end of the
// connection (closed() is raised for a FIN as for a reset), and the role
// shows the peer's close and then refuses to send. A peer that half-closes
// still reads: everything sent before its FIN reaches it, in order, also what
// still waited in the process for a peer that had stopped reading; then our
// FIN.
void TestHostilePeers::halfCloseKeepsReading() {
    QFETCH(Role, role);
    QFETCH(bool, backlogged);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w, backlogged ? 16 * 1024 : 0));
    Ticker ticker;
    QByteArray wire;    // what the peer must still receive
    qint64 backlog = 0; // what waits in the process, beyond what the kernel holds

    if (backlogged) {
        link.peer->setReadBufferSize(1); // the peer stops reading for now
        // Lines of a quarter megabyte until the kernel takes no more; at most
        // as many as the transcript keeps whole.
        for (int n = 0; n < 28 && backlog == 0; ++n) {
            const QString line = longLine(256 * 1024, n);
            QVERIFY(w.sayPasted(line));
            w.expected += texts::sentLine(line);
            wire += line.toUtf8();
            QVERIFY(ticker.tickedAgain(2)); // the kernel has taken what it can
            backlog = unsentBytes(w);
        }
        QCOMPARE(w.messages.texts, QStringList());
        if (backlog == 0)
            QSKIP("the kernel buffers took every line; nothing waited in the process");
    }
    QVERIFY(w.sayPasted(u"just before the peer's FIN"_s));
    w.expected += texts::sentLine(u"just before the peer's FIN"_s);
    wire += "just before the peer's FIN";
    QCOMPARE(w.text(), w.expected);

    // Sent and half-closed before the window's event loop runs again.
    link.peer->write("the peer's last words");
    QVERIFY(link.peer->waitForBytesWritten(WaitMs));
    QCOMPARE(::shutdown(static_cast<int>(link.peer->socketDescriptor()), SHUT_WR), 0);
    w.expected += texts::receivedLine(u"127.0.0.1"_s, u"the peer's last words"_s) +
                  w.roleTexts().peerClosedLine;
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), w.expected, WaitMs);
    QCOMPARE(w.status(), w.roleTexts().peerClosedStatus);

    testsupport::setReceiveBuffer(link.peer->socketDescriptor(), 4 * 1024 * 1024);
    link.peer->setReadBufferSize(0);
    // Our side closes in turn once the kernel has sent what it holds.
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += link.peer->readAll();
            return link.peer->state() == QAbstractSocket::UnconnectedState;
        },
        6 * WaitMs));
    got += link.peer->readAll();
    QVERIFY2(wire.startsWith(got), "the peer got bytes we never sent");
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    if (backlogged) {
        qInfo("half-close with a backlog: %lld of %lld bytes reached the peer; %lld waited in "
              "the process at the FIN",
              static_cast<long long>(got.size()), static_cast<long long>(wire.size()),
              static_cast<long long>(backlog + 26));
    }
    QCOMPARE(w.messages.texts, QStringList());

    QVERIFY(w.sayPasted(u"too late"_s));
    QCOMPARE(w.messages.texts, QStringList{w.roleTexts().notConnectedMessage});
    QCOMPARE(QApplication::focusWidget(), sendTrapFocus(w));
    QCOMPARE(w.input()->text(), QString());
    QCOMPARE(w.text(), w.expected);
}

void TestHostilePeers::peerStopsReading_data() {
    testsupport::addRoleRows();
}

// A peer that stops reading while the user sends long lines: the endpoint
// holds at most TcpEndpoint::MaxUnsentBytes (and the line on top that crossed
// it); the next send is refused with a message that says so and how much
// waits, the line stays in the input line with the focus, and the connection
// stays. Nothing accepted is lost: once the peer reads again it gets every
// accepted line, in order, and Enter sends the kept line.
void TestHostilePeers::peerStopsReading() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w, 16 * 1024));
    link.peer->setReadBufferSize(1); // reads (almost) nothing from here on
    Ticker ticker;

    QByteArray wire; // what the peer must still receive
    constexpr qsizetype LineSize = 1024 * 1024;
    constexpr int MaxLines = 64; // far beyond the bound
    int accepted = 0;
    qint64 mostUnsent = 0;
    QString refusedLine;
    for (int n = 0; n < MaxLines && w.messages.texts.isEmpty(); ++n) {
        const QString line = longLine(LineSize, n);
        QVERIFY(w.sayPasted(line));
        if (!w.messages.texts.isEmpty()) {
            refusedLine = line;
            break;
        }
        ++accepted;
        w.expected += texts::sentLine(line);
        wire += line.toUtf8();
        mostUnsent = std::max(mostUnsent, unsentBytes(w));
        QVERIFY2(unsentBytes(w) <= TcpEndpoint::MaxUnsentBytes + 4 * LineSize,
                 qPrintable(QString::number(unsentBytes(w))));
        QVERIFY(ticker.tickedAgain()); // the event loop serves between sends
    }
    qInfo("peer stopped reading: %d lines of 1 MiB accepted, at most %lld bytes unsent, "
          "then the send trap",
          accepted, static_cast<long long>(mostUnsent));

    QVERIFY2(!refusedLine.isEmpty(), "no send was ever refused");
    const qint64 waiting = w.endpoint()->bytesWaiting();
    QVERIFY(waiting >= TcpEndpoint::MaxUnsentBytes);
    QCOMPARE(w.messages.texts, QStringList{texts::peerNotReadingMessage(waiting)});
    QCOMPARE(QApplication::focusWidget(), w.input());
    QCOMPARE(w.input()->text(), refusedLine);
    // Every accepted line and no other, though the transcript's own budget
    // has dropped the oldest ones by now.
    QVERIFY(w.expected.endsWith(w.text()));
    QVERIFY(w.text().startsWith(texts::You));
    QCOMPARE(w.status(), w.roleTexts().connectedStatus);
    QVERIFY(ticker.tickedAgain());
    w.messages.texts.clear();

    // The peer reads again: every accepted line arrives whole and in order,
    // the refused one not yet; Enter sends it as it stands, and sending works on.
    // Meanwhile the focus is elsewhere: a line edit holding a megabyte takes
    // a fifth of a second to repaint its blinking caret.
    QVERIFY(w.focus(w.log()));
    testsupport::setReceiveBuffer(link.peer->socketDescriptor(), 4 * 1024 * 1024);
    link.peer->setReadBufferSize(0);
    QByteArray got = link.readAtLeast(wire.size(), 6 * WaitMs);
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    QTRY_COMPARE_WITH_TIMEOUT(unsentBytes(w), qint64(0), WaitMs);
    QVERIFY(w.pressEnter(w.input()));
    w.expected += texts::sentLine(refusedLine);
    const QByteArray kept = refusedLine.toUtf8();
    QVERIFY(link.readAtLeast(kept.size(), 6 * WaitMs) == kept);
    QCOMPARE(w.input()->text(), QString());
    QVERIFY(w.sayPasted(u"after the jam"_s));
    w.expected += texts::sentLine(u"after the jam"_s);
    QCOMPARE(link.readAtLeast(13), QByteArray("after the jam"));
    QVERIFY(w.text().endsWith(CrLf + texts::sentLine(u"after the jam"_s)));
    QVERIFY(w.expected.endsWith(w.text()));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestHostilePeers::silentPeer_data() {
    testsupport::addRoleRows();
}

// A peer that connects and never sends a byte changes nothing: the window
// serves on, the user's lines go out, and Disconnect ends it.
void TestHostilePeers::silentPeer() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    Ticker ticker;
    QVERIFY(ticker.tickedAgain(25));
    QCOMPARE(w.text(), w.expected);
    QCOMPARE(w.status(), w.roleTexts().connectedStatus);

    QVERIFY(w.sayPasted(u"anyone there?"_s));
    w.expected += texts::sentLine(u"anyone there?"_s);
    QCOMPARE(link.readAtLeast(13), QByteArray("anyone there?"));
    QVERIFY(ticker.tickedAgain(25));
    QCOMPARE(w.text(), w.expected);

    w.disconnect();
    QCOMPARE(w.text(), w.expected);
    QCOMPARE(w.status(), w.roleTexts().closedStatus);
    QTRY_COMPARE_WITH_TIMEOUT(link.peer->state(), QAbstractSocket::UnconnectedState, WaitMs);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestHostilePeers::hostsThatDoNotAnswer_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("kind"); // "unknown name", "refused" or "dropped SYN"

    QTest::newRow("a name that does not resolve") << u"no-such-host.invalid"_s << u"unknown name"_s;
    QTest::newRow("a dotted name that does not resolve")
        << u"corvexa.test.invalid"_s << u"unknown name"_s;
    QTest::newRow("127.0.0.1, nothing listening") << u"127.0.0.1"_s << u"refused"_s;
    QTest::newRow("another loopback address, nothing listening") << u"127.0.0.2"_s << u"refused"_s;
    QTest::newRow("::1, nothing listening") << u"::1"_s << u"refused"_s;
    QTest::newRow("localhost, nothing listening on any of its addresses")
        << u"localhost"_s << u"refused"_s;
    QTest::newRow("127.0.0.1 behind a rule that drops the SYN")
        << u"127.0.0.1"_s << u"dropped SYN"_s;
}

// An unknown name gives the host message; an attempt that is refused or never
// answered gives none and keeps "Connecting...." (no handled event reports
// it). Meanwhile the window serves on, and the role connects afterwards.
void TestHostilePeers::hostsThatDoNotAnswer() {
    QFETCH(QString, host);
    QFETCH(QString, kind);

    if (host == u"::1") {
        if (QTcpServer probe; !probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
    }
    const quint16 port = testsupport::freePort();
    std::unique_ptr<OwnNetwork> ownNetwork;
    if (kind == u"dropped SYN") {
        ownNetwork = std::make_unique<OwnNetwork>(
            QList<OwnNetwork::Rule>{{port, OwnNetwork::Verdict::Drop}});
        if (!ownNetwork->ready())
            QSKIP(qPrintable(ownNetwork->reason()));
    }

    Window w(Role::Client);
    QVERIFY(w.show());
    Ticker ticker;
    QVERIFY(w.type(w.host(), host));
    QVERIFY(w.type(w.port(), QString::number(port)));
    w.click(u"Command1"_s);

    if (kind == u"unknown name") {
        QCOMPARE(w.messages.texts, QStringList{texts::client::HostMessage});
        QCOMPARE(w.text(), QString());
        QCOMPARE(w.status(), texts::NotConnected);
        QCOMPARE(w.endpoint()->State(), qint16(0));
        w.messages.texts.clear();
    } else {
        w.expected = texts::client::connectingLine(host);
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), texts::client::ConnectingStatus);
        if (kind == u"refused") {
            QTRY_COMPARE_WITH_TIMEOUT(w.endpoint()->State(), qint16(0), WaitMs); // given up
        } else {
            QVERIFY(ticker.tickedAgain(50));
            QCOMPARE(w.endpoint()->State(), qint16(2)); // still trying, unanswered
        }
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), texts::client::ConnectingStatus);
    }
    // The window serves on: the timer ticks and a key in the input line lands.
    QVERIFY(ticker.tickedAgain(5));
    QVERIFY(w.focus(w.input()));
    Window::typeKeys(w.input(), u"typed meanwhile"_s);
    QCOMPARE(w.input()->text(), u"typed meanwhile"_s);
    QCOMPARE(w.messages.texts, QStringList());

    if (kind == u"dropped SYN") {
        w.disconnect();
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), w.roleTexts().closedStatus);
        QVERIFY(ownNetwork->leave());
    }

    // Then a host that answers is reached as ever.
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.sayPasted(u"made it"_s));
    QCOMPARE(link.readAtLeast(7), QByteArray("made it"));
    QCOMPARE(w.text(), w.expected + texts::sentLine(u"made it"_s));
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
