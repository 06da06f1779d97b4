#include "chat/tcpendpoint.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace {

// Grace period for a closing socket to hand its unsent bytes to the kernel.
constexpr int CloseLingerMs = 5000;

bool isPortNumber(qint32 port) {
    return port >= 1 && port <= 65535;
}

bool isPlausibleHostName(const QString& host) {
    if (host.size() > 253)
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'@')
            return false;
    }
    return !QUrl::toAce(host).isEmpty();
}

// Resolves on a pool thread and waits at most timeoutMs, so a dead resolver
// cannot freeze the window for long. The wait blocks the UI thread on purpose:
// no other handler may run while the host is being set.
QList<QHostAddress> resolve(const QString& host, int timeoutMs) {
    auto promise = std::make_shared<std::promise<QList<QHostAddress>>>();
    auto result = promise->get_future();
    QThreadPool::globalInstance()->start(
        [promise, host] { promise->set_value(QHostInfo::fromName(host).addresses()); });
    if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return {};
    return result.get();
}

QString dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

TcpEndpoint::TcpEndpoint(QObject* parent)
    : QObject(parent) {}

TcpEndpoint::~TcpEndpoint() {
    // Detach everything first so no socket signal reaches a half-destroyed endpoint.
    for (auto& [id, socket] : m_pending) {
        if (socket)
            socket->disconnect(this);
    }
    if (m_socket)
        m_socket->disconnect(this);
    if (m_server)
        m_server->disconnect(this);
}

void TcpEndpoint::setRemoteHost(const QString& host) {
    // QHostAddress forgives blanks and line ends around an address; a host never has them.
    if (std::any_of(host.cbegin(), host.cend(),
                    [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }))
        throw EndpointError("not a host name or address");
    QString literal = host;
    if (literal.size() > 2 && literal.front() == u'[' && literal.back() == u']')
        literal = literal.mid(1, literal.size() - 2);

    QList<QHostAddress> addresses;
    QHostAddress address;
    if (address.setAddress(literal)) {
        addresses = {address};
    } else {
        if (host.isEmpty() || !isPlausibleHostName(host))
            throw EndpointError("not a host name or address");
        addresses = resolve(host, ResolveTimeoutMs);
        if (addresses.isEmpty())
            throw EndpointError("host not found");
    }
    m_remoteHost = host;
    m_remoteAddresses = addresses;
}

void TcpEndpoint::setRemotePort(qint32 port) {
    if (!isPortNumber(port))
        throw EndpointError("port out of range");
    m_remotePort = port;
}

qint32 TcpEndpoint::LocalPort() const {
    if (m_socket && m_socket->localPort() != 0)
        return m_socket->localPort();
    if (m_server && m_server->isListening())
        return m_server->serverPort();
    if (m_localPort == 0)
        throw EndpointError("no local port yet");
    return m_localPort;
}

void TcpEndpoint::setLocalPort(qint32 port) {
    if (!isPortNumber(port))
        throw EndpointError("port out of range");
    if (m_server || m_state == Phase::Connected || m_state == Phase::Connecting)
        throw EndpointError("endpoint is in use");

    dropSocket();
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::Any, static_cast<quint16>(port))) {
        const QString reason = server->errorString();
        delete server;
        throw EndpointError(reason.toStdString());
    }
    // Bound now so the port is ours; connections wait in the backlog until Listen().
    server->pauseAccepting();
    m_server = server;
    m_localPort = port;
}

QString TcpEndpoint::RemoteHostIP() const {
    return m_remoteHostIP;
}

QString TcpEndpoint::LocalIP() const {
    QHostAddress best;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
        if (best.isNull())
            best = address;
    }
    return best.isNull() ? QStringLiteral("127.0.0.1") : best.toString();
}

void TcpEndpoint::Connect() {
    if (m_remoteAddresses.isEmpty() || m_remotePort == 0)
        throw EndpointError("no host or port set");
    dropSocket();
    dropServer();
    m_state = Phase::Connecting;
    m_nextAddress = 0;
    connectToNextAddress();
}

void TcpEndpoint::connectToNextAddress() {
    if (m_nextAddress >= m_remoteAddresses.size()) {
        // Every address refused: back to closed, silently, ready for reuse.
        dropSocket();
        m_state = Phase::Closed;
        return;
    }
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QTcpSocket::connected, this, &TcpEndpoint::onConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpEndpoint::onSocketError);
    socket->connectToHost(m_remoteAddresses.at(m_nextAddress++),
                          static_cast<quint16>(m_remotePort));
}

void TcpEndpoint::Listen() {
    if (!m_server || m_state == Phase::Listening)
        throw EndpointError("no local port bound");
    connect(m_server, &QTcpServer::newConnection, this, &TcpEndpoint::onNewConnection,
            Qt::UniqueConnection);
    m_server->resumeAccepting();
    m_state = Phase::Listening;
}

void TcpEndpoint::onNewConnection() {
    while (m_server && m_state == Phase::Listening && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this); // survives a Close() of the listener inside the handler
        if (socket->peerAddress().isNull()) {
            // Reset while it waited in the backlog: no peer is left to name or
            // greet, so it is no request, and the listening goes on.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const qint32 id = ++m_lastRequestID;
        m_pending.emplace(id, socket);

        Q_EMIT connectionRequest(id);

        // A request the handler did not accept is turned away.
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            if (it->second) {
                it->second->abort();
                it->second->deleteLater();
            }
            m_pending.erase(it);
        }
    }
}

void TcpEndpoint::Accept(qint32 requestID) {
    const auto it = m_pending.find(requestID);
    if (it == m_pending.end() || !it->second)
        throw EndpointError("no such connection request");
    QTcpSocket* socket = it->second;
    m_pending.erase(it);

    dropSocket();
    dropServer(); // the endpoint is this connection now and listens no more
    adoptSocket(socket);
    m_remoteHostIP = dotted(socket->peerAddress());
    m_localPort = socket->localPort();
    // Bytes (or even the close) may already be waiting; look after this handler.
    QMetaObject::invokeMethod(this, &TcpEndpoint::onReadyRead, Qt::QueuedConnection);
}

void TcpEndpoint::adoptSocket(QTcpSocket* socket) {
    m_socket = socket;
    m_state = Phase::Connected;
    m_decoder.reset();
    m_received.clear();
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QTcpSocket::readyRead, this, &TcpEndpoint::onReadyRead, Qt::UniqueConnection);
    connect(socket, &QTcpSocket::disconnected, this, &TcpEndpoint::onPeerGone,
            Qt::UniqueConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpEndpoint::onSocketError,
            Qt::UniqueConnection);
}

void TcpEndpoint::onConnected() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != m_socket || m_state != Phase::Connecting)
        return;
    adoptSocket(socket);
    m_remoteHostIP = dotted(socket->peerAddress());
    m_localPort = socket->localPort();
    Q_EMIT connected();
}

void TcpEndpoint::onSocketError() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != m_socket)
        return;
    if (m_state == Phase::Connecting) {
        // This address did not answer; the next one might.
        dropSocket();
        connectToNextAddress();
    } else if (m_state == Phase::Connected && socket->state() != QAbstractSocket::ConnectedState) {
        onPeerGone();
    }
}

void TcpEndpoint::onReadyRead() {
    if (!m_socket || m_state != Phase::Connected)
        return;
    // Read into the same buffer every time: a flood then allocates nothing.
    if (m_readBuffer.size() != ReadChunk)
        m_readBuffer.resize(ReadChunk);
    const qint64 read = m_socket->read(m_readBuffer.data(), ReadChunk);
    if (read > 0)
        takeBytes(QByteArrayView(m_readBuffer.constData(), read));
    if (!m_socket)
        return; // the handler closed us
    if (m_socket->bytesAvailable() > 0) {
        // Yield to the event loop between chunks so a flood cannot starve it.
        QMetaObject::invokeMethod(this, &TcpEndpoint::onReadyRead, Qt::QueuedConnection);
    } else if (m_socket->state() != QAbstractSocket::ConnectedState) {
        onPeerGone();
    }
}

void TcpEndpoint::takeBytes(QByteArrayView bytes) {
    if (m_received.isEmpty() && m_taken.isDetached()) {
        // The handler has let go of what it took last: its storage is
        // decoded into again.
        m_received = std::exchange(m_taken, QString());
        m_received.truncate(0);
    }
    const qsizetype before = m_received.size();
    m_decoder.feed(bytes, m_received);
    if (m_received.size() == before)
        return; // only part of a character so far
    Q_EMIT dataArrival(static_cast<qint32>(m_received.size()));
}

void TcpEndpoint::onPeerGone() {
    if (m_state != Phase::Connected || !m_socket)
        return;
    // Everything that arrived before the close is offered first, in order.
    while (m_socket && m_socket->bytesAvailable() > 0)
        takeBytes(m_socket->read(ReadChunk));
    if (!m_socket || m_state != Phase::Connected)
        return;
    if (m_decoder.hasPending()) {
        // A character cut off by the close.
        m_received += m_decoder.finish();
        Q_EMIT dataArrival(static_cast<qint32>(m_received.size()));
        if (!m_socket || m_state != Phase::Connected)
            return;
    }
    m_socket->disconnect(this);
    m_state = Phase::PeerClosed;
    Q_EMIT closed();
}

void TcpEndpoint::SendData(const QString& text) {
    if (m_state != Phase::Connected || !m_socket ||
        m_socket->state() != QAbstractSocket::ConnectedState)
        throw EndpointError("not connected");
    if (text.isEmpty())
        return;
    // The socket buffers without limit; a peer that stops reading must not
    // make us hold everything the user goes on sending.
    if (m_socket->bytesToWrite() >= MaxUnsentBytes)
        throw EndpointError("the peer is not reading");
    if (m_socket->write(text.toUtf8()) < 0)
        throw EndpointError(m_socket->errorString().toStdString());
}

void TcpEndpoint::GetData(QString& text) {
    m_taken = std::exchange(m_received, QString());
    text = m_taken; // shared, not copied
}

void TcpEndpoint::Close() noexcept {
    dropSocket();
    dropServer();
    m_state = Phase::Closed;
}

void TcpEndpoint::dropSocket() noexcept {
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    m_socket = nullptr;
    socket->disconnect(this);
    if (socket->localPort() != 0)
        m_localPort = socket->localPort();
    // Let unsent bytes go out, then FIN; never wait on a peer that stopped reading.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(CloseLingerMs, socket, &QObject::deleteLater);
    }
    m_received.clear();
}

void TcpEndpoint::dropServer() noexcept {
    QTcpServer* server = m_server;
    if (!server)
        return;
    m_server = nullptr;
    server->disconnect(this);
    server->close();
    server->deleteLater(); // connections still queued in it go with it
}
