// The server role of a real window against real peers on loopback: socat
// clients and Qt sockets connect, chat, leave; every transcript and status
// text is compared exactly, CR LF included.

#include "chat/tcpendpoint.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;
using texts::CrLf;
using texts::InitialWelcome;
using namespace texts::server;

namespace {

// Order matters here: constants in one file are initialised from top to bottom, and the two below
// are built from PeerIP, so it has to stay first.
const QString PeerIP = u"127.0.0.1"_s;
const QString Request = requestLine(PeerIP);
const QString Connected = connected(PeerIP);

// A Qt client socket; true once it is connected and then cut off or refused
// without ever having been served a byte.
bool turnedAway(QTcpSocket& socket) {
    // An untouched socket is also in UnconnectedState, so the caller must have called
    // connectToHost first; that call leaves the state at once, and only a refusal or a cut brings
    // it back.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                         WaitMs))
        return false;
    // Qt keeps unread bytes after the connection ends, so a peer that was greeted and then cut off
    // still has them here and fails this check.
    return socket.bytesAvailable() == 0;
}

// The states the role can be brought into before a test acts.
enum class Phase { Idle, Listening, Connected, PeerClosed, Disconnected };

// A window brought into a phase with a socat client as its peer, and what its
// transcript and status line then read.
struct Session {
    // Stays 0 in the Idle phase, where nothing is opened.
    quint16 port = 0;
    // Null after Idle and Listening. Tests that continue from those phases make their own peer, so
    // check the phase or the pointer before use.
    std::unique_ptr<SocatPeer> peer;
    // The expected transcript, not a copy read from the window. Tests append each line they expect
    // next and compare the window with the sum.
    QString log;
    QString status = texts::NotConnected;
};

} // namespace

// Lets the test tables hold a Phase, which addColumn and QFETCH pass through Qt's meta-type
// system. The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Phase)

class TestServerRole : public QObject {
    Q_OBJECT

private:
    void bringTo(Window& w, Phase phase, Session& session);
    void addPhaseRows(std::initializer_list<std::pair<const char*, Phase>> rows);

private Q_SLOTS:
    void initTestCase();
    void init();

    // Qt Test pairs slots by name: the one ending in _data fills the table, then the other runs
    // once per row. Rename both together, or QFETCH finds no data.
    void opensAndGreets_data();
    void opensAndGreets();
    void namesPeerByAddress_data();
    void namesPeerByAddress();
    void chatsBothWays_data();
    void chatsBothWays();
    void showsEveryByteBeforePeerClose_data();
    void showsEveryByteBeforePeerClose();
    void showsPeerReset_data();
    void showsPeerReset();
    void servesOnePeerAtATime_data();
    void servesOnePeerAtATime();
    void opensAgain_data();
    void opensAgain();
    void disconnects_data();
    void disconnects();
    void refusesBadOpen_data();
    void refusesBadOpen();
    void refusesEnterWhenNotConnected_data();
    void refusesEnterWhenNotConnected();
    void sendButtonDoesNothing_data();
    void sendButtonDoesNothing();
    void clearedTranscriptStartsAfresh_data();
    void clearedTranscriptStartsAfresh();
};

void TestServerRole::initTestCase() {
    testsupport::dropMachineNotes();
}

// Runs before each test function and each of its rows. Qt forgets the warning patterns when a test
// function ends, so setting them once in initTestCase would not cover the later ones.
void TestServerRole::init() {
    // Any warning is a defect.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

// Walks the window through the phases in order and stops at the one asked for, checking transcript
// and status on the way. A failing QVERIFY or QCOMPARE only returns from this helper, not from the
// test that called it, so each caller must look at QTest::currentTestFailed() and return before it
// uses the session.
void TestServerRole::bringTo(Window& w, Phase phase, Session& session) {
    QVERIFY(w.show());
    if (phase == Phase::Idle)
        return;

    session.port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(session.port)));
    session.log = WaitingLine;
    session.status = listening(QString::number(session.port));
    // Compared without waiting: the waiting line and the status must be there as soon as pressOpen
    // returns.
    QCOMPARE(w.text(), session.log);
    QCOMPARE(w.status(), session.status);
    if (phase == Phase::Listening)
        return;

    session.peer = SocatPeer::connect(session.port);
    QVERIFY(session.peer);
    session.log += Request;
    session.status = Connected;
    // The request arrives through the event loop, so this one waits. The status is then compared
    // at once, which demands that it has changed by the time the request line shows.
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), session.log, WaitMs);
    QCOMPARE(w.status(), session.status);
    // Taking the greeting here means that a test starting from Connected knows exactly what is
    // already on the wire. The size counts characters and serves as a byte count only as long as
    // the initial welcome is plain ASCII.
    QCOMPARE(session.peer->waitForOutput(InitialWelcome.size()), InitialWelcome.toUtf8());

    // The two endings differ in timing. The peer's close has to travel to the window and is waited
    // for, while the window's own close must show as soon as the click returns; there the exit of
    // socat proves that the stream really ended.
    if (phase == Phase::PeerClosed) {
        session.peer->closeInput();
        session.log += PeerClosedLine;
        session.status = PeerClosed;
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), session.log, WaitMs);
        QCOMPARE(w.status(), session.status);
    } else if (phase == Phase::Disconnected) {
        w.click(u"Command6"_s);
        session.log += OwnCloseLine;
        session.status = ClosedStatus;
        QCOMPARE(w.text(), session.log);
        QCOMPARE(w.status(), session.status);
        QVERIFY(session.peer->waitForExit());
    }
    // No phase may raise a message box on the way, so tests that expect one start from an empty
    // list.
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::addPhaseRows(std::initializer_list<std::pair<const char*, Phase>> rows) {
    QTest::addColumn<Phase>("phase");
    for (const auto& [name, phase] : rows)
        QTest::newRow(name) << phase;
}

void TestServerRole::opensAndGreets_data() {
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<QString>("newWelcome"); // null: Text6 left as it starts
    QTest::addColumn<QByteArray>("greeting");

    QTest::newRow("port as digits, welcome untouched")
        << false << QString() << InitialWelcome.toUtf8();
    QTest::newRow("port with a leading zero") << true << QString() << InitialWelcome.toUtf8();
    QTest::newRow("welcome edited while listening")
        << false << u"Hello, peer!"_s << QByteArray("Hello, peer!");
    // The byte literal is split after \x9f because the next letter, e, is also a hex digit and
    // would be read as part of the escape. In UTF-8 the two special letters are c3 bc and c3 9f.
    QTest::newRow("welcome with non-ASCII letters") << false << u"Grüße, Gast"_s
                                                    << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                  "e, Gast");
    QTest::newRow("welcome emptied") << false << u""_s << QByteArray();
}

void TestServerRole::opensAndGreets() {
    QFETCH(bool, leadingZero);
    QFETCH(QString, newWelcome);
    QFETCH(QByteArray, greeting);

    Window w(Role::Server);
    QVERIFY(w.show());
    const quint16 port = leadingZero ? testsupport::freePortBelow(10000) : testsupport::freePort();
    if (port == 0)
        QSKIP("no free port below 10000 to write with a leading zero");
    const QString portText = (leadingZero ? u"0"_s : QString()) + QString::number(port);

    QVERIFY(w.pressOpen(portText));
    QCOMPARE(w.messages.texts, QStringList());
    QCOMPARE(w.status(), listening(portText));
    QCOMPARE(w.text(), WaitingLine);

    // The welcome is read when the peer arrives, so this edit counts.
    if (!newWelcome.isNull())
        QVERIFY(w.type(w.welcome(), newWelcome));

    auto peer = SocatPeer::connect(port);
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), WaitingLine + Request, WaitMs);
    QCOMPARE(w.status(), Connected);
    QCOMPARE(peer->waitForOutput(greeting.size()), greeting);

    // Whatever follows the welcome on the wire comes right after its last byte:
    // no line end, nothing before it.
    QVERIFY(w.say(u"#"_s));
    QCOMPARE(peer->waitForOutput(greeting.size() + 1), greeting + '#');
    QCOMPARE(w.text(), WaitingLine + Request + texts::sentLine(u"#"_s));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::namesPeerByAddress_data() {
    QTest::addColumn<QHostAddress>("from");
    QTest::addColumn<QString>("name");

    QTest::newRow("IPv4 loopback, dotted") << QHostAddress(QHostAddress::LocalHost) << PeerIP;
    QTest::newRow("IPv6 loopback") << QHostAddress(QHostAddress::LocalHostIPv6) << u"::1"_s;
}

// The peer's address names it in the request line, the status and every data
// line; an IPv4 peer of the dual-stack listener shows in dotted form.
void TestServerRole::namesPeerByAddress() {
    QFETCH(QHostAddress, from);
    QFETCH(QString, name);

    // Listening on port 0 lets the system pick any port, so a failure here means that the address
    // itself cannot be used, as on a machine without IPv6. The probe lives only as long as the if
    // statement.
    if (QTcpServer probe; !probe.listen(from, 0))
        QSKIP("this loopback address is not available here");
    Window w(Role::Server);
    Session s;
    bringTo(w, Phase::Listening, s);
    if (QTest::currentTestFailed())
        return;

    QTcpSocket peer;
    // Both ends live in this thread. connectToHost only starts the attempt, and the event loop
    // inside the QTRY macros below drives the window and this socket together.
    peer.connectToHost(from, s.port);
    s.log += requestLine(name);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    QCOMPARE(w.status(), connected(name));
    peer.write("hello");
    s.log += texts::receivedLine(name, u"hello"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    // Waits for the whole greeting before reading, since readAll takes whatever has arrived and
    // could return only a part of it.
    QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), qint64(InitialWelcome.size()), WaitMs);
    QCOMPARE(peer.readAll(), InitialWelcome.toUtf8());
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::chatsBothWays_data() {
    QTest::addColumn<QString>("typed");       // null: nothing typed
    QTest::addColumn<QByteArray>("fromPeer"); // empty: the peer sends nothing
    QTest::addColumn<QString>("shown");       // fromPeer as the transcript shows it

    QTest::newRow("typed line") << u"hello there"_s << QByteArray() << QString();
    QTest::newRow("typed non-ASCII line") << u"schön, danke"_s << QByteArray() << QString();
    QTest::newRow("Enter on an empty line") << u""_s << QByteArray() << QString();
    QTest::newRow("peer line") << QString() << QByteArray("hi from socat") << u"hi from socat"_s;
    QTest::newRow("peer text with CR LF inside")
        << QString() << QByteArray("one\r\ntwo\r\nthree") << u"one\r\ntwo\r\nthree"_s;
    QTest::newRow("peer text ending in CR LF")
        << QString() << QByteArray("a line\r\n") << u"a line\r\n"_s;
    QTest::newRow("peer UTF-8 text")
        << QString() << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << u"café €"_s;
    QTest::newRow("both ways") << u"ping"_s << QByteArray("pong") << u"pong"_s;
}

void TestServerRole::chatsBothWays() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, fromPeer);
    QFETCH(QString, shown);

    Window w(Role::Server);
    Session s;
    bringTo(w, Phase::Connected, s);
    if (QTest::currentTestFailed())
        return;

    // Collects everything the window should have sent since the peer connected. In the row "both
    // ways" it ends up as the welcome, then ping, then the closing dot, with no separators; what
    // the peer sends never goes in here.
    QByteArray wire = InitialWelcome.toUtf8();
    if (!typed.isNull()) {
        QVERIFY(w.say(typed));
        s.log += texts::sentLine(typed);
        // Our own line must be in the transcript and the input field empty as soon as Enter has
        // been handled, so neither comparison waits. Only text from the peer has to be waited for.
        QCOMPARE(w.text(), s.log);
        QCOMPARE(w.input()->text(), QString());
        wire += typed.toUtf8();
    }
    if (!fromPeer.isEmpty()) {
        s.peer->send(fromPeer);
        s.log += texts::receivedLine(PeerIP, shown);
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    }

    // A last line proves what went on the wire before it, byte for byte.
    QVERIFY(w.say(u"."_s));
    wire += '.';
    QCOMPARE(s.peer->waitForOutput(wire.size()), wire);
    // The dot is added for this comparison only, and it proves that nothing else slipped into the
    // transcript while the wire was being checked.
    QCOMPARE(w.text(), s.log + texts::sentLine(u"."_s));
    QCOMPARE(w.status(), s.status);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::showsEveryByteBeforePeerClose_data() {
    QTest::addColumn<QByteArray>("payload");  // holds no CR LF, so lines split it
    QTest::addColumn<bool>("beforeGreeting"); // sent and closed before the request is handled

    QByteArray letters;
    // The letters run from a to z and start again at i = 26, so a lost or swapped chunk normally
    // shows up as different text and not only as a different length.
    for (int i = 0; i < 300000; ++i)
        letters += char('a' + i % 26);
    QByteArray euros; // 3 bytes each, so chunk ends fall inside characters
    // 100000 times 3 bytes makes 300000 again. A chunk of 65536 bytes, for example, would hold
    // 21845 whole characters and one byte of the next, which has to be kept until the rest of it
    // arrives.
    for (int i = 0; i < 100000; ++i)
        euros += "\xe2\x82\xac";

    QTest::newRow("close alone") << QByteArray() << false;
    QTest::newRow("a line, then close") << QByteArray("bye now") << false;
    QTest::newRow("many chunks, then close") << letters << false;
    QTest::newRow("multi-byte characters over many chunks, then close") << euros << false;
    QTest::newRow("close before the greeting") << QByteArray() << true;
    QTest::newRow("a line and close before the greeting") << QByteArray("hit and run") << true;
    QTest::newRow("many chunks and close before the greeting") << letters << true;
}

void TestServerRole::showsEveryByteBeforePeerClose() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, beforeGreeting);

    Window w(Role::Server);
    Session s;
    // The early rows stop at Listening and make their peer below, so that its data and its close
    // can follow the connection without a wait for the greeting.
    bringTo(w, beforeGreeting ? Phase::Listening : Phase::Connected, s);
    if (QTest::currentTestFailed())
        return;
    if (beforeGreeting) {
        // Queued in socat before it even connects: all of it may be waiting
        // by the time the request is handled.
        s.peer = SocatPeer::connect(s.port);
        QVERIFY(s.peer);
        s.log += Request;
    }

    s.peer->send(payload);
    s.peer->closeInput();
    // How many data lines appear depends on how the stream is cut into chunks, so the full
    // transcript cannot be predicted. The test waits for the closing line and takes the middle
    // apart afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(w.text().endsWith(PeerClosedLine), WaitMs);
    QCOMPARE(w.status(), PeerClosed);

    // Between the request line and the close line: only whole data lines,
    // which together hold every byte sent, in order.
    const QString log = w.text();
    QVERIFY(log.startsWith(s.log));
    // The transcript is the known start, then the data lines, then the close line; cutting off
    // both known ends leaves just the data lines, or nothing when the peer sent nothing.
    const QString lines =
        log.sliced(s.log.size(), log.size() - s.log.size() - PeerClosedLine.size());
    QString received;
    const QString prefix = texts::prefix(PeerIP);
    // Splitting at CR LF is sound only because no payload contains one. The text ends in CR LF, so
    // the split gives an empty last piece, which is skipped.
    for (const QString& line : lines.split(CrLf, Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith(prefix), qPrintable(line.left(40)));
        received += line.sliced(prefix.size());
    }
    // The split above would accept a last line without its CR LF, so that is checked on its own.
    QVERIFY(lines.isEmpty() || lines.endsWith(CrLf));
    // A plain comparison would put up to 300000 characters into the failure text, so only the two
    // lengths are reported. For the euro row both should be 100000, since characters are counted
    // and not bytes.
    QVERIFY2(
        received == QString::fromUtf8(payload),
        qPrintable(
            u"%1 of %2 characters"_s.arg(received.size()).arg(QString::fromUtf8(payload).size())));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::showsPeerReset_data() {
    QTest::addColumn<bool>("beforeGreeting");

    QTest::newRow("reset while chatting") << false;
    QTest::newRow("reset while waiting to be taken") << true;
}

// A peer that aborts sends a reset instead of an orderly close. Once greeted,
// the role reports it like a close; reset before its request was handled, it
// leaves nobody to name or greet, so it is no request and the role listens on.
void TestServerRole::showsPeerReset() {
    QFETCH(bool, beforeGreeting);

    Window w(Role::Server);
    Session s;
    bringTo(w, Phase::Listening, s);
    if (QTest::currentTestFailed())
        return;

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, s.port);
    // Blocking on purpose: the window's event loop does not run meanwhile, so
    // the connection still waits in the listener's backlog.
    QVERIFY(peer.waitForConnected(WaitMs));
    if (!beforeGreeting) {
        // Once the peer holds the greeting, its request has been handled for certain, which is
        // what sets this case apart from the other one.
        QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), qint64(InitialWelcome.size()), WaitMs);
        s.log += Request;
        QCOMPARE(w.text(), s.log);
    }
    // In the early case nothing from waitForConnected to abort may run the event loop. If it ran,
    // the window would take the connection first and the row would test the greeted case instead.
    QVERIFY(testsupport::resetOnClose(peer));
    peer.abort();

    if (!beforeGreeting) {
        s.log += PeerClosedLine;
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
        QCOMPARE(w.status(), PeerClosed);
    } else {
        // The next peer is the first one served.
        auto next = SocatPeer::connect(s.port);
        QVERIFY(next);
        s.log += Request;
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
        QCOMPARE(w.status(), Connected);
        QCOMPARE(next->waitForOutput(InitialWelcome.size()), InitialWelcome.toUtf8());
    }
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::servesOnePeerAtATime_data() {
    QTest::addColumn<bool>("together");

    QTest::newRow("second arrives while the first chats") << false;
    QTest::newRow("both arrive at the same moment") << true;
}

void TestServerRole::servesOnePeerAtATime() {
    QFETCH(bool, together);

    Window w(Role::Server);
    Session s;
    bringTo(w, Phase::Listening, s);
    if (QTest::currentTestFailed())
        return;

    const QByteArray welcome = InitialWelcome.toUtf8();
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, s.port);
    // When both arrive together, the second attempt starts with no event loop run in between, so
    // neither has a head start from the window's side.
    if (!together) {
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log + Request, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(first.bytesAvailable(), qint64(welcome.size()), WaitMs);
    }
    second.connectToHost(QHostAddress::LocalHost, s.port);

    // Together, either may be the one served; the other must be turned away.
    QTRY_VERIFY_WITH_TIMEOUT(first.bytesAvailable() >= welcome.size() ||
                                 second.bytesAvailable() >= welcome.size(),
                             WaitMs);
    QTcpSocket& served = first.bytesAvailable() > 0 ? first : second;
    // Picks the other socket by address. Had both been greeted, the other would hold bytes and
    // turnedAway would fail.
    QTcpSocket& other = &served == &first ? second : first;
    QVERIFY(turnedAway(other));
    QCOMPARE(served.readAll(), welcome);
    s.log += Request;
    // Exactly one request line is allowed: the peer that was turned away leaves no trace in the
    // transcript.
    QCOMPARE(w.text(), s.log);
    QCOMPARE(w.status(), Connected);

    // The first chat goes on as if nothing happened.
    QVERIFY(w.say(u"still here"_s));
    // "still here" is 10 bytes, and the welcome was already read out above, so the count starts
    // from zero.
    QTRY_COMPARE_WITH_TIMEOUT(served.bytesAvailable(), qint64(10), WaitMs);
    QCOMPARE(served.readAll(), QByteArray("still here"));
    served.write("me too");
    s.log += texts::sentLine(u"still here"_s) + texts::receivedLine(PeerIP, u"me too"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    QCOMPARE(w.status(), Connected);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::opensAgain_data() {
    QTest::addColumn<Phase>("ended");
    QTest::addColumn<bool>("samePort");

    QTest::newRow("after Disconnect, same port") << Phase::Disconnected << true;
    QTest::newRow("after Disconnect, another port") << Phase::Disconnected << false;
    QTest::newRow("after the peer left, same port") << Phase::PeerClosed << true;
    QTest::newRow("after the peer left, another port") << Phase::PeerClosed << false;
}

void TestServerRole::opensAgain() {
    QFETCH(Phase, ended);
    QFETCH(bool, samePort);

    Window w(Role::Server);
    Session s;
    bringTo(w, ended, s);
    if (QTest::currentTestFailed())
        return;

    // Until Open succeeds again nobody is served.
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, s.port);
    // The early caller must get nothing and must not show in the transcript either, whether the
    // last chat was ended by the window or by the peer.
    QVERIFY(turnedAway(early));
    QCOMPARE(w.text(), s.log);

    QVERIFY(w.type(w.welcome(), u"Welcome back"_s));
    const quint16 port = samePort ? s.port : testsupport::freePort();
    if (samePort)
        w.click(u"Command5"_s); // Text5 still holds the port
    else
        QVERIFY(w.pressOpen(QString::number(port)));
    s.log += WaitingLine;
    QCOMPARE(w.text(), s.log);
    QCOMPARE(w.status(), listening(QString::number(port)));

    auto next = SocatPeer::connect(port);
    QVERIFY(next);
    s.log += Request;
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    QCOMPARE(w.status(), Connected);
    QVERIFY(w.say(u"again"_s));
    // 17 is 12 bytes of "Welcome back" plus 5 of "again". It shows that the welcome edited between
    // the two sessions is the one sent.
    QCOMPARE(next->waitForOutput(17), QByteArray("Welcome backagain"));
    next->send("hello");
    s.log += texts::sentLine(u"again"_s) + texts::receivedLine(PeerIP, u"hello"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
    // The first peer's output must still be its own greeting alone, so nothing from the second
    // session was sent to it.
    QCOMPARE(s.peer->output(), InitialWelcome.toUtf8());
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::disconnects_data() {
    addPhaseRows({{"while idle", Phase::Idle},
                  {"while listening", Phase::Listening},
                  {"while connected", Phase::Connected},
                  {"after the peer left", Phase::PeerClosed}});
}

void TestServerRole::disconnects() {
    QFETCH(Phase, phase);

    Window w(Role::Server);
    Session s;
    bringTo(w, phase, s);
    if (QTest::currentTestFailed())
        return;

    w.click(u"Command6"_s);
    // Disconnect writes its line in each of these phases, even when idle or when the peer has
    // already left.
    QCOMPARE(w.text(), s.log + OwnCloseLine);
    QCOMPARE(w.status(), ClosedStatus);
    QCOMPARE(w.endpoint()->State(), qint16(0));
    QCOMPARE(w.messages.texts, QStringList());

    if (phase == Phase::Listening) {
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, s.port);
        QVERIFY(turnedAway(late));
    }
    if (phase == Phase::Connected) {
        QVERIFY(s.peer->waitForExit()); // socat ends on the end of the stream
        QCOMPARE(s.peer->output(), InitialWelcome.toUtf8());
    }
    // Compared a second time because the event loop has run since. The late caller or the end of
    // the stream must not have added another line.
    QCOMPARE(w.text(), s.log + OwnCloseLine);
}

void TestServerRole::refusesBadOpen_data() {
    QTest::addColumn<Phase>("phase");
    // A literal text, or "<held>" / "<held on loopback>" for a port that a
    // server in this test holds, "<same>" for Text5 as it is, "<free>" for an
    // unused port.
    QTest::addColumn<QString>("portText");

    QTest::newRow("empty") << Phase::Idle << u""_s;
    QTest::newRow("a dot") << Phase::Idle << u"."_s;
    QTest::newRow("a fraction") << Phase::Idle << u"80.5"_s;
    QTest::newRow("zero") << Phase::Idle << u"0"_s;
    QTest::newRow("zeros") << Phase::Idle << u"00000"_s;
    // 65535 is the highest port. Cut down to 16 bits, 65536 would become 0 and 99999 would become
    // 34463, a valid port, so the range has to be checked before the number is narrowed.
    QTest::newRow("above the port range") << Phase::Idle << u"65536"_s;
    QTest::newRow("five nines") << Phase::Idle << u"99999"_s;
    QTest::newRow("in use on every address") << Phase::Idle << u"<held>"_s;
    QTest::newRow("in use on loopback") << Phase::Idle << u"<held on loopback>"_s;
    QTest::newRow("again while listening") << Phase::Listening << u"<same>"_s;
    QTest::newRow("another port while listening") << Phase::Listening << u"<free>"_s;
    QTest::newRow("again while connected") << Phase::Connected << u"<same>"_s;
    QTest::newRow("another port while connected") << Phase::Connected << u"<free>"_s;
}

void TestServerRole::refusesBadOpen() {
    QFETCH(Phase, phase);
    QFETCH(QString, portText);

    Window w(Role::Server);
    Session s;
    bringTo(w, phase, s);
    if (QTest::currentTestFailed())
        return;
    const qint16 stateBefore = w.endpoint()->State();

    // Declared at function level so that it keeps its port until the end of the test; in a
    // narrower scope the port would be free again before Open is pressed.
    QTcpServer holder;
    if (portText.startsWith(u"<held")) {
        const quint16 held = testsupport::freePort();
        // The server role listens on every address, so a port held on loopback alone must make
        // Open fail just as one held everywhere does.
        QVERIFY(holder.listen(portText == u"<held>" ? QHostAddress::Any : QHostAddress::LocalHost,
                              held));
        portText = QString::number(held);
    } else if (portText == u"<free>") {
        portText = QString::number(testsupport::freePort());
    }
    // Only the button is clicked here, so the field is judged with the text left over from the
    // first Open.
    if (portText == u"<same>") {
        w.click(u"Command5"_s);
    } else {
        QVERIFY(w.pressOpen(portText));
    }

    // A refused Open gives one message, empties the port field and puts the focus there, while
    // transcript, status and endpoint state stay as they were.
    QCOMPARE(w.messages.texts, QStringList{PortMessage});
    QCOMPARE(QApplication::focusWidget(), w.port());
    QCOMPARE(w.port()->text(), QString());
    QCOMPARE(w.text(), s.log);
    QCOMPARE(w.status(), s.status);
    QCOMPARE(w.endpoint()->State(), stateBefore);
    // Cleared so that the last check of the test covers only what happens from here on.
    w.messages.texts.clear();

    // What was going on goes on.
    if (phase == Phase::Listening) {
        auto peer = SocatPeer::connect(s.port);
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log + Request, WaitMs);
        QCOMPARE(peer->waitForOutput(InitialWelcome.size()), InitialWelcome.toUtf8());
    }
    if (phase == Phase::Connected) {
        s.peer->send("still on?");
        s.log += texts::receivedLine(PeerIP, u"still on?"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log, WaitMs);
        QVERIFY(w.say(u"yes"_s));
        const QByteArray wire = InitialWelcome.toUtf8() + "yes";
        QCOMPARE(s.peer->waitForOutput(wire.size()), wire);
        QCOMPARE(w.text(), s.log + texts::sentLine(u"yes"_s));
    }
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::refusesEnterWhenNotConnected_data() {
    addPhaseRows({{"while idle", Phase::Idle},
                  {"while listening", Phase::Listening},
                  {"after the peer left", Phase::PeerClosed},
                  {"after Disconnect", Phase::Disconnected}});
}

void TestServerRole::refusesEnterWhenNotConnected() {
    QFETCH(Phase, phase);

    Window w(Role::Server);
    Session s;
    bringTo(w, phase, s);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(w.say(u"lost words"_s));
    QCOMPARE(w.messages.texts, QStringList{NotConnectedMessage});
    QCOMPARE(QApplication::focusWidget(), w.port());
    // The input is emptied although the text went nowhere, so the words are gone and cannot be
    // sent by a later Enter.
    QCOMPARE(w.input()->text(), QString());
    QCOMPARE(w.text(), s.log);
    QCOMPARE(w.status(), s.status);
    w.messages.texts.clear();

    // Nothing went on the wire: a peer sees the welcome and then only what
    // is sent after it.
    if (phase == Phase::Listening) {
        auto peer = SocatPeer::connect(s.port);
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(w.text(), s.log + Request, WaitMs);
        // The # has to come right after the welcome. Had the refused text been kept and sent on
        // connection, it would stand between the two.
        QVERIFY(w.say(u"#"_s));
        const QByteArray wire = InitialWelcome.toUtf8() + '#';
        QCOMPARE(peer->waitForOutput(wire.size()), wire);
    }
    // Set only for the two phases in which a chat has ended. Waiting for the exit first makes the
    // output final, so a late byte cannot be missed.
    if (s.peer) {
        QVERIFY(s.peer->waitForExit());
        QCOMPARE(s.peer->output(), InitialWelcome.toUtf8());
    }
    QCOMPARE(w.messages.texts, QStringList());
}

void TestServerRole::sendButtonDoesNothing_data() {
    addPhaseRows({{"while idle", Phase::Idle},
                  {"while listening", Phase::Listening},
                  {"while connected", Phase::Connected}});
}

void TestServerRole::sendButtonDoesNothing() {
    QFETCH(Phase, phase);

    Window w(Role::Server);
    Session s;
    bringTo(w, phase, s);
    if (QTest::currentTestFailed())
        return;
    // Taken before the click and compared after it, so the test needs no knowledge of which number
    // belongs to which phase.
    const qint16 stateBefore = w.endpoint()->State();

    QVERIFY(w.type(w.input(), u"unsent"_s));
    w.click(u"Command4"_s);
    QCOMPARE(w.input()->text(), u"unsent"_s);
    QCOMPARE(w.text(), s.log);
    QCOMPARE(w.status(), s.status);
    QCOMPARE(w.endpoint()->State(), stateBefore);
    QCOMPARE(w.messages.texts, QStringList());

    if (phase == Phase::Connected) {
        // The button sent nothing: Enter now sends the text, and the peer got
        // it right after the welcome.
        QVERIFY(w.pressEnter(w.input()));
        QCOMPARE(w.text(), s.log + texts::sentLine(u"unsent"_s));
        const QByteArray wire = InitialWelcome.toUtf8() + "unsent";
        QCOMPARE(s.peer->waitForOutput(wire.size()), wire);
    }
}

void TestServerRole::clearedTranscriptStartsAfresh_data() {
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("line");

    QTest::newRow("Open") << Phase::Idle << u"open"_s << WaitingLine;
    QTest::newRow("peer data") << Phase::Connected << u"data"_s
                               << texts::receivedLine(PeerIP, u"fresh"_s);
    QTest::newRow("Enter") << Phase::Connected << u"enter"_s << texts::sentLine(u"fresh"_s);
    QTest::newRow("peer close") << Phase::Connected << u"peer close"_s << PeerClosedLine;
    QTest::newRow("Disconnect") << Phase::Connected << u"disconnect"_s << OwnCloseLine;
}

void TestServerRole::clearedTranscriptStartsAfresh() {
    QFETCH(Phase, phase);
    QFETCH(QString, action);
    QFETCH(QString, line);

    Window w(Role::Server);
    Session s;
    bringTo(w, phase, s);
    if (QTest::currentTestFailed())
        return;

    // Empties the widget directly, with no command of the window involved. A copy of the old text
    // kept anywhere else would come back with the next line and fail the exact comparison at the
    // end.
    w.log()->setText(QString());
    QCOMPARE(w.text(), QString());

    // These words must match the action column of the table. An unknown one does nothing, and the
    // wait below then runs out.
    if (action == u"open") {
        QVERIFY(w.pressOpen(QString::number(testsupport::freePort())));
    } else if (action == u"data") {
        s.peer->send("fresh");
    } else if (action == u"enter") {
        QVERIFY(w.say(u"fresh"_s));
    } else if (action == u"peer close") {
        s.peer->closeInput();
    } else if (action == u"disconnect") {
        w.click(u"Command6"_s);
    }
    // Some actions show their line at once and others only after the event loop has run. This form
    // checks first and then waits, so it fits both.
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), line, WaitMs);
    QCOMPARE(w.messages.texts, QStringList());
}

// Supplies main(), which creates the application and runs the private slots. The moc include after
// it is needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestServerRole)
#include "tst_serverrole.moc"
