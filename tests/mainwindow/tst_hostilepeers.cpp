// Peers that misbehave, against both roles of a real window on loopback: a
// reset in the middle of a stream, a half-close, a peer that stops reading
// while the user sends long lines, a peer that never says anything, and hosts
// that cannot be found, refuse or never answer. Each must leave the window
// responsive, every byte that arrived shown, and the role usable again.

#include "chat/tcpendpoint.h"
#include "controls/tabcontrol.h"
#include "controls/transcript.h"
#include "mainwindow/form1.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::WaitMs;

namespace {

enum class Role { Client, Server };

const QString CrLf = u"\r\n"_s;
const QString Prefix = u"127.0.0.1> "_s;
const QString ClientConnected = u"You Are Connected To: 127.0.0.1"_s;
const QString ServerConnected = u"Connected to: 127.0.0.1"_s;
const QString HostMessage = u"The host you entered could not be found please try again."_s;

// Numbered text with multi-byte characters, at least `size` bytes, so a lost,
// doubled or reordered piece, or a character broken at a read boundary, shows.
QByteArray numberedText(qsizetype size) {
    QByteArray out;
    out.reserve(size + 64);
    for (int n = 0; out.size() < size; ++n)
        out += QByteArray::number(n).rightJustified(7, '0') + " gr\xC3\xBC\xC3\x9F"
                                                              "e \xE2\x82\xAC\n";
    return out;
}

// A line of about `size` characters for the user to send, marked with `mark`.
QString longLine(qsizetype size, int mark) {
    const QString unit = u"Zeile %1 grüße € ✓ "_s.arg(mark);
    QString line;
    line.reserve(size + unit.size());
    while (line.size() < size)
        line += unit;
    return line;
}

void setReceiveBuffer(qintptr descriptor, int bytes) {
    ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Reads from `socket` until `size` bytes are in, or the bound runs out.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs = WaitMs) {
    QByteArray got;
    const bool complete = QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.size() >= size;
        },
        timeoutMs);
    Q_UNUSED(complete); // the caller compares what did arrive
    return got;
}

// One window with its message boxes recorded, shown on the tab of one role,
// driven through that role's controls as a user would.
class Window {
public:
    explicit Window(Role r)
        : role(r) {
        messages.attach(form);
        const bool client = role == Role::Client;
        log = form.findChild<Transcript*>(client ? u"Text3"_s : u"Text7"_s);
        input = form.findChild<QLineEdit*>(client ? u"Text4"_s : u"Text8"_s);
        port = form.findChild<QLineEdit*>(client ? u"Text2"_s : u"Text5"_s);
        host = form.findChild<QLineEdit*>(u"Text1"_s);
        endpoint = form.findChild<TcpEndpoint*>(client ? u"Winsock1"_s : u"Winsock2"_s);
        arrivals.watch(endpoint, log);
        form.findChild<TabControl*>(u"SSTab1"_s)->setCurrentIndex(client ? 0 : 1);
    }

    bool ready() {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form, WaitMs);
    }

    QString text() const { return log->text(); }
    QString status() const { return form.statusLine(); }

    QString peerClosedLine() const {
        return role == Role::Client ? u"Connection was closed by remote client."_s
                                    : u"Connection Closed By Remote Client\r\n"_s;
    }
    QString peerClosedStatus() const {
        return role == Role::Client ? u"Connection was closed by remote client."_s
                                    : u"Connection Closed By Remote Client"_s;
    }
    QString connectedStatus() const {
        return role == Role::Client ? ClientConnected : ServerConnected;
    }
    QString sendTrapMessage() const {
        return role == Role::Client ? u"You must first be connected before you can type"_s
                                    : u"You must first be connected before you can type !!"_s;
    }
    // Where the send trap puts the focus.
    QWidget* sendTrapFocus() const { return role == Role::Client ? host : port; }
    QString ownCloseLine() const {
        return role == Role::Client ? u"You Closed the Connection\r\n"_s
                                    : u"You closed the connection\r\n"_s;
    }

    void click(const QString& button) {
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    // Replaces a field's text key by key (ASCII only).
    static bool type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        for (qsizetype n = field->text().size(); n > 0; --n)
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        return field->text() == text;
    }

    // Puts `line` into the input line and presses Enter there. Lines this long
    // are pasted rather than typed; setText() is what a paste amounts to.
    bool say(const QString& line) {
        input->setFocus();
        if (!input->hasFocus())
            return false;
        input->setText(line);
        if (input->text() != line)
            return false; // the field did not take the whole line
        QTest::keyClick(input, Qt::Key_Return);
        return true;
    }

    // Client: types host and port and presses Connect. Server: types the
    // port and presses Open.
    void start(quint16 portNumber) {
        if (role == Role::Client) {
            type(host, u"127.0.0.1"_s);
            type(port, QString::number(portNumber));
            click(u"Command1"_s);
            expected += u"Connecting to 127.0.0.1....\r\n"_s;
        } else {
            type(port, QString::number(portNumber));
            click(u"Command5"_s);
            expected += u"Waiting for connections...\r\n"_s;
        }
    }

    void disconnect() {
        click(role == Role::Client ? u"Command3"_s : u"Command6"_s);
        expected += ownCloseLine();
    }

    QString receivedSince(qsizetype from) const { return arrivals.receivedSince(from, Prefix); }

    qsizetype receivedEnd(qsizetype from) const { return arrivals.receivedEnd(from); }

    // Unsent bytes the endpoint's sockets hold.
    qint64 unsentBytes() const {
        qint64 total = 0;
        for (const QTcpSocket* socket : endpoint->findChildren<QTcpSocket*>())
            total += socket->bytesToWrite();
        return total;
    }

    Role role;
    testsupport::MessageLog messages;
    Form1 form;
    Transcript* log = nullptr;
    QLineEdit* input = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* host = nullptr;
    TcpEndpoint* endpoint = nullptr;
    testsupport::ArrivalLog arrivals;
    QString expected;        // what the transcript must read
    QByteArray expectedWire; // what the peer must still receive
};

// A peer for a window: a listener the client role dials, or a socket that
// dials the listening server role; `peer` is the test's end once connected.
struct Link {
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;
    quint16 port = 0;

    // Brings the window's role to a live connection with a peer of this test.
    // A receive buffer size > 0 is fixed on the peer's socket, so the kernel
    // holds only that much of what the role sends while the peer does not read.
    bool open(Window& w, int receiveBuffer = 0) {
        if (w.role == Role::Client) {
            if (!listener.listen(QHostAddress::LocalHost, 0))
                return false;
            if (receiveBuffer > 0)
                setReceiveBuffer(listener.socketDescriptor(),
                                 receiveBuffer); // accepted sockets inherit it
            port = listener.serverPort();
            w.start(port);
            if (!QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, WaitMs))
                return false;
            peer.reset(listener.nextPendingConnection());
            peer->setParent(nullptr);
            if (!QTest::qWaitFor([&] { return w.status() == ClientConnected; }, WaitMs))
                return false;
            w.expected += ClientConnected + CrLf;
            return w.text() == w.expected;
        }
        port = testsupport::freePort();
        w.start(port);
        if (w.text() != w.expected)
            return false;
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, port);
        if (!peer->waitForConnected(WaitMs))
            return false;
        if (receiveBuffer > 0)
            setReceiveBuffer(peer->socketDescriptor(), receiveBuffer);
        w.expected += u"Connection Request from:127.0.0.1\r\n"_s;
        const QByteArray welcome = "Enter Welcoming message";
        if (readAtLeast(*peer, welcome.size()) != welcome)
            return false;
        return w.text() == w.expected && w.status() == ServerConnected;
    }
};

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

// A network namespace of this test's own, entered by the UI thread, with
// loopback up and a firewall rule that drops every SYN to one port, so that
// a connection attempt there is never answered. Left again on destruction.
class DroppingNamespace {
public:
    explicit DroppingNamespace(quint16 port) {
        m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0) {
            m_reason =
                u"cannot open /proc/self/ns/net: "_s + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const QString ip = tool(u"ip"_s);
        const QString nft = tool(u"nft"_s);
        if (ip.isEmpty() || nft.isEmpty()) {
            m_reason = u"needs the programs ip and nft (packages iproute2, nftables)"_s;
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            m_reason = u"cannot create a network namespace (unshare: "_s +
                       QString::fromLocal8Bit(std::strerror(errno)) + u"); needs CAP_SYS_ADMIN"_s;
            return;
        }
        m_entered = true;
        const QByteArray rules = "table inet corvexa_test {\n"
                                 "  chain out {\n"
                                 "    type filter hook output priority 0; policy accept;\n"
                                 "    tcp dport " +
                                 QByteArray::number(port) +
                                 " tcp flags syn drop\n"
                                 "  }\n"
                                 "}\n";
        if (!run(ip, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}, {}))
            m_reason = u"cannot bring loopback up in the new namespace"_s;
        else if (!run(nft, {u"-f"_s, u"-"_s}, rules))
            m_reason = u"nft cannot set a rule in the new namespace (no nf_tables?)"_s;
        else
            m_ready = true;
    }

    ~DroppingNamespace() {
        leave();
        if (m_home >= 0)
            ::close(m_home);
    }

    DroppingNamespace(const DroppingNamespace&) = delete;
    DroppingNamespace& operator=(const DroppingNamespace&) = delete;

    bool ready() const { return m_ready; }
    QString reason() const { return m_reason; }

    bool leave() {
        if (!m_entered)
            return true;
        m_entered = ::setns(m_home, CLONE_NEWNET) != 0;
        return !m_entered;
    }

private:
    static QString tool(const QString& name) {
        QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/sbin"_s});
        return path;
    }

    // Runs a program in this thread's namespace (a child inherits it).
    static bool run(const QString& program, const QStringList& args, const QByteArray& input) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForStarted(WaitMs))
            return false;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(WaitMs)) {
            process.kill();
            process.waitForFinished(WaitMs);
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    int m_home = -1;
    bool m_entered = false;
    bool m_ready = false;
    QString m_reason;
};

} // namespace

Q_DECLARE_METATYPE(Role)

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

    for (const auto& [role, name] : {std::pair{Role::Client, "client"}, {Role::Server, "server"}}) {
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
    QVERIFY(w.ready());
    Link link;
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

    QTRY_VERIFY_WITH_TIMEOUT(w.text().endsWith(w.peerClosedLine()), WaitMs);
    QCOMPARE(w.status(), w.peerClosedStatus());
    const QString shown = w.receivedSince(from);
    if (shownBeforeReset)
        QCOMPARE(shown, sent);
    else
        QVERIFY2(sent.startsWith(shown), qPrintable(shown.left(80)));
    // Nothing but the data lines between the connection and the close.
    QCOMPARE(w.text(), w.text().left(w.receivedEnd(from)) + w.peerClosedLine());
    QCOMPARE(w.text().left(from), w.expected);
    w.expected = w.text();
    QCOMPARE(w.messages.texts, QStringList());

    // The role connects or listens again, and the new peer chats both ways.
    Link again;
    QVERIFY(again.open(w));
    QVERIFY(w.say(u"still here"_s));
    w.expected += u"You> still here\r\n"_s;
    QCOMPARE(readAtLeast(*again.peer, 10), QByteArray("still here"));
    again.peer->write("so am I");
    w.expected += Prefix + u"so am I"_s + CrLf;
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), w.expected, WaitMs);
    QCOMPARE(w.status(), w.connectedStatus());
    QCOMPARE(w.messages.texts, QStringList());
}

void TestHostilePeers::halfCloseKeepsReading_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<bool>("backlogged"); // long lines sent while the peer does not read

    for (const auto& [role, name] : {std::pair{Role::Client, "client"}, {Role::Server, "server"}}) {
        QTest::addRow("%s: a line just before the FIN", name) << role << false;
        QTest::addRow("%s: megabytes of ours still queued at the FIN", name) << role << true;
    }
}

// A FIN ends the peer's sending; the endpoint takes it for the end of the
// connection (closed() is raised for a FIN as for a reset). Everything handed
// to the kernel before it still reaches a peer that keeps reading, in order;
// the role shows the peer's close and then refuses to send. Bytes still
// queued in the process for a peer that had stopped reading are dropped:
// Qt closes the socket when it reads the end of the stream.
void TestHostilePeers::halfCloseKeepsReading() {
    QFETCH(Role, role);
    QFETCH(bool, backlogged);

    Window w(role);
    QVERIFY(w.ready());
    Link link;
    QVERIFY(link.open(w, backlogged ? 16 * 1024 : 0));
    Ticker ticker;
    qint64 backlog = 0; // what waits in the process, beyond what the kernel holds

    if (backlogged) {
        link.peer->setReadBufferSize(1); // the peer stops reading for now
        // Lines of a quarter megabyte until the kernel takes no more; at most
        // as many as the transcript keeps whole.
        for (int n = 0; n < 28 && backlog == 0; ++n) {
            const QString line = longLine(256 * 1024, n);
            QVERIFY(w.say(line));
            w.expected += u"You> "_s + line + CrLf;
            w.expectedWire += line.toUtf8();
            QVERIFY(ticker.tickedAgain(2)); // the kernel has taken what it can
            backlog = w.unsentBytes();
        }
        QCOMPARE(w.messages.texts, QStringList());
        if (backlog == 0)
            QSKIP("the kernel buffers took every line; nothing waited in the process");
    }
    QVERIFY(w.say(u"just before the peer's FIN"_s));
    w.expected += u"You> just before the peer's FIN\r\n"_s;
    w.expectedWire += "just before the peer's FIN";
    QCOMPARE(w.text(), w.expected);

    // Sent and half-closed before the window's event loop runs again.
    link.peer->write("the peer's last words");
    QVERIFY(link.peer->waitForBytesWritten(WaitMs));
    QCOMPARE(::shutdown(static_cast<int>(link.peer->socketDescriptor()), SHUT_WR), 0);
    w.expected += Prefix + u"the peer's last words"_s + CrLf + w.peerClosedLine();
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), w.expected, WaitMs);
    QCOMPARE(w.status(), w.peerClosedStatus());

    setReceiveBuffer(link.peer->socketDescriptor(), 4 * 1024 * 1024);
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
    QVERIFY2(w.expectedWire.startsWith(got), "the peer got bytes we never sent");
    if (!backlogged) {
        QCOMPARE(got, w.expectedWire);
    } else {
        QVERIFY(got.size() >= w.expectedWire.size() - backlog - 26);
        qInfo("half-close with a backlog: %lld of %lld bytes reached the peer; %lld waited in "
              "the process at the FIN",
              static_cast<long long>(got.size()), static_cast<long long>(w.expectedWire.size()),
              static_cast<long long>(backlog + 26));
    }
    QCOMPARE(w.messages.texts, QStringList());

    QVERIFY(w.say(u"too late"_s));
    QCOMPARE(w.messages.texts, QStringList{w.sendTrapMessage()});
    QCOMPARE(QApplication::focusWidget(), w.sendTrapFocus());
    QCOMPARE(w.input->text(), QString());
    QCOMPARE(w.text(), w.expected);
}

void TestHostilePeers::peerStopsReading_data() {
    QTest::addColumn<Role>("role");
    QTest::newRow("client") << Role::Client;
    QTest::newRow("server") << Role::Server;
}

// A peer that stops reading while the user sends long lines: the endpoint
// holds at most TcpEndpoint::MaxUnsentBytes (and the line on top that crossed
// it); the next send fails into the role's send trap, so the user sees its
// message, the line is dropped and the connection stays. Nothing accepted is
// lost: once the peer reads again it gets every accepted line, in order.
void TestHostilePeers::peerStopsReading() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.ready());
    Link link;
    QVERIFY(link.open(w, 16 * 1024));
    link.peer->setReadBufferSize(1); // reads (almost) nothing from here on
    Ticker ticker;

    constexpr qsizetype LineSize = 1024 * 1024;
    constexpr int MaxLines = 64; // far beyond the bound
    int accepted = 0;
    qint64 mostUnsent = 0;
    QString refusedLine;
    for (int n = 0; n < MaxLines && w.messages.texts.isEmpty(); ++n) {
        const QString line = longLine(LineSize, n);
        QVERIFY(w.say(line));
        if (!w.messages.texts.isEmpty()) {
            refusedLine = line;
            break;
        }
        ++accepted;
        w.expected += u"You> "_s + line + CrLf;
        w.expectedWire += line.toUtf8();
        mostUnsent = std::max(mostUnsent, w.unsentBytes());
        QVERIFY2(w.unsentBytes() <= TcpEndpoint::MaxUnsentBytes + 4 * LineSize,
                 qPrintable(QString::number(w.unsentBytes())));
        QVERIFY(ticker.tickedAgain()); // the event loop serves between sends
    }
    qInfo("peer stopped reading: %d lines of 1 MiB accepted, at most %lld bytes unsent, "
          "then the send trap",
          accepted, static_cast<long long>(mostUnsent));

    QVERIFY2(!refusedLine.isEmpty(), "no send was ever refused");
    QCOMPARE(w.messages.texts, QStringList{w.sendTrapMessage()});
    QCOMPARE(QApplication::focusWidget(), w.sendTrapFocus());
    QCOMPARE(w.input->text(), QString());
    // Every accepted line and no other, though the transcript's own budget
    // has dropped the oldest ones by now.
    QVERIFY(w.expected.endsWith(w.text()));
    QVERIFY(w.text().startsWith(u"You> "_s));
    QCOMPARE(w.status(), w.connectedStatus());
    QVERIFY(ticker.tickedAgain());
    w.messages.texts.clear();

    // The peer reads again: every accepted line arrives whole and in order,
    // the refused one never; then sending works again.
    setReceiveBuffer(link.peer->socketDescriptor(), 4 * 1024 * 1024);
    link.peer->setReadBufferSize(0);
    const QByteArray got = readAtLeast(*link.peer, w.expectedWire.size(), 6 * WaitMs);
    QCOMPARE(got.size(), w.expectedWire.size());
    QVERIFY(got == w.expectedWire);
    QTRY_COMPARE_WITH_TIMEOUT(w.unsentBytes(), qint64(0), WaitMs);
    QVERIFY(w.say(u"after the jam"_s));
    w.expected += u"You> after the jam\r\n"_s;
    QCOMPARE(readAtLeast(*link.peer, 13), QByteArray("after the jam"));
    QVERIFY(w.text().endsWith(u"\r\nYou> after the jam\r\n"_s));
    QVERIFY(w.expected.endsWith(w.text()));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestHostilePeers::silentPeer_data() {
    QTest::addColumn<Role>("role");
    QTest::newRow("client") << Role::Client;
    QTest::newRow("server") << Role::Server;
}

// A peer that connects and never sends a byte changes nothing: the window
// serves on, the user's lines go out, and Disconnect ends it.
void TestHostilePeers::silentPeer() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.ready());
    Link link;
    QVERIFY(link.open(w));
    Ticker ticker;
    QVERIFY(ticker.tickedAgain(25));
    QCOMPARE(w.text(), w.expected);
    QCOMPARE(w.status(), w.connectedStatus());

    QVERIFY(w.say(u"anyone there?"_s));
    w.expected += u"You> anyone there?\r\n"_s;
    QCOMPARE(readAtLeast(*link.peer, 13), QByteArray("anyone there?"));
    QVERIFY(ticker.tickedAgain(25));
    QCOMPARE(w.text(), w.expected);

    w.disconnect();
    QCOMPARE(w.text(), w.expected);
    QCOMPARE(w.status(), u"Connection Closed"_s);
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
    std::unique_ptr<DroppingNamespace> ownNetwork;
    if (kind == u"dropped SYN") {
        ownNetwork = std::make_unique<DroppingNamespace>(port);
        if (!ownNetwork->ready())
            QSKIP(qPrintable(ownNetwork->reason()));
    }

    Window w(Role::Client);
    QVERIFY(w.ready());
    Ticker ticker;
    QVERIFY(Window::type(w.host, host));
    QVERIFY(Window::type(w.port, QString::number(port)));
    w.click(u"Command1"_s);

    if (kind == u"unknown name") {
        QCOMPARE(w.messages.texts, QStringList{HostMessage});
        QCOMPARE(w.text(), QString());
        QCOMPARE(w.status(), u"Not Connected"_s);
        QCOMPARE(w.endpoint->State(), qint16(0));
        w.messages.texts.clear();
    } else {
        w.expected = u"Connecting to "_s + host + u"...."_s + CrLf;
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), u"Connecting...."_s);
        if (kind == u"refused") {
            QTRY_COMPARE_WITH_TIMEOUT(w.endpoint->State(), qint16(0), WaitMs); // given up
        } else {
            QVERIFY(ticker.tickedAgain(50));
            QCOMPARE(w.endpoint->State(), qint16(2)); // still trying, unanswered
        }
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), u"Connecting...."_s);
    }
    // The window serves on: the timer ticks and a key in the input line lands.
    QVERIFY(ticker.tickedAgain(5));
    w.input->setFocus();
    QTest::keyClicks(w.input, u"typed meanwhile"_s);
    QCOMPARE(w.input->text(), u"typed meanwhile"_s);
    QCOMPARE(w.messages.texts, QStringList());

    if (kind == u"dropped SYN") {
        w.disconnect();
        QCOMPARE(w.text(), w.expected);
        QCOMPARE(w.status(), u"Connection Closed"_s);
        QVERIFY(ownNetwork->leave());
    }

    // Then a host that answers is reached as ever.
    Link link;
    QVERIFY(link.open(w));
    QVERIFY(w.say(u"made it"_s));
    QCOMPARE(readAtLeast(*link.peer, 7), QByteArray("made it"));
    QCOMPARE(w.text(), w.expected + u"You> made it\r\n"_s);
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
