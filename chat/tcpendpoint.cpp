#include "chat/tcpendpoint.h"

#include "chat/hostlookup.h"
#include "chat/outbox.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QScopedValueRollback>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

bool isPortNumber(qint32 port) {
    return port >= 1 && port <= 65535;
}

// Characters that show as nothing, as a blank or as something else than they
// are: controls, format characters (zero-width, soft hyphen, bidi controls),
// separators, unassigned and private code points and lone surrogates. A host
// holding one would show in every transcript prefix as a different text from
// the name connected to.
bool holdsHiddenCharacter(const QString& host) {
    for (qsizetype i = 0; i < host.size(); ++i) {
        char32_t c = host.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < host.size() && host.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(host.at(i), host.at(i + 1));
            ++i;
        }
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            if (c == U'\u2800') // braille pattern blank: a blank that IDNA takes for a letter
                return true;
        }
    }
    return false;
}

// IDNA maps many characters to others before a name is looked up: full-width
// letters and digits to ASCII, the ideographic full stop to ".", ligatures to
// their letters, and it drops some invisible ones. A name is taken only when
// each of its labels is what IDNA makes of it (up to case and canonical
// composition), or that label's ASCII form, so the name shown is the name
// looked up.
bool mapsToItself(const QString& host) {
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return false;
    const QStringList typed = host.split(u'.');
    const QByteArrayList mapped = ace.split('.');
    if (typed.size() != mapped.size())
        return false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QString label = typed.at(i).normalized(QString::NormalizationForm_C);
        if (label.compare(QLatin1StringView(mapped.at(i)), Qt::CaseInsensitive) != 0 &&
            label.compare(QUrl::fromAce(mapped.at(i), QUrl::IgnoreIDNWhitelist),
                          Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool isPlausibleHostName(const QString& host) {
    if (host.size() > 253)
        return false;
    if (host.contains(u'/') || host.contains(u'@'))
        return false;
    return mapsToItself(host);
}

// What the socket engine's words for a failed attempt mean; the engine
// reports both kinds of unreachable as one NetworkError.
TcpEndpoint::Failure reasonOf(const QTcpSocket& socket) {
    using Failure = TcpEndpoint::Failure;
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return Failure::Refused;
    case QAbstractSocket::SocketTimeoutError:
        return Failure::TimedOut;
    case QAbstractSocket::HostNotFoundError:
        return Failure::HostNotFound;
    default:
        break;
    }
    const QString said = socket.errorString();
    const auto engineSays = [&said](const char* text) {
        return said == QCoreApplication::translate("QNativeSocketEngine", text);
    };
    if (engineSays("Network unreachable"))
        return Failure::NetworkUnreachable;
    if (engineSays("Host unreachable"))
        return Failure::HostUnreachable;
    if (engineSays("Connection timed out"))
        return Failure::TimedOut;
    return Failure::Other;
}

QString dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

LookupAbandoned::LookupAbandoned()
    : EndpointError("the lookup was abandoned") {}

PeerNotReading::PeerNotReading(qint64 bytesWaiting)
    : EndpointError("the peer is not reading")
    , m_bytesWaiting(bytesWaiting) {}

TcpEndpoint::TcpEndpoint(QObject* parent)
    : QObject(parent) {
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &TcpEndpoint::onConnectTimeout);
    m_readPace.setSingleShot(true);
    connect(&m_readPace, &QTimer::timeout, this, &TcpEndpoint::onReadPaced);
}

TcpEndpoint::~TcpEndpoint() {
    // Detach everything first so no socket signal reaches a half-destroyed endpoint.
    for (auto& [id, pending] : m_pending) {
        if (pending.socket)
            pending.socket->disconnect(this);
    }
    if (m_socket)
        m_socket->disconnect(this);
    if (m_server)
        m_server->disconnect(this);
    // No event loop runs for this endpoint again (the program may be ending):
    // what is still queued for a peer goes out now, within each bound.
    if (m_outbox)
        m_outbox->close(CloseStallMs, CloseLingerMs, false);
    for (Outbox* outbox : findChildren<Outbox*>(Qt::FindDirectChildrenOnly))
        outbox->finishNow();
}

void TcpEndpoint::setRemoteHost(const QString& host) {
    try {
        setRemoteHostOrThrow(host);
    } catch (const LookupAbandoned&) {
        throw; // nothing is known of the host
    } catch (const EndpointError& error) {
        setFailure({Failure::HostNotFound, host, m_remotePort, QString::fromUtf8(error.what())});
        throw;
    }
}

void TcpEndpoint::setRemoteHostOrThrow(const QString& host) {
    // QHostAddress forgives blanks and line ends around an address; a host never has them.
    if (holdsHiddenCharacter(host))
        throw EndpointError("not a host name or address");
    QString literal = host;
    if (literal.size() > 2 && literal.front() == u'[' && literal.back() == u']')
        literal = literal.mid(1, literal.size() - 2);

    QList<QHostAddress> addresses;
    QHostAddress address;
    if (address.setAddress(literal)) {
        // An address is ASCII throughout, its IPv6 scope (an interface) included.
        if (std::any_of(host.cbegin(), host.cend(), [](QChar c) { return c.unicode() > 0x7e; }))
            throw EndpointError("not a host name or address");
        addresses = {address};
    } else {
        if (host.isEmpty() || !isPlausibleHostName(host))
            throw EndpointError("not a host name or address");
        addresses = lookUp(host);
    }
    m_remoteHost = host;
    m_remoteAddresses = addresses;
}

QList<QHostAddress> TcpEndpoint::lookUp(const QString& host) {
    HostLookup lookup;
    const QScopedValueRollback current(m_lookup, &lookup);
    switch (lookup.run(host, m_resolveTimeoutMs)) {
    case HostLookup::Outcome::Found:
        return lookup.addresses();
    case HostLookup::Outcome::Abandoned:
        throw LookupAbandoned();
    case HostLookup::Outcome::NotFound:
    case HostLookup::Outcome::TimedOut:
        break;
    }
    throw EndpointError("host not found");
}

void TcpEndpoint::abandonLookup() {
    if (m_lookup)
        m_lookup->abandon();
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
    setFailure({});
    m_attemptFailure = {};
    setPhase(Phase::Connecting);
    m_nextAddress = 0;
    connectToNextAddress();
}

void TcpEndpoint::connectToNextAddress() {
    if (m_nextAddress >= m_remoteAddresses.size()) {
        // No address answered: back to closed, silently, ready for reuse.
        dropSocket();
        m_connectTimer.stop();
        setFailure(m_attemptFailure);
        setPhase(Phase::Closed);
        return;
    }
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QTcpSocket::connected, this, &TcpEndpoint::onConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpEndpoint::onSocketError);
    socket->connectToHost(m_remoteAddresses.at(m_nextAddress++),
                          static_cast<quint16>(m_remotePort));
    m_connectTimer.start(m_connectTimeoutMs);
}

void TcpEndpoint::onConnectTimeout() {
    if (m_state != Phase::Connecting || !m_socket)
        return;
    noteAttemptFailure(Failure::TimedOut, QStringLiteral("no answer"));
    dropSocket();
    connectToNextAddress();
}

// Keeps the most telling reason among the addresses tried: a refusal shows the
// host is there, so it wins over the others.
void TcpEndpoint::noteAttemptFailure(Failure reason, const QString& detail) {
    if (m_attemptFailure.reason == Failure::Refused && reason != Failure::Refused)
        return;
    m_attemptFailure = {reason, m_remoteHost, m_remotePort, detail};
}

void TcpEndpoint::setPhase(Phase phase) {
    if (m_state == phase)
        return;
    m_state = phase;
    Q_EMIT stateChanged();
}

void TcpEndpoint::setFailure(AttemptFailure failure) {
    if (failure.reason == Failure::None && m_lastFailure.reason == Failure::None)
        return;
    m_lastFailure = std::move(failure);
    Q_EMIT stateChanged();
}

qint64 TcpEndpoint::bytesWaiting() const {
    return m_outbox ? m_outbox->bytesToWrite() : 0;
}

void TcpEndpoint::Listen() {
    if (!m_server || m_state == Phase::Listening)
        throw EndpointError("no local port bound");
    connect(m_server, &QTcpServer::newConnection, this, &TcpEndpoint::onNewConnection,
            Qt::UniqueConnection);
    m_server->resumeAccepting();
    setPhase(Phase::Listening);
}

void TcpEndpoint::onNewConnection() {
    while (m_server && m_state == Phase::Listening && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this); // survives a Close() of the listener inside the handler
        Outbox* outbox = socket->peerAddress().isNull()
                             ? nullptr
                             : Outbox::attach(socket->socketDescriptor(), this);
        if (!outbox) {
            // Reset while it waited in the backlog (no peer is left to name or
            // greet), or no descriptor left to write to it: no request, and
            // the listening goes on.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Held to one read's worth until accepted: a handler that runs an
        // event loop first lets the socket read, and TCP holds the rest back.
        socket->setReadBufferSize(ReadChunk);
        const qint32 id = ++m_lastRequestID;
        // Named now: a peer that closes before Accept takes its address with it.
        m_pending.emplace(
            id, Pending{socket, outbox, dotted(socket->peerAddress()), socket->peerPort()});

        Q_EMIT connectionRequest(id);

        // A request the handler did not accept is turned away.
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            delete it->second.outbox;
            if (it->second.socket) {
                it->second.socket->abort();
                it->second.socket->deleteLater();
            }
            m_pending.erase(it);
        }
    }
}

void TcpEndpoint::Accept(qint32 requestID) {
    const auto it = m_pending.find(requestID);
    if (it == m_pending.end() || !it->second.socket || !it->second.outbox)
        throw EndpointError("no such connection request");
    QTcpSocket* socket = it->second.socket;
    Outbox* outbox = it->second.outbox;
    QString peerIP = std::move(it->second.peerIP);
    const quint16 peerPort = it->second.peerPort;
    m_pending.erase(it);

    const quint16 localPort = socket->localPort();
    dropSocket();
    dropServer(); // the endpoint is this connection now and listens no more
    adoptSocket(socket, outbox);
    m_remoteHostIP = std::move(peerIP);
    m_peerPort = peerPort;
    if (localPort != 0)
        m_localPort = localPort;
    // A handler that ran an event loop before it accepted let the socket read
    // (and even see the close) with no one told: what it holds is offered
    // after this handler, before anything that arrives later.
    QMetaObject::invokeMethod(this, &TcpEndpoint::onReadyRead, Qt::QueuedConnection);
}

void TcpEndpoint::adoptSocket(QTcpSocket* socket, Outbox* outbox) {
    m_socket = socket;
    m_outbox = outbox;
    setPhase(Phase::Connected);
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
    m_connectTimer.stop();
    Outbox* outbox = Outbox::attach(socket->socketDescriptor(), this);
    if (!outbox) {
        // No descriptor left to write with: as good as refused.
        dropSocket();
        connectToNextAddress();
        return;
    }
    adoptSocket(socket, outbox);
    m_remoteHostIP = dotted(socket->peerAddress());
    m_peerPort = socket->peerPort();
    m_localPort = socket->localPort();
    Q_EMIT connected();
}

void TcpEndpoint::onSocketError() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != m_socket)
        return;
    if (m_state == Phase::Connecting) {
        // This address did not answer; the next one might.
        noteAttemptFailure(reasonOf(*socket), socket->errorString());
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
    if (m_readPacing == ReadPace::Holding)
        return; // the pace's end reads what came meanwhile
    m_readPacing = ReadPace::None;
    m_readPace.stop();
    const qint64 read = m_socket->read(m_readBuffer.data(), ReadChunk);
    const bool small = read > 0 && read < SmallRead;
    const bool smallInARow =
        small && m_sinceSmallRead.isValid() && m_sinceSmallRead.elapsed() < ReadPaceMs;
    if (small)
        m_sinceSmallRead.start();
    else if (read > 0)
        m_sinceSmallRead.invalidate();
    if (read > 0)
        takeBytes(QByteArrayView(m_readBuffer.constData(), read));
    if (!m_socket)
        return; // the handler closed us
    if (smallInARow && m_socket->bytesAvailable() == 0 &&
        m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->setReadBufferSize(1);
        m_readPacing = ReadPace::Holding;
        m_readPace.start(ReadPaceMs);
        return;
    }
    if (m_socket->bytesAvailable() > 0) {
        // Yield to the event loop between chunks so a flood cannot starve it.
        QMetaObject::invokeMethod(this, &TcpEndpoint::onReadyRead, Qt::QueuedConnection);
    } else if (m_socket->state() != QAbstractSocket::ConnectedState) {
        onPeerGone();
    }
}

void TcpEndpoint::onReadPaced() {
    if (!m_socket)
        return;
    if (m_readPacing == ReadPace::Holding) {
        // Room again: the socket reads what the kernel kept behind the held
        // byte and says so, so a segment is not parted at that byte.
        m_readPacing = ReadPace::Released;
        m_socket->setReadBufferSize(ReadChunk);
        m_readPace.start(ReadPaceMs);
        return;
    }
    onReadyRead(); // nothing followed the held byte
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
    // Everything that arrived before the close is offered first, in order:
    // a dataArrival() slot that ran an event loop of its own held back the
    // socket's readyRead(), so bytes may wait here that were never offered.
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
    setPhase(Phase::PeerClosed);
    // A peer that only half-closed still reads: what is queued goes on to it.
    if (Outbox* outbox = m_outbox) {
        m_outbox = nullptr;
        outbox->close(CloseStallMs, CloseLingerMs, true);
    }
    Q_EMIT closed();
}

void TcpEndpoint::SendData(const QString& text) {
    // The socket itself may have read the peer's FIN already, before the
    // close is reported: a peer that half-closed still reads what we send.
    if (m_state != Phase::Connected || !m_socket || !m_outbox || m_outbox->broken())
        throw EndpointError("not connected");
    if (text.isEmpty())
        return;
    // A peer that stops reading must not make us hold everything the user
    // goes on sending.
    if (m_outbox->bytesToWrite() >= MaxUnsentBytes)
        throw PeerNotReading(m_outbox->bytesToWrite());
    m_outbox->write(text.toUtf8());
}

void TcpEndpoint::GetData(QString& text) {
    m_taken = std::exchange(m_received, QString());
    text = m_taken; // shared, not copied
}

void TcpEndpoint::Close() noexcept {
    const bool heldSomething = m_state != Phase::Closed;
    dropSocket();
    dropServer();
    if (heldSomething)
        setFailure({});
    setPhase(Phase::Closed);
}

void TcpEndpoint::dropSocket() noexcept {
    // Unsent bytes go out, then our FIN, within the bound; the outbox holds
    // the connection open until then, so the socket can go at once.
    if (Outbox* outbox = m_outbox) {
        m_outbox = nullptr;
        outbox->close(CloseStallMs, CloseLingerMs, false);
    }
    m_readPace.stop();
    m_readPacing = ReadPace::None;
    m_sinceSmallRead.invalidate();
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    m_socket = nullptr;
    socket->disconnect(this);
    if (socket->localPort() != 0)
        m_localPort = socket->localPort();
    socket->abort();
    socket->deleteLater();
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
