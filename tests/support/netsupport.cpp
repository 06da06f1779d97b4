#include "support/netsupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace testsupport {

namespace {
QSet<quint16>& portsHandedOut() {
    static QSet<quint16> ports;
    return ports;
}
} // namespace

quint16 freePort() {
    // The probes stay open until a new port is found, so the kernel cannot
    // offer the same one twice in this loop.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto& probe = probes.emplace_back(std::make_unique<QTcpServer>());
        if (!probe->listen(QHostAddress::LocalHost, 0))
            qFatal("no free port on loopback");
        const quint16 port = probe->serverPort();
        if (!portsHandedOut().contains(port)) {
            portsHandedOut().insert(port);
            return port;
        }
    }
    qFatal("the kernel offers only ports handed out before");
}

quint16 freePortBelow(quint16 limit) {
    for (quint16 port = limit - 1; port >= 1024; --port) {
        if (portsHandedOut().contains(port))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            portsHandedOut().insert(port);
            return port;
        }
    }
    return 0;
}

namespace {
QtMessageHandler forwardMessage = nullptr;

void dropNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(QStringLiteral("This plugin does not support ")) ||
         message.trimmed().startsWith(QStringLiteral("OpenType support missing for "))))
        return;
    forwardMessage(type, context, message);
}
} // namespace

bool resetOnClose(QTcpSocket& socket) {
    // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
    const linger noLinger{1, 0};
    return ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER,
                        &noLinger, sizeof noLinger) == 0;
}

bool setReceiveBuffer(qintptr descriptor, int bytes) {
    return ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_RCVBUF, &bytes,
                        sizeof bytes) == 0;
}

QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs) {
    QByteArray got;
    const bool complete = QTest::qWaitFor(
        [&] {
            // Takes all that is there, so the result can be longer than `size`.
            got += socket.readAll();
            return got.size() >= size;
        },
        timeoutMs);
    Q_UNUSED(complete);
    return got;
}

QByteArray numberedText(qsizetype size) {
    QByteArray out;
    out.reserve(size + 64);
    // Each line is 26 bytes, so a size of 100 gives four lines, 104 bytes. The overshoot stays
    // below the 64 bytes reserved. The literal is split before "e" because a hex escape would take
    // that letter as another digit.
    for (int line = 0; out.size() < size; ++line)
        out += QByteArray::number(line).rightJustified(8, '0') +
               " gr\xC3\xBC\xC3\x9F"
               "e \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    return out;
}

void dropMachineNotes() {
    // Installing twice would return dropNotice itself as the previous handler, and forwarding
    // would then recurse without end.
    if (!forwardMessage)
        forwardMessage = qInstallMessageHandler(dropNotice);
}

// Probes with real connections, so a listener that accepts only one would spend it here.
bool waitForListener(quint16 port) {
    QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

bool SocatPeer::start(const QStringList& args) {
    m_process.setProgram(QStringLiteral("socat"));
    m_process.setArguments(QStringList{QStringLiteral("-d"), QStringLiteral("-d")} + args);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { readReports(); });
    m_process.start();
    return m_process.waitForStarted(WaitMs);
}

// socat's notices ("... socat[pid] N listening on AF=2 127.0.0.1:5000") are
// read here; anything else it says (warnings, errors) goes on to this
// process's standard error, as it did before socat was asked to report.
void SocatPeer::readReports() {
    m_reports += m_process.readAllStandardError();
    static const QRegularExpression listeningOn(
        QStringLiteral(" N listening on AF=2 [0-9.]+:(\\d+)$"));
    static const QRegularExpression accepted(
        QStringLiteral(" N accepting connection from AF=2 [0-9.]+:(\\d+) on AF=2 [0-9.]+:(\\d+)$"));
    // Handles whole lines only; an unfinished tail stays in m_reports until its newline arrives.
    for (qsizetype end = m_reports.indexOf('\n'); end >= 0; end = m_reports.indexOf('\n')) {
        const QString line = QString::fromLocal8Bit(m_reports.left(end));
        m_reports.remove(0, end + 1);
        if (const auto match = listeningOn.match(line); match.hasMatch()) {
            m_listening = match.captured(1).toUShort() == m_port;
        } else if (const auto match = accepted.match(line); match.hasMatch()) {
            if (match.captured(2).toUShort() == m_port)
                m_peerPort = match.captured(1).toUShort();
        } else if (!line.contains(QStringLiteral("] N "))) {
            const QByteArray text = line.toLocal8Bit() + '\n';
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        }
    }
}

std::unique_ptr<SocatPeer> SocatPeer::listen(quint16 port, const QByteArray& greeting) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    // Set before the start, since readReports() compares each reported port with it.
    peer->m_port = port;
    if (!peer->start({QStringLiteral("-b65536"), QStringLiteral("-"),
                      QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)}))
        return nullptr;
    if (!greeting.isEmpty())
        peer->send(greeting); // buffered by socat until the connection is up
    return peer;
}

std::unique_ptr<SocatPeer> SocatPeer::listening(quint16 port, const QByteArray& greeting) {
    auto peer = listen(port, greeting);
    // Its own report, not a probe: a probe would use up its one connection.
    if (peer && !QTest::qWaitFor([&] { return peer->m_listening; }, WaitMs))
        peer.reset();
    return peer;
}

std::unique_ptr<SocatPeer> SocatPeer::connect(quint16 port) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    if (!peer->start({QStringLiteral("-b65536"), QStringLiteral("-"),
                      QStringLiteral("TCP4:127.0.0.1:%1").arg(port)}))
        return nullptr;
    return peer;
}

quint16 SocatPeer::waitForPeerPort() {
    return QTest::qWaitFor([this] { return m_peerPort != 0; }, WaitMs) ? m_peerPort : 0;
}

namespace {
// socat takes a colon for the end of a parameter unless it is escaped.
const QString LineService = QStringLiteral("EXEC:sed -u s/^/echo\\:/");
} // namespace

std::unique_ptr<SocatPeer> SocatPeer::lineServiceListening(quint16 port) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    // With fork, each connection gets its own child and the parent goes on listening.
    if (!peer->start({QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                      LineService}))
        return nullptr;
    if (!waitForListener(port)) // a probe only starts a service of its own
        peer.reset();
    return peer;
}

std::unique_ptr<SocatPeer> SocatPeer::lineServiceDialling(quint16 port) {
    // Returns once the process runs, which can be before its connection is up.
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    if (!peer->start({QStringLiteral("TCP4:127.0.0.1:%1").arg(port), LineService}))
        return nullptr;
    return peer;
}

SocatPeer::~SocatPeer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waiting here lets the output handlers finish while the buffers they fill still exist;
        // those members are destroyed before m_process.
        m_process.waitForFinished(WaitMs);
    }
}

void SocatPeer::send(const QByteArray& bytes) {
    m_process.write(bytes);
    m_process.waitForBytesWritten(WaitMs);
}

void SocatPeer::closeInput() {
    m_process.closeWriteChannel();
}

QByteArray SocatPeer::waitForOutput(qsizetype bytes) {
    QDeadlineTimer deadline(WaitMs);
    // Output is never consumed, so `bytes` counts from the start of the conversation, not from the
    // previous call.
    while (m_output.size() < bytes && !deadline.hasExpired())
        QTest::qWait(10);
    return m_output;
}

bool SocatPeer::waitForExit() {
    QDeadlineTimer deadline(WaitMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return m_process.state() == QProcess::NotRunning;
}

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that cannot be started also fails the wait; the exit code means something only after
    // a normal exit.
    return tool.waitForFinished(WaitMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

} // namespace testsupport
