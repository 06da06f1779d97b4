// What the endpoint tells of the wire, against real peers: every chunk's
// bytes exact and every connection event with its cause, in order; a reset
// told apart from a clean close.

#include "chat/tcpendpoint.h"
#include "support/netsupport.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::WaitMs;
using Kind = WireEvent::Kind;

namespace {

// A Python peer: the script prints the port it listens on, then serves.
class PythonPeer {
public:
    bool start(const QString& script, const QStringList& arguments = {}) {
        m_process.start(u"python3"_s, QStringList{u"-c"_s, script} + arguments);
        if (!m_process.waitForStarted(WaitMs))
            return false;
        if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, WaitMs))
            return false;
        port = quint16(m_process.readLine().trimmed().toUInt());
        return port != 0;
    }
    ~PythonPeer() {
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }
    quint16 port = 0;

private:
    QProcess m_process;
};

const QString ServeOnce = uR"(
import socket, struct, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.sendall(b"bye\r\n")
c.recv(1)
if sys.argv[1] == "reset":
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
c.close()
)"_s;

struct Recorder {
    explicit Recorder(TcpEndpoint& ep) {
        QObject::connect(&ep, &TcpEndpoint::noted, &ep,
                         [this](const WireEvent& e) { events.append(e); });
    }
    QList<Kind> kinds() const {
        QList<Kind> k;
        for (const WireEvent& e : events)
            k.append(e.kind);
        return k;
    }
    bool waitFor(Kind kind) {
        return QTest::qWaitFor([&] { return kinds().contains(kind); }, WaitMs);
    }
    const WireEvent* find(Kind kind) const {
        for (const WireEvent& e : events) {
            if (e.kind == kind)
                return &e;
        }
        return nullptr;
    }
    QList<WireEvent> events;
};

QString at(quint16 port) {
    return u"127.0.0.1:"_s + QString::number(port);
}

} // namespace

class TestWireEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientConversation();
    void resetToldApartFromClose_data();
    void resetToldApartFromClose();
    void refused();
    void hostNotFound();
    void noAnswer();
    void serverEvents();
    void sendHeldBack();
};

// Connecting, connected (both ends' addresses), the bytes both ways as they
// went, the peer's FIN and our close, in that order.
void TestWireEvents::clientConversation() {
    const quint16 port = testsupport::freePort();
    auto peer = testsupport::SocatPeer::listening(port, "220 hi\r\n\xff"_ba);
    QVERIFY(peer);
    TcpEndpoint ep;
    Recorder rec(ep);
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(port);
    ep.Connect();
    QVERIFY(rec.waitFor(Kind::Received));
    QVERIFY(QTest::qWaitFor(
        [&] {
            QByteArray in;
            for (const WireEvent& e : rec.events)
                in += e.kind == Kind::Received ? e.bytes : QByteArray();
            return in == "220 hi\r\n\xff"_ba;
        },
        WaitMs));
    ep.SendData(u"HELO ü"_s);
    ep.SendBytes("\x03\x00\xfe"_ba.left(3));
    QCOMPARE(peer->waitForOutput(10), "HELO \xc3\xbc\x03\x00\xfe"_ba);
    peer->closeInput();
    QVERIFY(rec.waitFor(Kind::ClosedByPeer));
    ep.Close();

    QList<Kind> kinds = rec.kinds();
    kinds.removeAll(Kind::Received); // the greeting may come in one piece or two
    QCOMPARE(kinds, (QList<Kind>{Kind::Connecting, Kind::Connected, Kind::Sent, Kind::Sent,
                                 Kind::ClosedByPeer, Kind::ClosedByUs}));
    const WireEvent* connecting = rec.find(Kind::Connecting);
    QCOMPARE(connecting->peer, at(port));
    QCOMPARE(connecting->text, u"127.0.0.1"_s);
    QCOMPARE(connecting->number, qint64(port));
    const WireEvent* connected = rec.find(Kind::Connected);
    QCOMPARE(connected->peer, at(port));
    QVERIFY(connected->text.startsWith(u"127.0.0.1:"_s));
    QCOMPARE(connected->text, at(quint16(ep.LocalPort())));
    QList<QByteArray> sent;
    for (const WireEvent& e : rec.events) {
        if (e.kind == Kind::Sent)
            sent.append(e.bytes);
    }
    QCOMPARE(sent, (QList<QByteArray>{"HELO \xc3\xbc"_ba, QByteArray("\x03\x00\xfe", 3)}));
    QVERIFY(!ep.peerReset());
}

void TestWireEvents::resetToldApartFromClose_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("reset");
    QTest::newRow("FIN") << u"close"_s << false;
    QTest::newRow("reset (SO_LINGER 0)") << u"reset"_s << true;
}

// The socket reads both as the end of the stream; the endpoint tells which,
// after every byte that came before.
void TestWireEvents::resetToldApartFromClose() {
    QFETCH(QString, how);
    QFETCH(bool, reset);
    PythonPeer peer;
    QVERIFY(peer.start(ServeOnce, {how}));
    TcpEndpoint ep;
    Recorder rec(ep);
    int closedSignals = 0;
    QObject::connect(&ep, &TcpEndpoint::closed, &ep, [&] { ++closedSignals; });
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(peer.port);
    ep.Connect();
    QVERIFY(rec.waitFor(Kind::Received));
    ep.SendData(u"x"_s); // the peer closes once it has this
    const Kind end = reset ? Kind::ResetByPeer : Kind::ClosedByPeer;
    QVERIFY(rec.waitFor(end));
    QCOMPARE(ep.peerReset(), reset);
    QCOMPARE(closedSignals, 1);
    QCOMPARE(rec.kinds(),
             (QList<Kind>{Kind::Connecting, Kind::Connected, Kind::Received, Kind::Sent, end}));
    QCOMPARE(rec.find(Kind::Received)->bytes, "bye\r\n"_ba);
    QCOMPARE(rec.events.last().peer, at(peer.port));
}

void TestWireEvents::refused() {
    const quint16 port = testsupport::freePort();
    TcpEndpoint ep;
    Recorder rec(ep);
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(port);
    ep.Connect();
    QVERIFY(rec.waitFor(Kind::Refused));
    QCOMPARE(rec.kinds(), (QList<Kind>{Kind::Connecting, Kind::Refused}));
    QCOMPARE(rec.events.last().peer, at(port));
}

void TestWireEvents::hostNotFound() {
    TcpEndpoint ep;
    Recorder rec(ep);
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(u"no such host"_s));
    QCOMPARE(rec.kinds(), QList<Kind>{Kind::HostNotFound});
    QCOMPARE(rec.events.last().text, u"no such host"_s);
    QCOMPARE(rec.events.last().detail, u"not a host name or address"_s);
}

// A listener whose queue is full drops the handshake: no answer, and the
// endpoint says after how long it gave up.
void TestWireEvents::noAnswer() {
    PythonPeer peer;
    QVERIFY(peer.start(uR"(
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
print(s.getsockname()[1], flush=True)
fill = []
for _ in range(4):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(("127.0.0.1", s.getsockname()[1]))
    fill.append(c)
time.sleep(60)
)"_s));
    QTest::qWait(200); // the queue fills
    TcpEndpoint ep;
    Recorder rec(ep);
    ep.setConnectTimeout(400);
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(peer.port);
    ep.Connect();
    QVERIFY(rec.waitFor(Kind::NoAnswer));
    QCOMPARE(rec.kinds(), (QList<Kind>{Kind::Connecting, Kind::NoAnswer}));
    // The timer that gives up is a coarse one: it may fire 5% early.
    QVERIFY2(rec.events.last().number >= 380,
             qPrintable(QString::number(rec.events.last().number)));
    QCOMPARE(rec.events.last().peer, at(peer.port));
}

// Listening; the first peer accepted (its address and ours); a second that
// came at the same time turned away with a reset, as a closed listener's
// queue is.
void TestWireEvents::serverEvents() {
    const quint16 port = testsupport::freePort();
    TcpEndpoint ep;
    Recorder rec(ep);
    QObject::connect(&ep, &TcpEndpoint::connectionRequest, &ep, [&ep](qint32 id) {
        if (ep.State() != 0)
            ep.Close();
        ep.Accept(id);
    });
    ep.setLocalPort(port);
    // Both wait in the backlog until Listen(), so both are taken in at once.
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(WaitMs));
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(second.waitForConnected(WaitMs));
    ep.Listen();
    QVERIFY(rec.waitFor(Kind::SecondPeerRefused));
    // The handler's Close() ends the listening before it accepts: the second
    // peer is turned away then.
    QCOMPARE(rec.kinds(), (QList<Kind>{Kind::Listening, Kind::ClosedByUs, Kind::SecondPeerRefused,
                                       Kind::Accepted}));
    QCOMPARE(rec.events.at(0).number, qint64(port));
    QCOMPARE(rec.events.at(1).text, u"listening"_s);
    QCOMPARE(rec.events.at(2).peer, at(second.localPort()));
    QCOMPARE(rec.events.at(3).peer, at(first.localPort()));
    QCOMPARE(rec.events.at(3).text, at(port));
    QVERIFY(second.state() == QAbstractSocket::UnconnectedState ||
            second.waitForDisconnected(WaitMs));
    QCOMPARE(second.error(), QAbstractSocket::RemoteHostClosedError);

    first.write("ping");
    QVERIFY(rec.waitFor(Kind::Received));
    QCOMPARE(rec.find(Kind::Received)->bytes, "ping"_ba);
    ep.Close();
    QCOMPARE(rec.kinds().last(), Kind::ClosedByUs);
    QCOMPARE(rec.events.last().peer, at(first.localPort()));
}

// A send refused because the peer does not read is an event of its own,
// with what was not sent and how much waits.
void TestWireEvents::sendHeldBack() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(testsupport::setReceiveBuffer(server.socketDescriptor(), 16 * 1024));
    TcpEndpoint ep;
    Recorder rec(ep);
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(server.serverPort());
    ep.Connect();
    QVERIFY(server.waitForNewConnection(WaitMs));
    QTcpSocket* peer = server.nextPendingConnection();
    peer->setReadBufferSize(1);
    QVERIFY(rec.waitFor(Kind::Connected));
    const QByteArray block(1024 * 1024, 'x');
    bool refused = false;
    for (int n = 0; n < 64 && !refused; ++n) {
        try {
            ep.SendBytes(block);
        } catch (const PeerNotReading&) {
            refused = true;
        }
        QTest::qWait(1);
    }
    QVERIFY(refused);
    const WireEvent& held = rec.events.last();
    QCOMPARE(held.kind, Kind::SendHeldBack);
    QCOMPARE(held.bytes.size(), block.size());
    QVERIFY(held.number >= TcpEndpoint::MaxUnsentBytes);
    qint64 sent = 0;
    for (const WireEvent& e : rec.events)
        sent += e.kind == Kind::Sent ? e.bytes.size() : 0;
    QCOMPARE(sent % block.size(), 0);
    QVERIFY(sent >= TcpEndpoint::MaxUnsentBytes);
}

QTEST_GUILESS_MAIN(TestWireEvents)
#include "tst_wireevents.moc"
