// The socket endpoint against real peers on loopback: sockets and servers of the
// test itself, a writer thread for the flood, and the real socat program.

#include "chat/tcpendpoint.h"
#include "support/netsupport.h"
#include "support/ownnetwork.h"
#include "support/pausedpeer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using testsupport::numberedText;
using testsupport::OwnNetwork;
using testsupport::readAtLeast;
using testsupport::WaitMs;

namespace {

// Everything an endpoint reported, with the text taken on each dataArrival().
class Inbox : public QObject {
public:
    // Connect order matters: Qt calls slots in the order they were connected, and an Inbox is made
    // before a test adds handlers of its own, so these counters and the text are up to date when
    // such a handler runs. The lambdas hold a reference to the endpoint but hang on this object,
    // so they are dropped when the Inbox goes.
    explicit Inbox(TcpEndpoint& ep) {
        connect(&ep, &TcpEndpoint::dataArrival, this, [this, &ep] {
            // Counted before the early return below, so a test that leaves the text in the
            // endpoint can still wait for a given number of arrivals.
            ++arrivals;
            // The endpoint promises that closed() is the last word on a connection. An arrival
            // that finds closed already counted breaks that order, and the closing tests compare
            // this counter with 0.
            if (closed > 0)
                ++arrivalsAfterClose;
            if (!take)
                return;
            QString chunk;
            // GetData() hands over everything not yet taken, so one call for each signal is
            // enough. An empty chunk would mean a signal with nothing behind it, for example after
            // only the first byte of a longer character.
            ep.GetData(chunk);
            if (chunk.isEmpty())
                ++emptyArrivals;
            text += chunk;
        });
        connect(&ep, &TcpEndpoint::closed, this, [this] {
            // The text is frozen at this moment so that order can be checked and not just content:
            // a chunk delivered after closed() would show up in text but be absent from
            // textAtClose.
            ++closed;
            textAtClose = text;
        });
        connect(&ep, &TcpEndpoint::connected, this, [this] { ++connected; });
        connect(&ep, &TcpEndpoint::connectionRequest, this, [this] { ++requests; });
    }

    // Set it before any data can arrive. While it is false, text and textAtClose stay empty and
    // the test has to call GetData() itself.
    bool take = true; // false: leave the text in the endpoint
    QString text;
    QString textAtClose;
    int arrivals = 0;
    int emptyArrivals = 0;
    int arrivalsAfterClose = 0;
    int closed = 0;
    int connected = 0;
    int requests = 0;
};

// Index of the first character where `got` and `want` differ, -1 if equal.
qsizetype firstDifference(const QString& got, const QString& want) {
    // With both ends given, std::mismatch stops at the shorter string, so lengths may differ.
    // "abX" against "abc" gives 2. "abc" against "abcd" runs out of `got` while `want` goes on, so
    // the result is 3 and not -1.
    const auto [a, b] = std::mismatch(got.cbegin(), got.cend(), want.cbegin(), want.cend());
    if (a == got.cend() && b == want.cend())
        return -1;
    return a - got.cbegin();
}

// Dials `ep` out to `server` and returns the test's end of the connection.
QTcpSocket* dialOut(TcpEndpoint& ep, QTcpServer& server, const QString& host = u"127.0.0.1"_s) {
    // Sets host and port on the endpoint and starts the attempt, so it also replaces whatever the
    // endpoint held before. The socket returned is a child of `server` and lives no longer than it
    // does; null means that no connection came up in time.
    bool up = false;
    // The connection is tied to this local object and ends with the function. Without it, a later
    // connected() of the same endpoint would write to `up` after it is gone.
    QObject guard;
    QObject::connect(&ep, &TcpEndpoint::connected, &guard, [&up] { up = true; });
    ep.setRemoteHost(host);
    ep.setRemotePort(server.serverPort());
    ep.Connect();
    // The two ends learn of the connection in separate turns of the event loop, in either order.
    // Waiting for both means that the endpoint can send and that nextPendingConnection() has a
    // socket to give.
    if (!QTest::qWaitFor([&] { return up && server.hasPendingConnections(); }, WaitMs))
        return nullptr;
    return server.nextPendingConnection();
}

// Takes over every connection request on the same endpoint, as the server role does.
void acceptOnRequest(TcpEndpoint& ep, bool& acceptFailed) {
    // The flag is captured by reference and must still exist whenever the endpoint can raise a
    // request. The handler stays connected for the endpoint's life, so later requests are taken
    // over in the same way.
    QObject::connect(&ep, &TcpEndpoint::connectionRequest, &ep, [&ep, &acceptFailed](qint32 id) {
        // A listening endpoint has a state other than 0, so Close() runs first and ends the
        // listening. The request named by `id` has to survive that Close(), because Accept() comes
        // right after it in the same handler.
        if (ep.State() != 0)
            ep.Close();
        try {
            // An exception must not travel out of a slot into Qt's event loop, so a failure is
            // turned into a flag that the test checks once it is back in its own code.
            ep.Accept(id);
        } catch (const EndpointError&) {
            acceptFailed = true;
        }
    });
}

// An endpoint brought into one of its situations against peers owned here.
struct Rig {
    // Declared first because the inbox is built from it. Members are destroyed in reverse order,
    // so the test's sockets go first, then the inbox, and the endpoint last, when nothing here
    // listens to its signals any more.
    TcpEndpoint ep;
    Inbox inbox{ep};
    QTcpServer server;         // what the endpoint dials out to
    QTcpSocket client;         // what dials the endpoint while it listens
    // Points at a socket owned by `server` after dialling out, or at `client` after accepting. It
    // stays null when fresh, listening or connecting, which is why tests check it before use.
    QPointer<QTcpSocket> peer; // the test's end of the endpoint's connection
    // Stays 0 unless the situation is "listening" or "accepted". Tests use it to dial the
    // endpoint, or to check that the port no longer answers.
    quint16 listenPort = 0;
    bool acceptFailed = false;
    QString failure;

    // Call it once on a new Rig. The names it knows are the strings compared in enterOrThrow(); an
    // unknown one fails with a message. An EndpointError on the way becomes a false result, with
    // the situation put before the error text in `failure`.
    bool enter(const QString& situation) {
        try {
            return enterOrThrow(situation);
        } catch (const EndpointError& error) {
            failure = situation + u": "_s + QString::fromUtf8(error.what());
            return false;
        }
    }

private:
    bool fail(const QString& why) {
        failure = why;
        return false;
    }

    // The situations build on each other: "accepted" goes on from "listening", while "peer closed"
    // and "closed" go on from "connected". Each returns as soon as its own stage is reached, so
    // the order of the tests below is part of the logic.
    bool enterOrThrow(const QString& situation) {
        if (situation == u"fresh")
            return true;
        if (situation == u"listening" || situation == u"accepted") {
            listenPort = testsupport::freePort();
            ep.setLocalPort(listenPort);
            ep.Listen();
            // Returns before a request handler is installed, so in this situation a client raises
            // connectionRequest() without being accepted, unless the test adds a handler of its
            // own.
            if (situation == u"listening")
                return true;
            acceptOnRequest(ep, acceptFailed);
            client.connectToHost(QHostAddress::LocalHost, listenPort);
            // An accepted connection raises no connected(), so the endpoint's side is recognised
            // by its peer address being filled in. The client's side is awaited as well, as it may
            // learn of the connection in another turn of the event loop.
            if (!QTest::qWaitFor(
                    [&] {
                        return !ep.RemoteHostIP().isEmpty() &&
                               client.state() == QAbstractSocket::ConnectedState;
                    },
                    WaitMs) ||
                acceptFailed)
                return fail(u"no accepted connection"_s);
            peer = &client;
            return true;
        }
        // The remaining situations need something to dial. Port 0 lets the system choose a free
        // one, which serverPort() then tells.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return fail(server.errorString());
        if (situation == u"connecting") {
            ep.setRemoteHost(u"127.0.0.1"_s);
            ep.setRemotePort(server.serverPort());
            ep.Connect(); // no event loop has run yet, so this is still an attempt
            return true;
        }
        peer = dialOut(ep, server);
        if (!peer)
            return fail(u"no outgoing connection"_s);
        if (situation == u"connected")
            return true;
        if (situation == u"peer closed") {
            peer->disconnectFromHost();
            // Waits for closed() and not just for the socket to end, so that tests start from one
            // close already counted. They compare later counts with the value found on entry.
            if (!QTest::qWaitFor([&] { return inbox.closed == 1; }, WaitMs))
                return fail(u"peer's close not reported"_s);
            return true;
        }
        if (situation == u"closed") {
            // `peer` stays set here and may still be connected for a moment, since the endpoint's
            // close reaches it only when the event loop runs again.
            ep.Close();
            return true;
        }
        return fail(u"unknown situation "_s + situation);
    }
};

// `count` lines of about 1 MiB, each marked with its number, so that a lost,
// doubled or reordered line shows.
QByteArrayList megabyteLines(int count) {
    // A line is its prefix plus 1 MiB of numbered text, so eight of them are a little over 8 MiB.
    // The prefix differs from line to line, so two lines cannot change places without the
    // comparison failing.
    QByteArrayList lines;
    for (int n = 0; n < count; ++n)
        lines += "line " + QByteArray::number(n) + ": " + numberedText(1024 * 1024);
    return lines;
}

// Sends each line as a user sends a long line; returns what must go on the wire.
QByteArray sendLines(TcpEndpoint& ep, const QByteArrayList& lines) {
    // No event loop runs between the calls, so what the kernel does not take stays queued in the
    // endpoint. The lines are joined with nothing between them because SendData() adds no framing.
    for (const QByteArray& line : lines)
        ep.SendData(QString::fromUtf8(line));
    return lines.join();
}

// A peer that reads nothing until told to, with a 4 KiB receive buffer,
// connected to `ep`: the endpoint dials out to it, or accepts it.
std::unique_ptr<testsupport::PausedPeer> connectedPausedPeer(TcpEndpoint& ep, const Inbox& inbox,
                                                             bool dialOut, bool& acceptFailed) {
    // Kept small so that the kernel soon stops taking data for a peer that does not read. The rest
    // then has to wait in the endpoint, which is the state these tests are about.
    constexpr int ReceiveBuffer = 4 * 1024;
    std::unique_ptr<testsupport::PausedPeer> peer;
    if (dialOut) {
        peer = testsupport::PausedPeer::listen(ReceiveBuffer);
        if (!peer)
            return nullptr;
        ep.setRemoteHost(u"127.0.0.1"_s);
        ep.setRemotePort(peer->port());
        ep.Connect();
        // Counts from the start of the inbox, so it needs one that has not yet seen a connection.
        if (!QTest::qWaitFor([&] { return inbox.connected == 1; }, WaitMs))
            return nullptr;
    } else {
        const quint16 port = testsupport::freePort();
        ep.setLocalPort(port);
        ep.Listen();
        // The handler is in place before the peer dials. A request raised without one would be
        // closed by the endpoint as unaccepted.
        acceptOnRequest(ep, acceptFailed);
        peer = testsupport::PausedPeer::connect(port, ReceiveBuffer);
        if (!peer || !QTest::qWaitFor([&] { return !ep.RemoteHostIP().isEmpty(); }, WaitMs))
            return nullptr;
    }
    // The peer confirms its own end too, so a test starts with both sides up. std::move is needed
    // because a conditional expression is not a plain local variable and would otherwise try to
    // copy the unique_ptr.
    return peer->waitForConnection() ? std::move(peer) : nullptr;
}

// Runs `body` on a thread of its own and waits for it when going out of scope.
class Worker {
public:
    // The body may use references to the test's locals as long as these are declared before the
    // Worker: the destructor waits for the thread, and locals declared earlier are destroyed
    // later. This holds on an early return from a failed check too.
    template <typename F>
    explicit Worker(F body)
        : m_thread(QThread::create(std::move(body))) {
        m_thread->start();
    }
    ~Worker() { m_thread->wait(); } // the body bounds its own waits
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    // Deleted only after the wait in the destructor. Destroying a QThread that still runs ends the
    // program.
    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestTcpEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Host and port properties.
    void remoteHostRejected_data();
    void remoteHostRejected();
    void remoteHostAccepted_data();
    void remoteHostAccepted();
    void hostShownIsHostLookedUp_data();
    void hostShownIsHostLookedUp();
    void portRange_data();
    void portRange();
    void localPortHeldElsewhere_data();
    void localPortHeldElsewhere();
    void localPortWhileInUse_data();
    void localPortWhileInUse();
    void localPortRead_data();
    void localPortRead();
    void localIp();

    // Connecting out.
    void connectNeedsHostAndPort_data();
    void connectNeedsHostAndPort();
    void connectTriesLocalhostAddresses_data();
    void connectTriesLocalhostAddresses();
    void refusedAttemptIsSilent_data();
    void refusedAttemptIsSilent();
    void connectEndsWhatWasHeld_data();
    void connectEndsWhatWasHeld();
    void failedAttemptSaysWhy_data();
    void failedAttemptSaysWhy();
    void hostNotFoundIsRecorded();
    void stateChangesAreAnnounced();

    // Sending and receiving.
    void sendPutsExactUtf8OnWire_data();
    void sendPutsExactUtf8OnWire();
    void sendFailsWithoutLiveConnection_data();
    void sendFailsWithoutLiveConnection();
    void peerNotReadingIsItsOwnFailure();
    void sendLimitEdge_data();
    void sendLimitEdge();
    void receivedTextIsDecodedWhole_data();
    void receivedTextIsDecodedWhole();
    void getDataTakesAllNotYetTaken();
    void takenTextStaysAsTaken();

    // Closing.
    void peerCloseComesAfterAllData_data();
    void peerCloseComesAfterAllData();
    void slowStreamArrivesWhole_data();
    void slowStreamArrivesWhole();
    void ownCloseIsSilent_data();
    void ownCloseIsSilent();
    void ownCloseInsideDataArrival();
    void closeDuringANestedLoopComesAfterAllData();
    void queuedBytesOutliveTheClose_data();
    void queuedBytesOutliveTheClose();
    void destroyedEndpointSendsWhatIsQueued();

    // Listening and accepting.
    void requestTakenOverInHandler_data();
    void requestTakenOverInHandler();
    void unacceptedRequestIsClosed_data();
    void unacceptedRequestIsClosed();
    void dataBeforeAcceptIsKept_data();
    void dataBeforeAcceptIsKept();
    void dataDuringTheRequestHandlersLoopIsOffered_data();
    void dataDuringTheRequestHandlersLoopIsOffered();

    // Load and a real program as the peer.
    void floodKeepsEventLoopServing();
    void socatPeer_data();
    void socatPeer();
};

void TestTcpEndpoint::remoteHostRejected_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    QTest::newRow("one blank") << u" "_s;
    QTest::newRow("blanks") << u"   "_s;
    QTest::newRow("tab") << u"\t"_s;
    QTest::newRow("blank inside a name") << u"local host"_s;
    QTest::newRow("blank before an address") << u" 127.0.0.1"_s;
    QTest::newRow("blank after an address") << u"127.0.0.1 "_s;
    QTest::newRow("line end after an address") << u"127.0.0.1\r\n"_s;
    QTest::newRow("tab before an IPv6 address") << u"\t::1"_s;
    QTest::newRow("control character in a name") << u"local\u0001host"_s;
    QTest::newRow("escape sequence") << u"\u001b[A"_s;
    // One label of 300 characters: too long for a DNS label, which holds at most 63.
    QTest::newRow("300 characters") << QString(300, u'a');
    // Five labels of 59 letters and a dot, 5 x 60 = 300 characters. Each label is within the limit
    // of 63, so this row fails on the length of the whole name alone.
    QTest::newRow("300-character dotted name") << QString(QString(59, u'a') + u"."_s).repeated(5);
    QTest::newRow("unbalanced bracket") << u"[::1"_s;
    QTest::newRow("empty brackets") << u"[]"_s;
    QTest::newRow("URL") << u"http://localhost/"_s;
    QTest::newRow("user at host") << u"me@localhost"_s;
    // Well formed, unlike the other rows: the .invalid domain is reserved and does not resolve, so
    // the refusal comes from the lookup and not from the check of the spelling.
    QTest::newRow("name that does not resolve") << u"no-such-host.invalid"_s;
}

void TestTcpEndpoint::remoteHostRejected() {
    QFETCH(QString, host);
    TcpEndpoint ep;
    // A valid host goes in first, so that the last check can tell a refused host that leaves the
    // old one alone from one that clears or replaces it.
    ep.setRemoteHost(u"127.0.0.1"_s);
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(host));
    QCOMPARE(ep.RemoteHost(), u"127.0.0.1"_s);
}

void TestTcpEndpoint::remoteHostAccepted_data() {
    QTest::addColumn<QString>("host");
    // A list, because "localhost" may lead to either loopback address, depending on the machine.
    // The other rows have one possible answer.
    QTest::addColumn<QStringList>("peerAddresses");
    QTest::newRow("IPv4 address") << u"127.0.0.1"_s << QStringList{u"127.0.0.1"_s};
    QTest::newRow("IPv6 address") << u"::1"_s << QStringList{u"::1"_s};
    QTest::newRow("IPv6 address in brackets") << u"[::1]"_s << QStringList{u"::1"_s};
    QTest::newRow("name") << u"localhost"_s << QStringList{u"127.0.0.1"_s, u"::1"_s};
}

void TestTcpEndpoint::remoteHostAccepted() {
    QFETCH(QString, host);
    QFETCH(QStringList, peerAddresses);
    QTcpServer server;
    // QHostAddress::Any listens on IPv4 and IPv6 together, so the same server serves all the rows.
    QVERIFY(server.listen(QHostAddress::Any, 0));
    TcpEndpoint ep;
    ep.setRemoteHost(host);
    // The host reads back as typed, brackets included: for "[::1]" RemoteHost() stays "[::1]"
    // while RemoteHostIP() is "::1" once connected. The check is repeated after connecting, since
    // dialling must not rewrite it.
    QCOMPARE(ep.RemoteHost(), host);

    QVERIFY(dialOut(ep, server, host));
    QVERIFY2(peerAddresses.contains(ep.RemoteHostIP()), qPrintable(ep.RemoteHostIP()));
    QCOMPARE(ep.RemoteHost(), host);
}

void TestTcpEndpoint::hostShownIsHostLookedUp_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("taken"); // false: refused before any lookup

    // What the lookup would quietly turn into another name than the one shown.
    QTest::newRow("zero-width space before a name") << u"\u200blocalhost"_s << false;
    QTest::newRow("soft hyphen in a name") << u"local\u00adhost"_s << false;
    QTest::newRow("full-width name")
        << u"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54"_s << false;
    QTest::newRow("ideographic full stops in an address") << u"127\u30020\u30020\u30021"_s << false;
    QTest::newRow("full-width digits in an address") << u"\uff11\uff12\uff17.0.0.1"_s << false;
    QTest::newRow("zero-width joiner in a name") << u"local\u200dhost"_s << false;
    QTest::newRow("word joiner in a name") << u"local\u2060host"_s << false;
    QTest::newRow("byte order mark before a name") << u"\ufefflocalhost"_s << false;
    QTest::newRow("left-to-right mark after an address") << u"127.0.0.1\u200e"_s << false;
    QTest::newRow("right-to-left override in a name") << u"local\u202ehost"_s << false;
    QTest::newRow("variation selector in a name") << u"local\ufe0fhost"_s << false;
    QTest::newRow("combining grapheme joiner in a name") << u"local\u034fhost"_s << false;
    QTest::newRow("Hangul filler before a name") << u"\u3164localhost"_s << false;
    QTest::newRow("braille blank before a name") << u"\u2800localhost"_s << false;
    QTest::newRow("ligature in a name") << u"\ufb01le.invalid"_s << false;
    QTest::newRow("roman numeral as a label") << u"\u2177.invalid"_s << false;
    QTest::newRow("private-use character in a name") << u"local\ue000host"_s << false;
    // Put together from parts because a C++ string literal may not name a surrogate code point by
    // itself.
    QTest::newRow("lone surrogate in a name") << u"local"_s + QChar(0xd800) + u"host"_s << false;
    // The scope after the percent sign is a zero-width space, so the address looks as if it had an
    // empty scope.
    QTest::newRow("invisible IPv6 scope") << u"::1%\u200b"_s << false;
    QTest::newRow("non-ASCII IPv6 scope") << u"::1%\u00e9th0"_s << false;

    // Names that the lookup takes as they are shown.
    QTest::newRow("upper-case name") << u"LOCALHOST"_s << true;
    QTest::newRow("umlaut") << u"b\u00fccher.invalid"_s << true;
    QTest::newRow("upper-case umlaut") << u"B\u00dcCHER.invalid"_s << true;
    // The letter u followed by a combining diaeresis. It looks the same as the single character of
    // the row "umlaut", and normalising it changes nothing a reader could see.
    QTest::newRow("decomposed umlaut") << u"bu\u0308cher.invalid"_s << true;
    QTest::newRow("ASCII form of an umlaut") << u"xn--bcher-kva.invalid"_s << true;
    QTest::newRow("sharp s") << u"stra\u00dfe.invalid"_s << true;
    QTest::newRow("Cyrillic") << u"\u043f\u0440\u0438\u043c\u0435\u0440.invalid"_s << true;
    QTest::newRow("Chinese") << u"\u4f8b\u5b50.invalid"_s << true;
    QTest::newRow("trailing dot") << u"localhost."_s << true;
}

// A host is shown in every transcript prefix as typed, so it must be the
// name that is looked up: whatever IDNA would map to another name, and every
// invisible character, is refused before any lookup; IDN names that IDNA
// keeps are looked up (and here found, or not).
void TestTcpEndpoint::hostShownIsHostLookedUp() {
    QFETCH(QString, host);
    QFETCH(bool, taken);
    TcpEndpoint ep;
    QString failure;
    try {
        ep.setRemoteHost(host);
    } catch (const EndpointError& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A taken name may still fail with "host not found", as the .invalid names do: that message
    // shows that the lookup was reached. The other rows need the exact text of the spelling check,
    // so a failed lookup cannot pass for a refusal.
    if (taken)
        QVERIFY2(failure.isEmpty() || failure == u"host not found"_s, qPrintable(failure));
    else
        QCOMPARE(failure, u"not a host name or address"_s);
}

void TestTcpEndpoint::portRange_data() {
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    // Ports run from 1 to 65535 on both sides. The bad values are picked for what 16 bits would
    // make of them: 65536 becomes 0, while -1 and the largest int both become 65535, which looks
    // valid. The range therefore has to be checked on the full int.
    for (const bool local : {false, true}) {
        const char* side = local ? "local" : "remote";
        QTest::addRow("%s 0", side) << local << 0 << false;
        QTest::addRow("%s -1", side) << local << -1 << false;
        QTest::addRow("%s 65536", side) << local << 65536 << false;
        QTest::addRow("%s largest integer", side)
            << local << std::numeric_limits<int>::max() << false;
    }
    QTest::newRow("remote 1") << false << 1 << true;
    QTest::newRow("remote 65535") << false << 65535 << true;
    // setLocalPort() also refuses a port held by someone else, so the valid local row takes a port
    // found free just now instead of a fixed one. The cast matches the int column, as QFETCH needs
    // the exact type.
    QTest::newRow("local free port") << true << int(testsupport::freePort()) << true;
}

void TestTcpEndpoint::portRange() {
    QFETCH(bool, local);
    QFETCH(int, port);
    QFETCH(bool, valid);
    TcpEndpoint ep;
    if (local) {
        if (valid) {
            ep.setLocalPort(port);
            QCOMPARE(ep.LocalPort(), port);
        } else {
            QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setLocalPort(port));
            // A new endpoint has no local port to report and LocalPort() throws, so this also
            // shows that the refused value was not stored.
            QVERIFY_THROWS_EXCEPTION(EndpointError, ep.LocalPort());
        }
    } else {
        // A known value to fall back on: after a refused port the endpoint must still report 80.
        // Nothing is dialled in this test.
        ep.setRemotePort(80);
        if (valid) {
            ep.setRemotePort(port);
            QCOMPARE(ep.RemotePort(), port);
        } else {
            QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemotePort(port));
            QCOMPARE(ep.RemotePort(), 80);
        }
    }
}

void TestTcpEndpoint::localPortHeldElsewhere_data() {
    QTest::addColumn<QString>("holder");
    QTest::newRow("held on 127.0.0.1") << u"127.0.0.1"_s;
    QTest::newRow("held on ::1") << u"::1"_s;
    // The empty holder stands for all addresses; the test turns it into QHostAddress::Any, since
    // an address built from an empty string would be null.
    QTest::newRow("held on all addresses") << QString();
}

void TestTcpEndpoint::localPortHeldElsewhere() {
    QFETCH(QString, holder);
    QTcpServer other;
    QVERIFY(
        other.listen(holder.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(holder), 0));
    TcpEndpoint ep;
    // The refusal is expected from setLocalPort() itself, before any Listen(), and a port held on
    // a single loopback address is enough for it. The state must still be 0, so no listening may
    // have begun.
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setLocalPort(other.serverPort()));
    QCOMPARE(ep.State(), qint16(0));

    // The refusal leaves the endpoint usable.
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();
    QVERIFY(ep.State() != 0);
    QCOMPARE(ep.LocalPort(), int(port));
}

void TestTcpEndpoint::localPortWhileInUse_data() {
    QTest::addColumn<QString>("situation");
    // The port may change only while the endpoint holds nothing: in the two rows marked true the
    // connection has already ended, from either side.
    QTest::addColumn<bool>("allowed");
    QTest::newRow("listening") << u"listening"_s << false;
    QTest::newRow("connecting") << u"connecting"_s << false;
    QTest::newRow("connected out") << u"connected"_s << false;
    QTest::newRow("accepted") << u"accepted"_s << false;
    QTest::newRow("closed by the peer") << u"peer closed"_s << true;
    QTest::newRow("closed by us") << u"closed"_s << true;
}

void TestTcpEndpoint::localPortWhileInUse() {
    QFETCH(QString, situation);
    QFETCH(bool, allowed);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    // Taken before the attempt, because its value differs from row to row; the refusal must leave
    // it as it was.
    const qint16 stateBefore = rig.ep.State();
    const quint16 port = testsupport::freePort();
    if (allowed) {
        // Listening on the new port goes one step further than setting it: whatever the ended
        // connection left behind must not stand in the way.
        rig.ep.setLocalPort(port);
        rig.ep.Listen();
        QCOMPARE(rig.ep.LocalPort(), int(port));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(EndpointError, rig.ep.setLocalPort(port));
    QCOMPARE(rig.ep.State(), stateBefore);
    // Null for "listening" and "connecting", where no test-side socket exists. The 10 below is the
    // length of "still here".
    if (rig.peer) {
        // The connection goes on undisturbed.
        rig.ep.SendData(u"still here"_s);
        QCOMPARE(readAtLeast(*rig.peer, 10), "still here"_ba);
    }
    if (situation == u"listening") {
        // The port that was refused must not have ended the listening either: a client dialling
        // the original port still raises a request.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, rig.listenPort);
        QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.requests, 1, WaitMs);
    }
}

void TestTcpEndpoint::localPortRead_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("peerCloses");
    QTest::newRow("connected out, closed by us") << u"connected"_s << false;
    QTest::newRow("connected out, closed by the peer") << u"connected"_s << true;
    QTest::newRow("accepted, closed by us") << u"accepted"_s << false;
    QTest::newRow("accepted, closed by the peer") << u"accepted"_s << true;
}

void TestTcpEndpoint::localPortRead() {
    QFETCH(QString, situation);
    QFETCH(bool, peerCloses);
    Rig rig;
    // Before connecting or setting a port there is nothing to report. Later checks compare with
    // the port seen from the other end.
    QVERIFY_THROWS_EXCEPTION(EndpointError, rig.ep.LocalPort());
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    // The peer's view is the reference. For a connection dialled out the system picked this port,
    // so it cannot be known beforehand; for an accepted one it is the port that was listened on.
    const int port = rig.peer->peerPort();
    QCOMPARE(rig.ep.LocalPort(), port);

    if (peerCloses) {
        rig.peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
    } else {
        rig.ep.Close();
    }
    // The port of the last connection stays readable after the close, whichever side closed.
    QCOMPARE(rig.ep.LocalPort(), port);
}

void TestTcpEndpoint::localIp() {
    TcpEndpoint ep;
    // Parsing the text and printing it again must give the same text, which shows that LocalIP()
    // returns a plain numeric address in its usual spelling.
    const QHostAddress address(ep.LocalIP());
    QVERIFY2(!address.isNull(), qPrintable(ep.LocalIP()));
    QCOMPARE(address.toString(), ep.LocalIP());

    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    const bool hasOwnIPv4 = std::any_of(all.cbegin(), all.cend(), [](const QHostAddress& a) {
        return !a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (hasOwnIPv4) {
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!address.isLoopback());
        QVERIFY(all.contains(address));
    } else if (address.isLoopback()) {
        QCOMPARE(ep.LocalIP(), u"127.0.0.1"_s);
    }
}

void TestTcpEndpoint::connectNeedsHostAndPort_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("setPort");
    QTest::addColumn<bool>("starts");
    QTest::newRow("neither") << QString() << false << false;
    QTest::newRow("host only") << u"127.0.0.1"_s << false << false;
    QTest::newRow("port only") << QString() << true << false;
    // The name is refused with an exception that the test swallows, so Connect() must still find
    // no host and throw, even though the port is there.
    QTest::newRow("host refused, port set") << u"no-such-host.invalid"_s << true << false;
    QTest::newRow("both") << u"127.0.0.1"_s << true << true;
}

void TestTcpEndpoint::connectNeedsHostAndPort() {
    QFETCH(QString, host);
    QFETCH(bool, setPort);
    QFETCH(bool, starts);
    TcpEndpoint ep;
    if (!host.isEmpty()) {
        try {
            ep.setRemoteHost(host);
        } catch (const EndpointError&) {
        }
    }
    if (setPort)
        ep.setRemotePort(testsupport::freePort());
    if (starts) {
        // The attempt runs in the background: the state is no longer 0 as soon as Connect()
        // returns, though nothing listens on that port and the attempt will fail later.
        ep.Connect();
        QVERIFY(ep.State() != 0);
    } else {
        QVERIFY_THROWS_EXCEPTION(EndpointError, ep.Connect());
        QCOMPARE(ep.State(), qint16(0));
    }
}

void TestTcpEndpoint::connectTriesLocalhostAddresses_data() {
    QTest::addColumn<QString>("listener");
    QTest::newRow("listener on 127.0.0.1 only") << u"127.0.0.1"_s;
    QTest::newRow("listener on ::1 only") << u"::1"_s;
}

void TestTcpEndpoint::connectTriesLocalhostAddresses() {
    QFETCH(QString, listener);
    // Asks the resolver directly, since some machines map localhost to one address family only.
    // There the row for the other family would fail for a reason outside the endpoint.
    const QList<QHostAddress> names = QHostInfo::fromName(u"localhost"_s).addresses();
    if (!names.contains(QHostAddress(listener)))
        QSKIP("localhost does not resolve to this address on this machine");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(listener), 0));
    TcpEndpoint ep;
    Inbox inbox(ep);
    QVERIFY(dialOut(ep, server, u"localhost"_s));
    // When localhost has both addresses, the one without a listener refuses and the endpoint has
    // to go on to the other. The refusal must not surface: one connected() for the whole attempt.
    QCOMPARE(ep.RemoteHostIP(), listener);
    QCOMPARE(inbox.connected, 1);
}

void TestTcpEndpoint::refusedAttemptIsSilent_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << u"127.0.0.1"_s;
    QTest::newRow("::1") << u"::1"_s;
    QTest::newRow("localhost") << u"localhost"_s;
}

void TestTcpEndpoint::refusedAttemptIsSilent() {
    QFETCH(QString, host);
    TcpEndpoint ep;
    Inbox inbox(ep);
    const quint16 port = testsupport::freePort(); // nothing listens there
    ep.setRemoteHost(host);
    ep.setRemotePort(port);
    ep.Connect();
    // A refused attempt raises no signal the inbox counts, so the state is the sign that it is
    // over. The four counters are read only after that.
    QTRY_COMPARE_WITH_TIMEOUT(ep.State(), qint16(0), WaitMs);
    QCOMPARE(inbox.connected, 0);
    QCOMPARE(inbox.closed, 0);
    QCOMPARE(inbox.arrivals, 0);
    QCOMPARE(inbox.requests, 0);

    // Reusable as it stands: once something listens there, the next attempt connects.
    QTcpServer server;
    // Listening on all addresses covers each row's host on the same port, so the second Connect()
    // works with the host and port already stored.
    QVERIFY(server.listen(QHostAddress::Any, port));
    ep.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(inbox.connected, 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write("works");
    QTRY_COMPARE_WITH_TIMEOUT(inbox.text, u"works"_s, WaitMs);
    QCOMPARE(inbox.closed, 0);
}

void TestTcpEndpoint::connectEndsWhatWasHeld_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("connecting") << u"connecting"_s;
    QTest::newRow("connected out") << u"connected"_s;
    QTest::newRow("accepted") << u"accepted"_s;
    QTest::newRow("listening") << u"listening"_s;
    QTest::newRow("closed by the peer") << u"peer closed"_s;
}

void TestTcpEndpoint::connectEndsWhatWasHeld() {
    QFETCH(QString, situation);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    // The counts differ on entry: after "connected" one connected() is recorded, after "peer
    // closed" one closed() as well, after "accepted" neither. The checks below therefore look at
    // the change and not at totals.
    const int closedBefore = rig.inbox.closed;
    const int connectedBefore = rig.inbox.connected;
    // A second guarded pointer to the old peer, so that its end can be awaited separately from the
    // new connection.
    const QPointer<QTcpSocket> old = rig.peer;

    QTcpServer next;
    QVERIFY(next.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* fresh = dialOut(rig.ep, next);
    QVERIFY(fresh);
    // Exactly one more than before. In the row "connecting" the first attempt was still under way,
    // so a second signal here would come from the abandoned one.
    QCOMPARE(rig.inbox.connected, connectedBefore + 1);

    // What the endpoint held has ended, without a closed() for it.
    if (old && situation != u"peer closed")
        QTRY_COMPARE_WITH_TIMEOUT(old->state(), QAbstractSocket::UnconnectedState, WaitMs);
    // The old port must be closed as well: a late client ends unconnected and the endpoint raises
    // no request for it.
    if (rig.listenPort != 0 && situation == u"listening") {
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, rig.listenPort);
        QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, WaitMs);
        QCOMPARE(rig.inbox.requests, 0);
    }
    QCOMPARE(rig.inbox.closed, closedBefore);

    // The new connection carries data both ways.
    rig.inbox.text.clear();
    // Sent without waiting, right after connected(). The 15 below is the length of the text.
    rig.ep.SendData(u"to the new peer"_s);
    QCOMPARE(readAtLeast(*fresh, 15), "to the new peer"_ba);
    fresh->write("from the new peer");
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.text, u"from the new peer"_s, WaitMs);
    QCOMPARE(rig.inbox.closed, closedBefore);
    QCOMPARE(rig.inbox.connected, connectedBefore + 1); // an abandoned attempt stays silent
}

void TestTcpEndpoint::failedAttemptSaysWhy_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("network"); // what the test's own network does with the SYN
    QTest::addColumn<TcpEndpoint::Failure>("reason");
    using F = TcpEndpoint::Failure;
    QTest::newRow("refused, 127.0.0.1") << u"127.0.0.1"_s << QString() << F::Refused;
    QTest::newRow("refused, ::1") << u"::1"_s << QString() << F::Refused;
    QTest::newRow("refused on every address of localhost")
        << u"localhost"_s << QString() << F::Refused;
    QTest::newRow("SYN dropped") << u"127.0.0.1"_s << u"drop"_s << F::TimedOut;
    QTest::newRow("ICMP network unreachable")
        << u"127.0.0.1"_s << u"net-unreachable"_s << F::NetworkUnreachable;
    QTest::newRow("ICMP host unreachable")
        << u"127.0.0.1"_s << u"host-unreachable"_s << F::HostUnreachable;
    QTest::newRow("no route at all") << u"10.255.255.1"_s << u"no route"_s << F::NetworkUnreachable;
}

// An attempt that ends without a connection stays silent to the roles (no
// connected(), closed() or request), and the endpoint says why, for the
// host and port of the attempt. Close() on the closed endpoint keeps the
// record; the next attempt clears it.
void TestTcpEndpoint::failedAttemptSaysWhy() {
    QFETCH(QString, host);
    QFETCH(QString, network);
    QFETCH(TcpEndpoint::Failure, reason);

    // Only the IPv6 row depends on IPv6 loopback. The probe tries to listen there and gives the
    // port back when it goes out of scope.
    if (host == u"::1") {
        if (QTcpServer probe; !probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
    }
    const quint16 port = testsupport::freePort();
    // May be null, which is why it is checked before use. It is set up before the endpoint exists,
    // so the dial already meets the network the row asks for; if that cannot be set up here, the
    // row is skipped and does not fail.
    const std::unique_ptr<OwnNetwork> own = OwnNetwork::forCase(network, port);
    if (own && !own->ready())
        QSKIP(qPrintable(own->reason()));

    TcpEndpoint ep;
    Inbox inbox(ep);
    // A dropped SYN is given up on soon; an ICMP error may come only with the
    // kernel's first retransmission, a second after the SYN.
    ep.setConnectTimeout(network == u"drop" ? 300 : WaitMs);
    ep.setRemoteHost(host);
    ep.setRemotePort(port);
    ep.Connect();
    // Connect() leaves the Closed phase at once, so finding Closed again means that the attempt
    // has ended and its record can be read.
    QTRY_COMPARE_WITH_TIMEOUT(ep.phase(), TcpEndpoint::Phase::Closed, WaitMs);
    QCOMPARE(ep.lastFailure().reason, reason);
    QCOMPARE(ep.lastFailure().host, host);
    QCOMPARE(ep.lastFailure().port, qint32(port));
    // The wording comes from the system and varies, so only its presence is checked.
    QVERIFY(!ep.lastFailure().detail.isEmpty());
    QCOMPARE(inbox.connected, 0);
    QCOMPARE(inbox.closed, 0);
    QCOMPARE(inbox.requests, 0);

    ep.Close(); // nothing to end: the record stays
    QCOMPARE(ep.lastFailure().reason, reason);
    // Back to the normal network before the last dial, which needs a loopback that answers. Under
    // "drop", for example, it could not connect.
    if (own)
        QVERIFY(own->leave());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // A successful attempt starts by clearing the record, so the reason reads None afterwards
    // although nothing asked for a reset.
    QVERIFY(dialOut(ep, server));
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::None);
}

void TestTcpEndpoint::hostNotFoundIsRecorded() {
    TcpEndpoint ep;
    ep.setRemotePort(5000);
    // The lookup takes place in setRemoteHost(), so the failure is recorded without any Connect()
    // and the phase stays Closed.
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(u"no-such-host.invalid"_s));
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::HostNotFound);
    QCOMPARE(ep.lastFailure().host, u"no-such-host.invalid"_s);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Closed);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(dialOut(ep, server));
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::None);
}

// Every change of phase is announced through stateChanged() alone, and the
// peer's port is known once connected, on either side.
void TestTcpEndpoint::stateChangesAreAnnounced() {
    TcpEndpoint ep;
    QList<TcpEndpoint::Phase> seen;
    connect(&ep, &TcpEndpoint::stateChanged, &ep, [&] {
        // The signal may come more than once for one phase, so repeats in a row are dropped. What
        // remains is the order of the phases, which is compared as a whole below.
        if (seen.isEmpty() || seen.last() != ep.phase())
            seen.append(ep.phase());
    });
    using P = TcpEndpoint::Phase;

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = dialOut(ep, server);
    QVERIFY(peer);
    QCOMPARE(ep.peerPort(), server.serverPort());
    peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ep.phase(), P::PeerClosed, WaitMs);
    // After the peer's close the endpoint stays in PeerClosed until Close() is called, so Closed
    // appears as a step of its own.
    ep.Close();
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(seen, (QList<P>{P::Connecting, P::Connected, P::PeerClosed, P::Closed}));

    seen.clear();
    bool acceptFailed = false;
    acceptOnRequest(ep, acceptFailed);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // This blocks without running the endpoint's event loop. It works because the kernel completes
    // the connection for a listening port by itself; the request is raised in the wait that
    // follows.
    QVERIFY(client.waitForConnected(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(ep.phase(), P::Connected, WaitMs);
    QVERIFY(!acceptFailed);
    // For an accepted connection the peer's port is the one the system gave the client, not the
    // port listened on.
    QCOMPARE(ep.peerPort(), client.localPort());
    // Listening, then the handler's Close() and Accept().
    QCOMPARE(seen, (QList<P>{P::Listening, P::Closed, P::Connected}));
}

void TestTcpEndpoint::sendPutsExactUtf8OnWire_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("ASCII") << QStringList{u"hello"_s} << "hello"_ba;
    QTest::newRow("no framing between sends") << QStringList{u"one"_s, u"two"_s} << "onetwo"_ba;
    QTest::newRow("line ends as given") << QStringList{u"a\r\nb\n"_s} << "a\r\nb\n"_ba;
    // The expected bytes are written as two literals because a hex escape takes in all hex digits
    // that follow: the letter e directly after \x9F would become part of the number.
    QTest::newRow("accents and euro") << QStringList{u"grüße €"_s}
                                      << "gr\xC3\xBC\xC3\x9F"
                                         "e \xE2\x82\xAC"_ba;
    // One character made of two UTF-16 units. It must go out as a single four-byte sequence, not
    // as two encoded surrogates.
    QTest::newRow("outside the BMP") << QStringList{u"😀"_s} << "\xF0\x9F\x98\x80"_ba;
    QTest::newRow("empty text sends nothing")
        << QStringList{QString(), u"x"_s, QString()} << "x"_ba;
    // The length 2 is given because a byte array built from a plain C string would end at the NUL
    // and be empty.
    QTest::newRow("NUL character")
        << QStringList{QString(QChar(0)) + u"z"_s} << QByteArray("\0z", 2);
}

void TestTcpEndpoint::sendPutsExactUtf8OnWire() {
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, wire);
    Rig rig;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    for (const QString& text : texts)
        rig.ep.SendData(text);
    // Shows when everything has arrived, including for texts that send nothing. None of the rows
    // contains this character, so it cannot end the wait early.
    rig.ep.SendData(u"|"_s); // end mark
    QByteArray got;
    // The condition is evaluated again and again, and each time adds what has come in since. An
    // evaluation after success does no harm, because readAll() then returns nothing and the end
    // mark is still last.
    QTRY_VERIFY_WITH_TIMEOUT((got += rig.peer->readAll()).endsWith('|'), WaitMs);
    QCOMPARE(got, wire + '|');
}

void TestTcpEndpoint::sendFailsWithoutLiveConnection_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("fresh") << u"fresh"_s;
    QTest::newRow("listening") << u"listening"_s;
    QTest::newRow("connecting") << u"connecting"_s;
    QTest::newRow("closed by the peer") << u"peer closed"_s;
    QTest::newRow("closed by us") << u"closed"_s;
}

void TestTcpEndpoint::sendFailsWithoutLiveConnection() {
    QFETCH(QString, situation);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    QVERIFY_THROWS_EXCEPTION(EndpointError, rig.ep.SendData(u"text"_s));
    // An empty text would put nothing on the wire, but it is refused all the same: the missing
    // connection counts before the content.
    QVERIFY_THROWS_EXCEPTION(EndpointError, rig.ep.SendData(QString()));
    // Not connected is not the same failure as a peer that does not read.
    try {
        // Tried once more because the macro above also accepts types derived from EndpointError
        // and so cannot tell the two failures apart.
        rig.ep.SendData(u"text"_s);
    } catch (const PeerNotReading&) {
        QFAIL("reported as a peer that does not read");
    } catch (const EndpointError&) {
    }
}

void TestTcpEndpoint::sendLimitEdge_data() {
    QTest::addColumn<qint64>("waiting"); // bytes held for the peer before the send
    QTest::addColumn<bool>("taken");
    constexpr qint64 SixteenMiB = 16 * 1024 * 1024;
    QTest::newRow("one byte below 16 MiB waiting: taken") << SixteenMiB - 1 << true;
    QTest::newRow("exactly 16 MiB waiting: refused") << SixteenMiB << false;
}

// A send is refused once 16 MiB wait for the peer, not a byte later. The peer
// reads nothing, so once the kernel's buffers are full every byte sent stays
// with the endpoint and the amount waiting can be set exactly.
void TestTcpEndpoint::sendLimitEdge() {
    QFETCH(qint64, waiting);
    QFETCH(bool, taken);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(testsupport::setReceiveBuffer(server.socketDescriptor(), 16 * 1024));
    TcpEndpoint ep;
    QTcpSocket* peer = dialOut(ep, server);
    QVERIFY(peer);
    peer->setReadBufferSize(1);

    // Top up until the kernel takes no more and exactly `waiting` bytes wait.
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        QTest::qWait(20); // lets the kernel take what it can
        const qint64 now = ep.bytesWaiting();
        if (now == waiting) {
            QTest::qWait(20);
            if (ep.bytesWaiting() == waiting)
                break;
            continue;
        }
        QVERIFY(now < waiting);
        QVERIFY2(elapsed.elapsed() < WaitMs, "the kernel kept taking bytes");
        ep.SendData(QString(waiting - now, u'x'));
    }

    QCOMPARE(ep.bytesWaiting(), waiting);
    bool refused = false;
    try {
        ep.SendData(u"x"_s);
    } catch (const PeerNotReading& error) {
        refused = true;
        QCOMPARE(error.bytesWaiting(), waiting);
    }
    QCOMPARE(!refused, taken);
    QCOMPARE(ep.bytesWaiting(), taken ? waiting + 1 : waiting);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Connected);
    peer->abort(); // so the endpoint need not wait for it to read, going away
}

// A peer that does not read: the endpoint keeps up to MaxUnsentBytes for it,
// then refuses with PeerNotReading, which says how much waits; the connection
// stays, and once the peer reads the waiting bytes drain and sending works.
void TestTcpEndpoint::peerNotReadingIsItsOwnFailure() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Set on the listening socket before anyone dials, so that the accepted socket inherits it. A
    // large default buffer would swallow much of what is meant to pile up in the endpoint.
    QVERIFY(testsupport::setReceiveBuffer(server.socketDescriptor(), 16 * 1024));
    TcpEndpoint ep;
    QTcpSocket* peer = dialOut(ep, server);
    QVERIFY(peer);
    // Zero would mean unlimited, so 1 is the smallest limit. Qt then takes one byte from the
    // kernel and leaves the rest there, which fills the kernel's buffer and stops the sender.
    peer->setReadBufferSize(1);
    QCOMPARE(ep.bytesWaiting(), qint64(0));

    const QString line(1024 * 1024, u'x');
    qint64 refusedWith = -1;
    // Ends at the first refusal and after 64 MiB at the latest. If no refusal comes, refusedWith
    // is still -1 and the check after the loop fails instead of the loop running on.
    for (int n = 0; n < 64 && refusedWith < 0; ++n) {
        try {
            ep.SendData(line);
        } catch (const PeerNotReading& error) {
            refusedWith = error.bytesWaiting();
        }
        QTest::qWait(1); // lets the kernel take what it can
    }
    QVERIFY2(refusedWith >= TcpEndpoint::MaxUnsentBytes, qPrintable(QString::number(refusedWith)));
    // The amount reported is still what waits afterwards, so the refused line was not queued, not
    // even in part.
    QCOMPARE(ep.bytesWaiting(), refusedWith);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Connected);

    // Both limits are lifted, in the kernel and in Qt, so that the many megabytes waiting drain
    // quickly. Their content is thrown away here; the other tests compare it.
    QVERIFY(testsupport::setReceiveBuffer(peer->socketDescriptor(), 4 * 1024 * 1024));
    peer->setReadBufferSize(0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            peer->readAll();
            return ep.bytesWaiting() == 0;
        },
        6 * WaitMs));
    ep.SendData(u"again"_s);
    QByteArray tail;
    // Nothing waiting in the endpoint means that the kernel has it all, not that the peer has read
    // it. Rest of the old lines may come first, so only the last 5 bytes, the length of "again",
    // are kept and compared.
    QVERIFY(QTest::qWaitFor(
        [&] {
            tail = QByteArray(tail + peer->readAll()).right(5);
            return tail == "again"_ba;
        },
        WaitMs));
}

void TestTcpEndpoint::receivedTextIsDecodedWhole_data() {
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<bool>("peerCloses");
    // Empty means that the first write holds no complete character and must raise no arrival at
    // all.
    QTest::addColumn<QString>("afterFirst"); // text offered once the first write is in
    QTest::addColumn<QString>("expected");

    // The euro sign is the three bytes E2 82 AC, cut after the first byte here and after the
    // second in the next row. Decoding each write alone would give replacement characters.
    QTest::newRow("euro split 1+2")
        << QByteArrayList{"\xE2", "\x82\xAC"} << false << QString() << u"€"_s;
    QTest::newRow("euro split 2+1")
        << QByteArrayList{"\xE2\x82", "\xAC"} << false << QString() << u"€"_s;
    QTest::newRow("emoji split 3+1 between ASCII")
        << QByteArrayList{"a\xF0\x9F\x98", "\x80z"} << false << u"a"_s << u"a😀z"_s;
    QTest::newRow("emoji over three writes")
        << QByteArrayList{"\xF0", "\x9F", "\x98\x80"} << false << QString() << u"😀"_s;
    // The literal is split after \xFF because the letter b is a hex digit and would be read into
    // the escape.
    QTest::newRow("invalid byte") << QByteArrayList{"a\xFF"
                                                    "b"}
                                  << false << u"a\uFFFDb"_s << u"a\uFFFDb"_s;
    QTest::newRow("lone continuation byte")
        << QByteArrayList{"\x80z"} << false << u"\uFFFDz"_s << u"\uFFFDz"_s;
    QTest::newRow("lead byte without its continuation")
        << QByteArrayList{"\xC3(x"} << false << u"\uFFFD(x"_s << u"\uFFFD(x"_s;
    // After the first write the byte E2 may still be the start of a character, so only "a" is
    // offered. The x that follows proves that it is not, and one replacement character takes its
    // place before "xyz".
    QTest::newRow("lead byte, then ASCII in the next write")
        << QByteArrayList{"a\xE2", "xyz"} << false << u"a"_s << u"a\uFFFDxyz"_s;
    QTest::newRow("byte order mark is data")
        << QByteArrayList{"\xEF\xBB\xBFhi"} << false << u"\uFEFFhi"_s << u"\uFEFFhi"_s;
    QTest::newRow("byte order mark split")
        << QByteArrayList{"\xEF\xBB", "\xBFhi"} << false << QString() << u"\uFEFFhi"_s;
    // The length is stated on both sides, since the usual conversions would stop at the NUL.
    QTest::newRow("NUL byte") << QByteArrayList{QByteArray("a\0b", 3)} << false
                              << QString::fromUtf16(u"a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("three-byte character cut off by the close")
        << QByteArrayList{"ok\xE2\x82"} << true << u"ok"_s << u"ok\uFFFD"_s;
    // Three bytes of an unfinished character give one replacement character, not three, and it
    // comes only when the close shows that no more bytes follow.
    QTest::newRow("four-byte character cut off by the close")
        << QByteArrayList{"\xF0\x9F\x98"} << true << QString() << u"\uFFFD"_s;
}

void TestTcpEndpoint::receivedTextIsDecodedWhole() {
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, peerCloses);
    QFETCH(QString, afterFirst);
    QFETCH(QString, expected);
    Rig rig;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    // Turns off the delay that gathers small writes, so that the pieces of a split character
    // travel separately.
    rig.peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    for (qsizetype i = 0; i < writes.size(); ++i) {
        rig.peer->write(writes.at(i));
        QVERIFY(rig.peer->waitForBytesWritten(WaitMs));
        if (i == 0 && afterFirst.isEmpty()) {
            // Only the start of a character: nothing may be offered yet.
            QTest::qWait(100);
            // Looks at the number of signals and not at the text: an arrival with an empty chunk
            // would leave the text unchanged and still be wrong.
            QCOMPARE(rig.inbox.arrivals, 0);
        } else if (i == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.text, afterFirst, WaitMs);
        } else {
            QTest::qWait(50); // give every write its own segment
        }
    }
    if (peerCloses) {
        rig.peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
        // The replacement for a character cut off by the close has to be delivered before
        // closed(), not after it.
        QCOMPARE(rig.inbox.textAtClose, expected);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.text, expected, WaitMs);
    QCOMPARE(rig.inbox.emptyArrivals, 0);
    QCOMPARE(rig.inbox.arrivalsAfterClose, 0);
}

void TestTcpEndpoint::getDataTakesAllNotYetTaken() {
    Rig rig;
    rig.inbox.take = false;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    rig.peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    rig.peer->write("first ");
    // The second write waits for the first arrival. Sent together, the two could come in as one
    // read, and the second count would not be reached.
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.arrivals, 1, WaitMs);
    rig.peer->write("second");
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.arrivals, 2, WaitMs);

    // Filled beforehand to show that GetData() replaces the caller's text and does not append to
    // it.
    QString text = u"overwritten"_s;
    rig.ep.GetData(text);
    QCOMPARE(text, u"first second"_s);
    // A second call with nothing new is allowed and gives an empty text instead of an exception.
    rig.ep.GetData(text);
    QCOMPARE(text, QString());
}

void TestTcpEndpoint::takenTextStaysAsTaken() {
    // Once a handler lets go of what it took, the endpoint decodes into that
    // storage again; what a handler keeps must stay as it was taken.
    Rig rig;
    // The inbox's handler runs first and would otherwise take each chunk before the handler below
    // could see it.
    rig.inbox.take = false;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    struct Taken {
        // Where the chunk starts in the whole stream, so that it can be compared with that piece
        // of the expected text at the end.
        qsizetype at;
        QString text;
    };
    QList<Taken> kept; // every other chunk, held as it was handed out
    QString copied;    // every chunk, copied character by character
    int arrivals = 0;
    QObject::connect(&rig.ep, &TcpEndpoint::dataArrival, &rig.ep, [&] {
        QString chunk;
        rig.ep.GetData(chunk);
        // Chunks 0, 2, 4 and so on are held, sharing storage with what GetData() handed out; the
        // others are let go when the handler returns. The endpoint thus meets both cases in turn.
        if (arrivals++ % 2 == 0)
            kept.append({copied.size(), chunk});
        // Appending a view copies the characters. Appending the string itself to an empty one
        // could share its storage, and `copied` would then hold on to the first chunk.
        copied.append(QStringView(chunk));
    });

    const QByteArray payload = numberedText(4 * 1024 * 1024);
    const QString expected = QString::fromUtf8(payload);
    rig.peer->write(payload);
    QTRY_VERIFY_WITH_TIMEOUT(copied.size() >= expected.size(), WaitMs);
    QCOMPARE(firstDifference(copied, expected), -1);
    // Four kept chunks are numbers 0, 2, 4 and 6, so at least seven arrivals took place. With one
    // or two, storage would hardly have been used again and the test would show nothing.
    QVERIFY(kept.size() >= 4); // the flood came in many reads
    for (const Taken& taken : std::as_const(kept))
        QCOMPARE(taken.text, expected.mid(taken.at, taken.text.size()));
}

void TestTcpEndpoint::peerCloseComesAfterAllData_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("reset");
    QTest::newRow("FIN after 200 KB, connected out") << u"connected"_s << 200 * 1024 << false;
    QTest::newRow("FIN after 200 KB, accepted") << u"accepted"_s << 200 * 1024 << false;
    QTest::newRow("FIN alone") << u"connected"_s << 0 << false;
    QTest::newRow("reset after 1 KB") << u"connected"_s << 1024 << true;
    QTest::newRow("reset after 1 KB, accepted") << u"accepted"_s << 1024 << true;
    QTest::newRow("reset alone") << u"connected"_s << 0 << true;
}

void TestTcpEndpoint::peerCloseComesAfterAllData() {
    QFETCH(QString, situation);
    QFETCH(int, bytes);
    QFETCH(bool, reset);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    const QByteArray payload = bytes > 0 ? numberedText(bytes) : QByteArray();
    const QString expected = QString::fromUtf8(payload);

    rig.peer->write(payload);
    if (reset) {
        // In the row "reset alone" nothing is pending, and waitForBytesWritten() would return
        // false for that. Hence the look at bytesToWrite() first.
        QVERIFY(rig.peer->bytesToWrite() == 0 || rig.peer->waitForBytesWritten(WaitMs));
        QVERIFY(testsupport::resetOnClose(*rig.peer));
        rig.peer->abort();
    } else {
        rig.peer->disconnectFromHost(); // FIN once everything is written
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
    if (reset) {
        // A reset may overtake data still in flight; what did arrive is intact.
        QVERIFY(expected.startsWith(rig.inbox.textAtClose));
    } else {
        QCOMPARE(rig.inbox.textAtClose.size(), expected.size());
        QCOMPARE(firstDifference(rig.inbox.textAtClose, expected), -1);
    }
    QCOMPARE(rig.inbox.arrivalsAfterClose, 0);
    QCOMPARE(rig.inbox.emptyArrivals, 0);
    QVERIFY_THROWS_EXCEPTION(EndpointError, rig.ep.SendData(u"too late"_s));
    // Leaves time for a second closed(), which must not come for the same connection, nor as a
    // result of the refused SendData().
    QTest::qWait(50);
    QCOMPARE(rig.inbox.closed, 1);
}

// A peer that sends a byte at a time is read in batches (its reads are paced,
// the socket holding one byte meanwhile): every byte still arrives, in
// order, a flood that follows is not held back, and the peer's FIN, sent
// while a pace runs, still comes after all of it.
void TestTcpEndpoint::slowStreamArrivesWhole_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("floodBytes");
    QTest::newRow("a byte a millisecond, then FIN") << u"connected"_s << 0;
    QTest::newRow("a byte a millisecond, accepted") << u"accepted"_s << 0;
    QTest::newRow("a byte a millisecond, then 200 KB, then FIN") << u"connected"_s << 200 * 1024;
}

void TestTcpEndpoint::slowStreamArrivesWhole() {
    QFETCH(QString, situation);
    QFETCH(int, floodBytes);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    // 300 bytes at one a millisecond last about a third of a second, long enough for many paced
    // reads in a row.
    const QByteArray trickle = numberedText(300);
    const QByteArray flood = floodBytes > 0 ? numberedText(floodBytes) : QByteArray();
    const QString expected = QString::fromUtf8(trickle + flood);

    qsizetype sent = 0;
    QTimer drip;
    // The default timer type may shift its ticks to save wake-ups, which would blur the steady
    // stream of single bytes.
    drip.setTimerType(Qt::PreciseTimer);
    drip.setInterval(1);
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (sent < trickle.size()) {
            // One byte at a time, flushed at once, so that Qt does not gather several of them into
            // one write.
            rig.peer->write(trickle.mid(sent++, 1));
            rig.peer->flush();
            return;
        }
        // Stopped first, so that flood and FIN go out once. Without a flood the write is empty and
        // the FIN directly follows the last single byte, while the endpoint may still be holding
        // back a read.
        drip.stop();
        rig.peer->write(flood);
        rig.peer->disconnectFromHost(); // FIN once everything is written
    });
    // An event loop of its own: QTRY's waits sleep 10 ms between turns.
    QEventLoop loop;
    // The inbox was connected to closed() earlier, so its snapshot is already taken when this ends
    // the loop. The timer below ends it too if closed() does not come, and the check after it then
    // fails.
    QObject::connect(&rig.ep, &TcpEndpoint::closed, &loop, &QEventLoop::quit);
    QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
    drip.start();
    loop.exec();
    QCOMPARE(rig.inbox.closed, 1);
    QCOMPARE(rig.inbox.textAtClose.size(), expected.size());
    QCOMPARE(firstDifference(rig.inbox.textAtClose, expected), -1);
    QCOMPARE(rig.inbox.arrivalsAfterClose, 0);
    QCOMPARE(rig.inbox.emptyArrivals, 0);
}

void TestTcpEndpoint::ownCloseIsSilent_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("fresh") << u"fresh"_s;
    QTest::newRow("listening") << u"listening"_s;
    QTest::newRow("connecting") << u"connecting"_s;
    QTest::newRow("connected out") << u"connected"_s;
    QTest::newRow("accepted") << u"accepted"_s;
    QTest::newRow("closed by the peer") << u"peer closed"_s;
}

void TestTcpEndpoint::ownCloseIsSilent() {
    QFETCH(QString, situation);
    Rig rig;
    QVERIFY2(rig.enter(situation), qPrintable(rig.failure));
    const int closedBefore = rig.inbox.closed;
    const int connectedBefore = rig.inbox.connected;
    const int requestsBefore = rig.inbox.requests;

    rig.ep.Close();
    // The second call meets an endpoint that is already closed; it must neither throw nor signal.
    rig.ep.Close();
    QCOMPARE(rig.ep.State(), qint16(0));

    if (rig.peer && situation != u"peer closed")
        QTRY_COMPARE_WITH_TIMEOUT(rig.peer->state(), QAbstractSocket::UnconnectedState, WaitMs);
    if (situation == u"listening") {
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, rig.listenPort);
        QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, WaitMs);
    }
    if (situation == u"connecting") {
        // The attempt reaches the listener, but the endpoint no longer takes it.
        QTRY_VERIFY_WITH_TIMEOUT(rig.server.hasPendingConnections(), WaitMs);
        // The kernel finished the connection for the listener although the endpoint had given up.
        // The server therefore gets a socket, and that socket has to end by itself.
        QTcpSocket* abandoned = rig.server.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(abandoned->state(), QAbstractSocket::UnconnectedState, WaitMs);
    }
    QTest::qWait(50); // room for a stray notification
    QCOMPARE(rig.inbox.closed, closedBefore);
    QCOMPARE(rig.inbox.connected, connectedBefore);
    QCOMPARE(rig.inbox.requests, requestsBefore);
    QCOMPARE(rig.ep.State(), qint16(0));
}

void TestTcpEndpoint::ownCloseInsideDataArrival() {
    Rig rig;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    // Runs after the inbox's own handler, so the first chunk has already been taken when the
    // endpoint is closed from inside its own signal.
    QObject::connect(&rig.ep, &TcpEndpoint::dataArrival, &rig.ep, [&rig] { rig.ep.Close(); });
    // Much more than one small read, so that an endpoint which went on reading after Close() would
    // raise further arrivals and, because of the FIN, a closed().
    rig.peer->write(numberedText(200 * 1024));
    rig.peer->disconnectFromHost(); // the FIN is already on its way when we close
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.arrivals, 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.peer->state(), QAbstractSocket::UnconnectedState, WaitMs);
    QTest::qWait(50);
    QCOMPARE(rig.inbox.arrivals, 1);
    QCOMPARE(rig.inbox.closed, 0);
    QCOMPARE(rig.ep.State(), qint16(0));
}

// A dataArrival() slot that runs an event loop of its own (a modal dialog
// would) holds back the socket's next readyRead(); what the socket reads in
// the meantime, up to the peer's FIN, must still come before closed().
void TestTcpEndpoint::closeDuringANestedLoopComesAfterAllData() {
    Rig rig;
    QVERIFY2(rig.enter(u"connected"_s), qPrintable(rig.failure));
    const QByteArray rest = numberedText(64 * 1024);
    bool nested = false;
    bool closedWhileNested = false;
    QObject::connect(&rig.ep, &TcpEndpoint::dataArrival, &rig.ep, [&] {
        // std::exchange sets the flag and returns its old value: the first arrival goes on, and
        // those raised inside the wait below return here. Their text is not lost, as the inbox has
        // already taken it.
        if (std::exchange(nested, true))
            return;
        rig.peer->write(rest);
        rig.peer->disconnectFromHost();
        // Waits inside the slot, so closed() has to arrive while the first dataArrival() is still
        // on the stack. The result is kept and checked outside, because a failed check in here
        // would only leave the lambda.
        closedWhileNested = QTest::qWaitFor([&] { return rig.inbox.closed > 0; }, WaitMs);
    });
    rig.peer->write("first");
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
    QVERIFY(closedWhileNested);
    const QString expected = u"first"_s + QString::fromUtf8(rest);
    QCOMPARE(rig.inbox.textAtClose.size(), expected.size());
    QCOMPARE(firstDifference(rig.inbox.textAtClose, expected), -1);
    QCOMPARE(rig.inbox.arrivalsAfterClose, 0);
}

void TestTcpEndpoint::queuedBytesOutliveTheClose_data() {
    QTest::addColumn<bool>("dialOut");
    QTest::addColumn<bool>("peerHalfCloses");
    QTest::addColumn<bool>("closeAfterwards");
    // Three rows for each direction: the peer half-closes, both sides close one after the other,
    // or only we close.
    for (const auto& [dialOut, situation] :
         {std::pair{true, "connected out"}, std::pair{false, "accepted"}}) {
        QTest::addRow("%s: peer half-closes", situation) << dialOut << true << false;
        QTest::addRow("%s: peer half-closes, then Close()", situation) << dialOut << true << true;
        QTest::addRow("%s: Close()", situation) << dialOut << false << true;
    }
}

// A peer with a 4 KiB receive buffer stops reading while eight lines of 1 MiB
// are sent, about half of which wait in the endpoint. It then says "bye" and
// half-closes, or we close, and it reads until our FIN: every byte arrives,
// in order, and only then the FIN.
void TestTcpEndpoint::queuedBytesOutliveTheClose() {
    QFETCH(bool, dialOut);
    QFETCH(bool, peerHalfCloses);
    QFETCH(bool, closeAfterwards);
    TcpEndpoint ep;
    Inbox inbox(ep);
    bool acceptFailed = false;
    const auto peer = connectedPausedPeer(ep, inbox, dialOut, acceptFailed);
    QVERIFY(peer);

    const QByteArray wire = sendLines(ep, megabyteLines(8));
    qInfo("%lld of %lld bytes wait in the endpoint", static_cast<long long>(ep.bytesWaiting()),
          static_cast<long long>(wire.size()));

    if (peerHalfCloses) {
        // A half-close ends one direction only. The endpoint reports closed() and refuses new
        // text, yet what it queued earlier is still owed to a peer that can go on reading.
        QVERIFY(peer->send("bye"));
        QVERIFY(peer->shutdownWrite());
        QTRY_COMPARE_WITH_TIMEOUT(inbox.closed, 1, WaitMs);
        QCOMPARE(inbox.textAtClose, u"bye"_s);
        QVERIFY_THROWS_EXCEPTION(EndpointError, ep.SendData(u"too late"_s));
    }
    if (closeAfterwards)
        ep.Close();

    // Reading starts only now, after every close in the row, so the queue has to be sent by an
    // endpoint that already counts as closed.
    peer->resume();
    QVERIFY(peer->waitForEnd());
    QVERIFY(peer->sawFin());
    QCOMPARE(peer->received().size(), wire.size());
    QVERIFY(peer->received() == wire);
    // The one closed() belongs to the peer's half-close. Our own Close() adds none, whether it
    // comes alone or afterwards.
    QCOMPARE(inbox.closed, peerHalfCloses ? 1 : 0);
    QVERIFY(!acceptFailed);
}

// The endpoint goes away (the program ends) while most of what was sent still
// waits in it for a peer that does not read yet: the destructor hands it all
// to the kernel, then closes. The peer reads on a thread of its own, because
// the destructor blocks this one.
void TestTcpEndpoint::destroyedEndpointSendsWhatIsQueued() {
    // Held by pointer so that the test can choose the moment of destruction. The inbox outlives
    // the endpoint, but its connections end with it.
    auto ep = std::make_unique<TcpEndpoint>();
    Inbox inbox(*ep);
    bool acceptFailed = false;
    const auto peer = connectedPausedPeer(*ep, inbox, true, acceptFailed);
    QVERIFY(peer);
    const QByteArray wire = sendLines(*ep, megabyteLines(8));
    qInfo("%lld of %lld bytes wait in the endpoint", static_cast<long long>(ep->bytesWaiting()),
          static_cast<long long>(wire.size()));

    // Must come before the reset: the destructor waits for the kernel to take the queue, which a
    // peer that is still paused would prevent.
    peer->resume();
    ep.reset();
    QVERIFY(peer->waitForEnd());
    QVERIFY(peer->sawFin());
    QCOMPARE(peer->received().size(), wire.size());
    QVERIFY(peer->received() == wire);
}

void TestTcpEndpoint::requestTakenOverInHandler_data() {
    QTest::addColumn<QString>("clientAddress");
    QTest::addColumn<QString>("expectedIp");
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("IPv4 client") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
    QTest::newRow("IPv6 client") << u"::1"_s << u"::1"_s << true;
    QTest::newRow("IPv4 client, accepted without Close()")
        << u"127.0.0.1"_s << u"127.0.0.1"_s << false;
}

void TestTcpEndpoint::requestTakenOverInHandler() {
    QFETCH(QString, clientAddress);
    QFETCH(QString, expectedIp);
    QFETCH(bool, closeFirst);
    TcpEndpoint ep;
    Inbox inbox(ep);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();

    // Starts at -1, a value that can be told apart from 0, so the later check shows that the
    // handler saw an endpoint still holding its listening state.
    qint16 stateInHandler = -1;
    QString ipInHandler;
    bool acceptFailed = false;
    QObject::connect(&ep, &TcpEndpoint::connectionRequest, &ep, [&](qint32 id) {
        stateInHandler = ep.State();
        // Both ways must work: with Close() first, as in the server role, and with Accept() alone,
        // which then has to end the listening by itself.
        if (closeFirst)
            ep.Close();
        try {
            ep.Accept(id);
            // Sent inside the handler, so the connection must be usable as soon as Accept()
            // returns. The peer's address is read here for the same reason.
            ep.SendData(u"welcome"_s);
        } catch (const EndpointError&) {
            acceptFailed = true;
        }
        ipInHandler = ep.RemoteHostIP();
    });

    QTcpSocket client;
    client.connectToHost(QHostAddress(clientAddress), port);
    QTRY_COMPARE_WITH_TIMEOUT(inbox.requests, 1, WaitMs);
    QVERIFY(!acceptFailed);
    QVERIFY(stateInHandler != 0);
    QCOMPARE(ipInHandler, expectedIp);
    QCOMPARE(ep.RemoteHostIP(), expectedIp);
    QVERIFY(ep.State() != 0);
    // The accepted connection keeps the port that was listened on as its local port.
    QCOMPARE(ep.LocalPort(), int(port));

    // Data both ways on the connection taken over.
    QCOMPARE(readAtLeast(client, 7), "welcome"_ba);
    client.write("hello");
    QTRY_COMPARE_WITH_TIMEOUT(inbox.text, u"hello"_s, WaitMs);

    // Nothing listens any more: a later client is turned away without a request.
    QTcpSocket late;
    // Holds for the row without Close() as well: taking over one client ends the listening, and
    // the connection in progress is not disturbed by the late one.
    late.connectToHost(QHostAddress(clientAddress), port);
    QTRY_COMPARE_WITH_TIMEOUT(late.state(), QAbstractSocket::UnconnectedState, WaitMs);
    QCOMPARE(inbox.requests, 1);

    client.write(" again");
    QTRY_COMPARE_WITH_TIMEOUT(inbox.text, u"hello again"_s, WaitMs);
    QCOMPARE(inbox.connected, 0); // an accepted connection is no outgoing one
    QCOMPARE(inbox.closed, 0);
}

void TestTcpEndpoint::unacceptedRequestIsClosed_data() {
    QTest::addColumn<bool>("closeInHandler");
    QTest::newRow("handler does nothing") << false;
    QTest::newRow("handler only closes") << true;
}

void TestTcpEndpoint::unacceptedRequestIsClosed() {
    QFETCH(bool, closeInHandler);
    TcpEndpoint ep;
    Inbox inbox(ep);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();
    // Kept for use after the handler has returned, when the number must no longer be accepted.
    qint32 lastId = 0;
    QObject::connect(&ep, &TcpEndpoint::connectionRequest, &ep, [&](qint32 id) {
        lastId = id;
        if (closeInHandler)
            ep.Close();
    });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(inbox.requests, 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, WaitMs);
    // A request can be accepted only while its signal is being handled. Once the handler returns
    // without accepting, the waiting socket is closed and its number means nothing.
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.Accept(lastId)); // the request is gone

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    if (closeInHandler) {
        // Close() in the handler ended the listening along with the request, so the second client
        // is refused and the count stays at 1.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, WaitMs);
        QCOMPARE(inbox.requests, 1);
        QCOMPARE(ep.State(), qint16(0));
    } else {
        // Still listening: the next client raises a request of its own.
        QTRY_COMPARE_WITH_TIMEOUT(inbox.requests, 2, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, WaitMs);
        QVERIFY(ep.State() != 0);
    }
    QCOMPARE(inbox.connected, 0);
}

void TestTcpEndpoint::dataBeforeAcceptIsKept_data() {
    QTest::addColumn<bool>("finBeforeAccept");
    QTest::newRow("data waiting") << false;
    QTest::newRow("data and FIN waiting") << true;
}

void TestTcpEndpoint::dataBeforeAcceptIsKept() {
    QFETCH(bool, finBeforeAccept);
    Rig rig;
    QVERIFY2(rig.enter(u"listening"_s), qPrintable(rig.failure));
    // The situation "listening" comes without a handler, so it is added here, before a client can
    // dial.
    acceptOnRequest(rig.ep, rig.acceptFailed);
    const QByteArray payload = numberedText(100 * 1024);

    // Blocking calls: the endpoint's event loop does not run until all of it is sent.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, rig.listenPort);
    QVERIFY(client.waitForConnected(WaitMs));
    client.write(payload);
    QVERIFY(client.waitForBytesWritten(WaitMs));
    if (finBeforeAccept)
        client.disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.requests, 1, WaitMs);
    QVERIFY(!rig.acceptFailed);
    const QString expected = QString::fromUtf8(payload);
    // Compares sizes while waiting, which is cheap, and the content once afterwards with the
    // position of the first difference.
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.text.size(), expected.size(), WaitMs);
    QCOMPARE(firstDifference(rig.inbox.text, expected), -1);
    if (finBeforeAccept) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
        QCOMPARE(rig.inbox.textAtClose.size(), expected.size());
    } else {
        QCOMPARE(rig.inbox.closed, 0);
    }
}

void TestTcpEndpoint::dataDuringTheRequestHandlersLoopIsOffered_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("finBeforeAccept");
    QTest::newRow("a line") << qsizetype(12) << false;
    QTest::newRow("100 KiB") << qsizetype(100 * 1024) << false;
    QTest::newRow("4 MiB, more than the socket reads at once")
        << qsizetype(4 * 1024 * 1024) << false;
    QTest::newRow("a line and half-close") << qsizetype(12) << true;
    QTest::newRow("100 KiB and half-close") << qsizetype(100 * 1024) << true;
}

// The request handler runs an event loop of its own before it accepts (as a
// message box does), while the peer writes: the socket reads meanwhile, and
// what it read is offered after Accept, in order, before the peer's close.
// The handler then greets the peer, which reads on after its half-close.
void TestTcpEndpoint::dataDuringTheRequestHandlersLoopIsOffered() {
    QFETCH(qsizetype, size);
    QFETCH(bool, finBeforeAccept);
    Rig rig;
    QVERIFY2(rig.enter(u"listening"_s), qPrintable(rig.failure));
    const QByteArray payload = numberedText(size);
    QTcpSocket client;
    bool written = false;
    bool acceptFailed = false;
    bool greetFailed = false;
    QObject::connect(&rig.ep, &TcpEndpoint::connectionRequest, &rig.ep, [&](qint32 id) {
        client.write(payload);
        // Until the peer has sent it all and a while longer, for our side to read it.
        written = QTest::qWaitFor([&] { return client.bytesToWrite() == 0; }, WaitMs);
        if (finBeforeAccept)
            ::shutdown(int(client.socketDescriptor()), SHUT_WR);
        QTest::qWait(200);
        if (rig.ep.State() != 0)
            rig.ep.Close();
        try {
            rig.ep.Accept(id);
        } catch (const EndpointError&) {
            acceptFailed = true;
        }
        try {
            rig.ep.SendData(u"welcome"_s);
        } catch (const EndpointError&) {
            greetFailed = true;
        }
    });
    client.connectToHost(QHostAddress::LocalHost, rig.listenPort);

    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.requests, 1, WaitMs);
    QVERIFY(written);
    QVERIFY(!acceptFailed);
    const QString expected = QString::fromUtf8(payload);
    QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.text.size(), expected.size(), WaitMs);
    QCOMPARE(firstDifference(rig.inbox.text, expected), -1);
    // The peer is named even when it has half-closed already.
    QCOMPARE(rig.ep.RemoteHostIP(), u"127.0.0.1"_s);
    QVERIFY(!greetFailed);
    QCOMPARE(readAtLeast(client, 7), "welcome");
    if (finBeforeAccept) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.inbox.closed, 1, WaitMs);
        QCOMPARE(rig.inbox.textAtClose.size(), expected.size());
        QCOMPARE(rig.inbox.arrivalsAfterClose, 0);
    } else {
        QTest::qWait(100);
        QCOMPARE(rig.inbox.closed, 0);
    }
}

void TestTcpEndpoint::floodKeepsEventLoopServing() {
    const QByteArray payload = numberedText(20 * 1024 * 1024);
    const QString expected = QString::fromUtf8(payload);

    std::promise<quint16> portPromise;
    // Carries the port from the writer's thread to this one. Port 0 reports that listening failed,
    // so this side does not have to sit out its timeout.
    std::future<quint16> portFuture = portPromise.get_future();
    // Server and socket are created and used entirely on the writer's thread and rely on blocking
    // waits, as no event loop runs there. `payload` and the promise are declared earlier and so
    // outlive the thread.
    Worker writer([&payload, &portPromise] {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            portPromise.set_value(0);
            return;
        }
        portPromise.set_value(server.serverPort());
        if (!server.waitForNewConnection(WaitMs))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        for (qsizetype at = 0; at < payload.size();) {
            const qint64 written = socket->write(
                payload.constData() + at, std::min<qsizetype>(1024 * 1024, payload.size() - at));
            if (written <= 0)
                return;
            at += written;
            // Each piece of at most 1 MiB has to leave the socket's buffer before the next is
            // written, so the 20 MiB are not copied into it in one go.
            while (socket->bytesToWrite() > 0) {
                if (!socket->waitForBytesWritten(WaitMs))
                    return;
            }
        }
        socket->disconnectFromHost();
        // The disconnect may already be complete when nothing was left to write, and there is then
        // nothing to wait for.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(WaitMs);
    });
    // Waits for a limited time. If this check fails and returns, the writer's destructor still
    // waits for its thread before the locals it uses go away.
    QCOMPARE(portFuture.wait_for(std::chrono::milliseconds(WaitMs)), std::future_status::ready);
    const quint16 port = portFuture.get();
    QVERIFY(port != 0);

    TcpEndpoint ep;
    QString received;
    // Reserved up front so that growing the string does not itself take time from the event loop
    // that is being measured.
    received.reserve(expected.size());
    bool closed = false;
    QObject::connect(&ep, &TcpEndpoint::dataArrival, &ep, [&] {
        QString chunk;
        ep.GetData(chunk);
        received += chunk;
    });
    QObject::connect(&ep, &TcpEndpoint::closed, &ep, [&] { closed = true; });

    int ticksWhileFlooded = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        // Ticks before the first data and after the close would come from an idle loop, so only
        // those in between count.
        if (!received.isEmpty() && !closed)
            ++ticksWhileFlooded;
    });
    timer.start();

    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setRemotePort(port);
    ep.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 6 * WaitMs);
    QCOMPARE(received.size(), expected.size());
    QCOMPARE(firstDifference(received, expected), -1);
    // At 10 ms a tick, at least three of them must get through during the flood. An endpoint that
    // read until nothing was left would let hardly any through.
    QVERIFY2(ticksWhileFlooded > 2, qPrintable(QString::number(ticksWhileFlooded)));
}

void TestTcpEndpoint::socatPeer_data() {
    QTest::addColumn<bool>("endpointDials");
    QTest::newRow("endpoint dials socat") << true;
    QTest::newRow("socat dials the endpoint") << false;
}

void TestTcpEndpoint::socatPeer() {
    QFETCH(bool, endpointDials);
    const quint16 port = testsupport::freePort();
    TcpEndpoint ep;
    Inbox inbox(ep);
    std::unique_ptr<testsupport::SocatPeer> socat;
    const QByteArray ours = endpointDials ? "line from the endpoint\n"_ba : "Welcome!"_ba;
    const QString theirs = endpointDials ? u"greeting from socat\n"_s : u"line from socat\n"_s;

    if (endpointDials) {
        socat = testsupport::SocatPeer::listen(port, theirs.toUtf8());
        QVERIFY(socat);
        ep.setRemoteHost(u"127.0.0.1"_s);
        ep.setRemotePort(port);
        // socat may not listen yet; a refused attempt is silent, so simply try again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Connect() drops an attempt that is still running, so a new one starts only when
                // the last has ended.
                if (ep.State() == 0)
                    ep.Connect();
                return inbox.connected == 1;
            },
            WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.text, theirs, WaitMs);
        // Sent after the greeting has come in, so both directions are checked in a fixed order.
        ep.SendData(QString::fromUtf8(ours));
    } else {
        ep.setLocalPort(port);
        ep.Listen();
        bool acceptFailed = false;
        QObject::connect(&ep, &TcpEndpoint::connectionRequest, &ep, [&](qint32 id) {
            ep.Close();
            try {
                ep.Accept(id);
                // The greeting goes out from inside the handler, before any text from socat has
                // been asked for.
                ep.SendData(QString::fromUtf8(ours));
            } catch (const EndpointError&) {
                acceptFailed = true;
            }
        });
        socat = testsupport::SocatPeer::connect(port);
        QVERIFY(socat);
        QTRY_COMPARE_WITH_TIMEOUT(inbox.requests, 1, WaitMs);
        QVERIFY(!acceptFailed);
        QCOMPARE(ep.RemoteHostIP(), u"127.0.0.1"_s);
        socat->send(theirs.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(inbox.text, theirs, WaitMs);
    }
    // Waits for exactly as many bytes as were sent and compares them as bytes, so a line end added
    // or changed on the way would show.
    QCOMPARE(socat->waitForOutput(ours.size()), ours);

    socat->closeInput(); // socat passes its end of input on as a FIN
    QTRY_COMPARE_WITH_TIMEOUT(inbox.closed, 1, WaitMs);
    QCOMPARE(inbox.textAtClose, theirs);
    QVERIFY(socat->waitForExit());
}

// Supplies main() with an application object, which the endpoint's sockets and timers and the
// waiting macros need for their event loop. The moc file after it is included because the Q_OBJECT
// class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestTcpEndpoint)
#include "tst_tcpendpoint.moc"
