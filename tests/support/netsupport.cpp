#include "support/netsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <sys/socket.h>

namespace testsupport {

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port on loopback");
    return probe.serverPort();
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
    for (int line = 0; out.size() < size; ++line)
        out += QByteArray::number(line).rightJustified(8, '0') +
               " gr\xC3\xBC\xC3\x9F"
               "e \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    return out;
}

void dropMachineNotes() {
    if (!forwardMessage)
        forwardMessage = qInstallMessageHandler(dropNotice);
}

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

bool waitForListening(quint16 port) {
    // Lines of /proc/net/tcp{,6}: "sl local_address:port rem_address st ...",
    // the port in hex and state 0A meaning LISTEN.
    const auto listening = [port](const QString& table) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields.at(3) != "0A")
                continue;
            const QByteArray local = fields.at(1);
            bool ok = false;
            if (local.mid(local.lastIndexOf(':') + 1).toUShort(&ok, 16) == port && ok)
                return true;
        }
        return false;
    };
    QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        if (listening(QStringLiteral("/proc/net/tcp")) ||
            listening(QStringLiteral("/proc/net/tcp6")))
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool SocatPeer::start(const QStringList& args) {
    m_process.setProgram(QStringLiteral("socat"));
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    m_process.start();
    return m_process.waitForStarted(WaitMs);
}

std::unique_ptr<SocatPeer> SocatPeer::listen(quint16 port, const QByteArray& greeting) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    if (!peer->start({QStringLiteral("-b65536"), QStringLiteral("-"),
                      QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)}))
        return nullptr;
    if (!greeting.isEmpty())
        peer->send(greeting); // buffered by socat until the connection is up
    return peer;
}

std::unique_ptr<SocatPeer> SocatPeer::listening(quint16 port, const QByteArray& greeting) {
    auto peer = listen(port, greeting);
    if (peer && !waitForListening(port))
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

namespace {
// socat takes a colon for the end of a parameter unless it is escaped.
const QString LineService = QStringLiteral("EXEC:sed -u s/^/echo\\:/");
} // namespace

std::unique_ptr<SocatPeer> SocatPeer::lineServiceListening(quint16 port) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    if (!peer->start({QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                      LineService}))
        return nullptr;
    if (!waitForListener(port)) // a probe only starts a service of its own
        peer.reset();
    return peer;
}

std::unique_ptr<SocatPeer> SocatPeer::lineServiceDialling(quint16 port) {
    std::unique_ptr<SocatPeer> peer(new SocatPeer);
    if (!peer->start({QStringLiteral("TCP4:127.0.0.1:%1").arg(port), LineService}))
        return nullptr;
    return peer;
}

SocatPeer::~SocatPeer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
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

} // namespace testsupport
