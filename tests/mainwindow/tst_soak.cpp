// Soak tests against a real window on loopback: a thousand peers that connect
// to the listening server role and leave at once, a thousand connect, send and
// disconnect cycles of the client role, and bursts of connection attempts from
// several processes while the server role chats. Descriptors and resident
// memory are printed at start and end and must come back flat: a leak check,
// not a timing check.

#include "support/window.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;
using texts::CrLf;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

constexpr int Cycles = 1000;
constexpr int WarmUpCycles = 20;
constexpr int DescriptorMargin = 4;
// Resident memory may grow by allocator caches and the transcript's text,
// never by a leak per cycle (1000 cycles would show it).
constexpr qint64 ResidentMarginKb = 32 * 1024;

const QString Welcome = texts::InitialWelcome;

int openDescriptors() {
    return int(QDir(u"/proc/self/fd"_s)
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

qint64 residentKb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Like QTest::qWaitFor, but woken by every event instead of polling every
// 10 ms, which adds up over thousands of cycles. Bounded all the same.
template <typename Predicate> bool waitFor(Predicate predicate, int timeoutMs = WaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(5); // bounds each blocking wait for events
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Descriptors and memory at the start of a soak, compared with the end once
// sockets that are closing have had their (bounded) time to go.
class Footprint {
public:
    explicit Footprint(const char* name)
        : m_name(name)
        , m_fds(openDescriptors())
        , m_rssKb(residentKb()) {
        qInfo("%s: start: %d descriptors, VmRSS %lld kB", m_name, m_fds,
              static_cast<long long>(m_rssKb));
    }

    bool flat() {
        // A closing socket lingers at most a few seconds before it is deleted.
        waitFor([&] { return openDescriptors() <= m_fds + DescriptorMargin; }, 3 * WaitMs);
        const int fds = openDescriptors();
        const qint64 rss = residentKb();
        qInfo("%s: end: %d descriptors, VmRSS %lld kB (%+lld kB)", m_name, fds,
              static_cast<long long>(rss), static_cast<long long>(rss - m_rssKb));
        if (std::abs(fds - m_fds) > DescriptorMargin) {
            m_failure = u"descriptors went from %1 to %2"_s.arg(m_fds).arg(fds);
            return false;
        }
        // AddressSanitizer keeps freed memory in quarantine, so resident
        // memory says nothing there; LeakSanitizer checks at exit instead.
        if (!UnderAddressSanitizer && rss - m_rssKb > ResidentMarginKb) {
            m_failure = u"VmRSS grew by %1 kB"_s.arg(rss - m_rssKb);
            return false;
        }
        return true;
    }

    QString failure() const { return m_failure; }

private:
    const char* m_name;
    int m_fds;
    qint64 m_rssKb;
    QString m_failure;
};

// How a storm peer leaves right after connecting.
enum class Leave { Close, Reset, SendAndClose };

// One raw connection attempt to 127.0.0.1:port that leaves at once; true if
// the handshake completed, false if it was refused.
bool hitAndRun(quint16 port, Leave leave, bool& refused) {
    refused = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 1000) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            connected = error == 0;
            refused = error == ECONNREFUSED;
        }
    } else if (!connected) {
        refused = errno == ECONNREFUSED;
    }
    if (connected && leave == Leave::SendAndClose)
        ::send(fd, "knock knock", 11, MSG_NOSIGNAL);
    if (connected && leave == Leave::Reset) {
        const linger noLinger{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    ::close(fd);
    return connected;
}

// A helper process that makes `attempts` connection attempts to the port
// and reports how they ended.
const char* const BurstScript = R"(
import socket, struct, sys
port, attempts = int(sys.argv[1]), int(sys.argv[2])
refused = connected = 0
for i in range(attempts):
    s = socket.socket()
    s.settimeout(2)
    try:
        s.connect(("127.0.0.1", port))
        connected += 1
        if i % 3 == 1:
            s.sendall(b"intruder\r\n")
        elif i % 3 == 2:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except ConnectionRefusedError:
        refused += 1
    except OSError:
        pass
    finally:
        s.close()
print("attempts=%d refused=%d connected=%d" % (attempts, refused, connected))
)";

} // namespace

Q_DECLARE_METATYPE(Leave)

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void stormOnListeningServer_data();
    void stormOnListeningServer();
    void clientRoleCycles();
    void burstWhileServerChats();
};

void TestSoak::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestSoak::init() {
    // Any warning is a defect.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestSoak::stormOnListeningServer_data() {
    QTest::addColumn<Leave>("leave");
    QTest::newRow("connect and close") << Leave::Close;
    QTest::newRow("connect, send and close") << Leave::SendAndClose;
    QTest::newRow("connect and reset") << Leave::Reset;
}

// A thousand peers dial the listening server role and leave at once. At most
// one of them is accepted (the role stops listening once it has a peer); a
// reset one waited for nothing and is no request, so the role listens on.
// Nobody else ever shows a line, and nothing leaks.
void TestSoak::stormOnListeningServer() {
    QFETCH(Leave, leave);

    Window w(Role::Server);
    QVERIFY(w.show());
    const quint16 port = testsupport::freePort();
    QVERIFY(w.type(w.port(), QString::number(port)));
    w.click(u"Command5"_s);
    const QString waiting = texts::server::WaitingLine;
    QCOMPARE(w.text(), waiting);

    std::unique_ptr<Footprint> footprint;
    int connected = 0;
    int refused = 0;
    for (int n = 0; n < WarmUpCycles + Cycles; ++n) {
        if (n == WarmUpCycles)
            footprint = std::make_unique<Footprint>("server storm");
        bool wasRefused = false;
        if (hitAndRun(port, leave, wasRefused))
            ++connected;
        else if (wasRefused)
            ++refused;
        QCoreApplication::processEvents(); // the window takes them as they come
    }
    qInfo("server storm: %d attempts, %d handshakes completed, %d refused", WarmUpCycles + Cycles,
          connected, refused);

    // The accepted one, if any, shows its request, its bytes and its close.
    // Its bytes only if they were read before the reset that our welcome
    // draws from a peer long gone: a reset discards what the kernel still
    // holds for us.
    const QString request = texts::server::requestLine(u"127.0.0.1"_s);
    const QString closed = texts::server::PeerClosedLine;
    QString expected = waiting;
    QString alsoFine = waiting;
    if (leave != Leave::Reset) {
        expected += request + closed;
        alsoFine =
            leave == Leave::SendAndClose
                ? waiting + request + texts::receivedLine(u"127.0.0.1"_s, u"knock knock"_s) + closed
                : expected;
    }
    QVERIFY(waitFor([&] {
        const QString text = w.text();
        return text == expected || text == alsoFine;
    }));
    expected = w.text();
    QVERIFY(footprint->flat());
    QCOMPARE(w.messages.texts, QStringList());

    // Then a real peer is served: at once if the role still listens, after
    // Open otherwise.
    if (leave != Leave::Reset) {
        w.click(u"Command5"_s);
        expected += waiting;
        QCOMPARE(w.text(), expected);
    }
    auto peer = SocatPeer::connect(port);
    QVERIFY(peer);
    expected += request;
    QVERIFY(waitFor([&] { return w.text() == expected; }));
    QCOMPARE(peer->waitForOutput(Welcome.size()), Welcome.toUtf8());
    QCOMPARE(w.messages.texts, QStringList());
}

// A thousand times: Connect, one line out, Disconnect, against a real server.
// The transcript holds exactly the four lines of every cycle, the server got
// every line, and descriptors and memory end where they started. The client
// transcript is cleared from the File menu every hundred cycles, as a user
// would, so that its growth does not hide a leak.
void TestSoak::clientRoleCycles() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Window w(Role::Client);
    QVERIFY(w.show());
    QVERIFY(w.type(w.host(), u"127.0.0.1"_s));
    QVERIFY(w.type(w.port(), QString::number(server.serverPort())));
    const QString connected = texts::client::connected(u"127.0.0.1"_s);

    QAction* clear = w.action(u"mnuClearC"_s);
    QVERIFY(clear);

    std::unique_ptr<Footprint> footprint;
    QString expected;
    for (int n = 0; n < WarmUpCycles + Cycles; ++n) {
        if (n == WarmUpCycles)
            footprint = std::make_unique<Footprint>("client cycles");
        if (n % 100 == 0) {
            QCOMPARE(w.text(), expected);
            clear->trigger();
            expected.clear();
            QCOMPARE(w.text(), expected);
        }
        w.click(u"Command1"_s);
        QVERIFY2(waitFor([&] { return w.status() == connected; }), qPrintable(QString::number(n)));
        QVERIFY(waitFor([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        peer->setParent(nullptr);

        const QString line = u"cycle %1"_s.arg(n);
        QVERIFY(w.sayPasted(line));
        QByteArray got;
        QVERIFY(waitFor([&] {
            got += peer->readAll();
            return got.size() >= line.size();
        }));
        QCOMPARE(got, line.toUtf8());

        w.click(u"Command3"_s);
        QVERIFY(waitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
        expected += texts::client::connectingLine(u"127.0.0.1"_s) + connected + CrLf +
                    texts::sentLine(line) + texts::client::OwnCloseLine;
    }
    QCOMPARE(w.text(), expected);
    QCOMPARE(w.messages.texts, QStringList());
    QVERIFY2(footprint->flat(), qPrintable(footprint->failure()));
}

// Several processes fire hundreds of connection attempts at the server role's
// port while it chats with its peer. It listens no more, so every attempt is
// refused by the system, nothing is written for any of them, and the chat in
// progress goes on undisturbed, byte for byte.
void TestSoak::burstWhileServerChats() {
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("the connection bursts are made by python3, which is not installed");

    Window w(Role::Server);
    QVERIFY(w.show());
    const quint16 port = testsupport::freePort();
    QVERIFY(w.type(w.port(), QString::number(port)));
    w.click(u"Command5"_s);
    auto peer = SocatPeer::connect(port);
    QVERIFY(peer);
    QString expected = texts::server::WaitingLine + texts::server::requestLine(u"127.0.0.1"_s);
    QVERIFY(waitFor([&] { return w.text() == expected; }));
    QCOMPARE(peer->waitForOutput(Welcome.size()), Welcome.toUtf8());
    QByteArray wire = Welcome.toUtf8();

    constexpr int Processes = 4;
    constexpr int AttemptsEach = 150;
    std::vector<std::unique_ptr<QProcess>> bursts;
    for (int n = 0; n < Processes; ++n) {
        auto burst = std::make_unique<QProcess>();
        burst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        burst->start(python, {u"-c"_s, QString::fromUtf8(BurstScript), QString::number(port),
                              QString::number(AttemptsEach)});
        QVERIFY(burst->waitForStarted(WaitMs));
        bursts.push_back(std::move(burst));
    }
    const auto running = [&] {
        for (const auto& burst : bursts) {
            if (burst->state() != QProcess::NotRunning)
                return true;
        }
        return false;
    };

    // Chat both ways for as long as the bursts last (bounded).
    int exchanges = 0;
    const QDeadlineTimer deadline(6 * WaitMs);
    while ((running() || exchanges < 3) && !deadline.hasExpired()) {
        const QString ours = u"line %1 from the server"_s.arg(exchanges);
        QVERIFY(w.sayPasted(ours));
        expected += texts::sentLine(ours);
        wire += ours.toUtf8();
        QCOMPARE(peer->waitForOutput(wire.size()), wire);

        const QByteArray theirs = "reply " + QByteArray::number(exchanges);
        peer->send(theirs);
        expected += texts::receivedLine(u"127.0.0.1"_s, QString::fromUtf8(theirs));
        QVERIFY(waitFor([&] { return w.text() == expected; }));
        ++exchanges;
    }
    QVERIFY(!running());

    int refused = 0;
    for (const auto& burst : bursts) {
        QCOMPARE(burst->exitStatus(), QProcess::NormalExit);
        QCOMPARE(burst->exitCode(), 0);
        const QString report = QString::fromUtf8(burst->readAllStandardOutput()).trimmed();
        const QRegularExpressionMatch m =
            QRegularExpression(u"^attempts=(\\d+) refused=(\\d+) connected=(\\d+)$"_s)
                .match(report);
        QVERIFY2(m.hasMatch(), qPrintable(report));
        QCOMPARE(m.captured(1).toInt(), AttemptsEach);
        QCOMPARE(m.captured(3).toInt(), 0);
        QCOMPARE(m.captured(2).toInt(), AttemptsEach);
        refused += m.captured(2).toInt();
    }
    qInfo("burst during a chat: %d processes, %d connection attempts refused, %d exchanges both "
          "ways meanwhile",
          Processes, refused, exchanges);

    QCOMPARE(w.text(), expected);
    QCOMPARE(w.status(), texts::server::connected(u"127.0.0.1"_s));
    QCOMPARE(peer->output(), wire);
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
