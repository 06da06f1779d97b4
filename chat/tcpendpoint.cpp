#include "chat/tcpendpoint.h"

#include "chat/hostlookup.h"
#include "chat/outbox.h"
#include "chat/tlslistener.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QScopedValueRollback>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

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

// An address and port as written in a URL: 127.0.0.1:5000, [::1]:5000.
QString addressAndPort(const QHostAddress& address, quint16 port) {
    const QString text = dotted(address);
    const QString host = text.contains(u':') ? u'[' + text + u']' : text;
    return host + u':' + QString::number(port);
}

WireEvent::Kind eventOf(TcpEndpoint::Failure reason) {
    using Failure = TcpEndpoint::Failure;
    using Kind = WireEvent::Kind;
    switch (reason) {
    case Failure::Refused:
        return Kind::Refused;
    case Failure::TimedOut:
        return Kind::NoAnswer;
    case Failure::HostNotFound:
        return Kind::HostNotFound;
    case Failure::NetworkUnreachable:
        return Kind::NetworkUnreachable;
    case Failure::HostUnreachable:
        return Kind::HostUnreachable;
    case Failure::None:
    case Failure::Other:
    case Failure::TlsRejected: // the reasons come as a TLS event of their own
    case Failure::TlsFailed:
        break;
    }
    return Kind::ConnectFailed;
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
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &TcpEndpoint::onHandshakeTimeout);
    // What TLS came to is an event of the connection like any other.
    connect(this, &TcpEndpoint::tlsReport, this,
            [this](const QString& text) { note(WireEvent::Kind::Tls, {}, text); });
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
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
        tls && tls->isEncrypted() && tls->state() == QAbstractSocket::ConnectedState)
        closeTlsGently(tls);
    for (const QPointer<QSslSocket>& tls : std::as_const(m_closingTls)) {
        if (tls && tls->state() != QAbstractSocket::UnconnectedState)
            tls->waitForDisconnected(CloseStallMs);
    }
}

void TcpEndpoint::setRemoteHost(const QString& host) {
    try {
        setRemoteHostOrThrow(host);
    } catch (const LookupAbandoned&) {
        throw; // nothing is known of the host
    } catch (const EndpointError& error) {
        setFailure({Failure::HostNotFound,
                    host,
                    m_remotePort,
                    QString::fromUtf8(error.what()),
                    {},
                    false});
        note(WireEvent::Kind::HostNotFound, {}, host, 0, QString::fromUtf8(error.what()));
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

    noteClosingByUs();
    dropSocket();
    QTcpServer* server = nullptr;
    if (m_acceptTls && m_identity) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QList<QSslCertificate>{m_identity->certificate} +
                                               m_identity->chain);
        configuration.setPrivateKey(m_identity->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* tlsServer = new TlsListener(configuration, m_handshakeTimeoutMs, this);
        connect(tlsServer, &TlsListener::peerFailed, this, &TcpEndpoint::onPeerHandshakeFailed);
        server = tlsServer;
    } else {
        server = new QTcpServer(this);
    }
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
    noteClosingByUs();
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
    QTcpSocket* socket = nullptr;
    if (m_useTls) {
        auto* tls = new QSslSocket(this);
        socket = tls;
        watchTls(tls);
        // TCP first, then the handshake; connected() once it is done.
        connect(tls, &QSslSocket::connected, this, &TcpEndpoint::onTcpUpForTls);
        connect(tls, &QSslSocket::encrypted, this, &TcpEndpoint::onConnected);
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &TcpEndpoint::onConnected);
    }
    m_socket = socket;
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpEndpoint::onSocketError);
    const QHostAddress address = m_remoteAddresses.at(m_nextAddress++);
    m_addressTried = addressAndPort(address, static_cast<quint16>(m_remotePort));
    note(WireEvent::Kind::Connecting, m_addressTried, m_remoteHost, m_remotePort);
    m_sinceAttempt.start();
    socket->connectToHost(address, static_cast<quint16>(m_remotePort));
    m_connectTimer.start(m_connectTimeoutMs);
}

void TcpEndpoint::onConnectTimeout() {
    if (m_state != Phase::Connecting || !m_socket)
        return;
    noteAttemptFailure(Failure::TimedOut, QStringLiteral("no answer"));
    note(WireEvent::Kind::NoAnswer, m_addressTried, {}, m_sinceAttempt.elapsed());
    dropSocket();
    connectToNextAddress();
}

// Keeps the most telling reason among the addresses tried: a refusal shows the
// host is there, so it wins over the others.
void TcpEndpoint::noteAttemptFailure(Failure reason, const QString& detail) {
    if (m_attemptFailure.reason == Failure::Refused && reason != Failure::Refused)
        return;
    m_attemptFailure = {reason, m_remoteHost, m_remotePort, detail, {}, false};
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
    if (m_outbox)
        return m_outbox->bytesToWrite();
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket.data()); tls && m_state == Phase::Connected)
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
    return 0;
}

void TcpEndpoint::Listen() {
    if (!m_server || m_state == Phase::Listening)
        throw EndpointError("no local port bound");
    if (!m_lastPeerFailure.isEmpty()) {
        m_lastPeerFailure.clear();
        Q_EMIT stateChanged();
    }
    connect(m_server, &QTcpServer::newConnection, this, &TcpEndpoint::onNewConnection,
            Qt::UniqueConnection);
    // A TLS listener has a connection to hand out only once its handshake is done.
    if (auto* tls = qobject_cast<TlsListener*>(m_server.data()))
        connect(tls, &TlsListener::encryptedConnection, this, &TcpEndpoint::onNewConnection,
                Qt::UniqueConnection);
    m_server->resumeAccepting();
    setPhase(Phase::Listening);
    note(WireEvent::Kind::Listening, {}, {}, m_server->serverPort());
}

void TcpEndpoint::onNewConnection() {
    while (m_server && m_state == Phase::Listening && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this); // survives a Close() of the listener inside the handler
        // A TLS connection is written through its socket, which encrypts.
        const bool tls = qobject_cast<QSslSocket*>(socket) != nullptr;
        const bool gone = socket->peerAddress().isNull();
        Outbox* outbox = gone || tls ? nullptr : Outbox::attach(socket->socketDescriptor(), this);
        if (gone || (!outbox && !tls)) {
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
            if (it->second.socket)
                turnAway(it->second.socket, false);
            m_pending.erase(it);
        }
    }
}

void TcpEndpoint::Accept(qint32 requestID) {
    const auto it = m_pending.find(requestID);
    if (it == m_pending.end() || !it->second.socket ||
        (!it->second.outbox && !qobject_cast<QSslSocket*>(it->second.socket.data())))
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
    note(WireEvent::Kind::Accepted, addressAndPort(QHostAddress(m_remoteHostIP), m_peerPort),
         addressAndPort(socket->localAddress(), quint16(m_localPort)));
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        Q_EMIT tlsReport(QStringLiteral("TLS connection from ") + m_remoteHostIP +
                         QStringLiteral(" port ") + QString::number(m_peerPort) +
                         QStringLiteral(": ") + tlswords::sessionText(*tls));
    }
    // A handler that ran an event loop before it accepted let the socket read
    // (and even see the close) with no one told: what it holds is offered
    // after this handler, before anything that arrives later.
    QMetaObject::invokeMethod(this, &TcpEndpoint::onReadyRead, Qt::QueuedConnection);
}

void TcpEndpoint::adoptSocket(QTcpSocket* socket, Outbox* outbox) {
    m_socket = socket;
    m_outbox = outbox;
    m_peerReset = false;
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
    m_handshakeTimer.stop();
    auto* tls = qobject_cast<QSslSocket*>(socket);
    Outbox* outbox = tls ? nullptr : Outbox::attach(socket->socketDescriptor(), this);
    if (!outbox && !tls) {
        // No descriptor left to write with: as good as refused.
        dropSocket();
        connectToNextAddress();
        return;
    }
    adoptSocket(socket, outbox);
    m_remoteHostIP = dotted(socket->peerAddress());
    m_peerPort = socket->peerPort();
    m_localPort = socket->localPort();
    note(WireEvent::Kind::Connected, addressAndPort(socket->peerAddress(), m_peerPort),
         addressAndPort(socket->localAddress(), socket->localPort()));
    if (tls) {
        Q_EMIT tlsReport(QStringLiteral("TLS with ") + m_remoteHost + QStringLiteral(": ") +
                         tlswords::sessionText(*tls) + QStringLiteral("; ") + peerSubject() +
                         QStringLiteral(", SHA-256 ") + peerFingerprint());
        if (m_socket != socket)
            return;
    }
    Q_EMIT connected();
}

void TcpEndpoint::onSocketError() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != m_socket)
        return;
    auto* tls = qobject_cast<QSslSocket*>(socket);
    if (tls && (m_upgrading ||
                (m_state == Phase::Connecting && tls->mode() == QSslSocket::SslClientMode))) {
        // The host answered; its handshake or certificate failed.
        AttemptFailure failure = m_tlsRejection.reason == Failure::TlsRejected
                                     ? m_tlsRejection
                                     : AttemptFailure{Failure::TlsFailed,
                                                      m_remoteHost,
                                                      m_remotePort,
                                                      tlswords::handshakeFailure(*tls),
                                                      {},
                                                      m_upgrading};
        endTlsAttempt(std::move(failure));
        return;
    }
    if (m_state == Phase::Connecting) {
        // This address did not answer; the next one might.
        const Failure reason = reasonOf(*socket);
        noteAttemptFailure(reason, socket->errorString());
        note(eventOf(reason), m_addressTried, {},
             reason == Failure::TimedOut ? m_sinceAttempt.elapsed() : 0, socket->errorString());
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
    if (smallInARow && !isTlsSocket() && m_socket->bytesAvailable() == 0 &&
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
    if (bytes.isEmpty())
        return;
    {
        WireEvent chunk;
        chunk.kind = WireEvent::Kind::Received;
        chunk.peer = addressAndPort(QHostAddress(m_remoteHostIP), m_peerPort);
        chunk.bytes = bytes.toByteArray();
        Q_EMIT noted(chunk);
    }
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
    // The socket reads a reset as an end of stream; the connection's state
    // tells them apart.
    m_peerReset = m_outbox && m_outbox->peerReset();
    setPhase(Phase::PeerClosed);
    note(m_peerReset ? WireEvent::Kind::ResetByPeer : WireEvent::Kind::ClosedByPeer,
         addressAndPort(QHostAddress(m_remoteHostIP), m_peerPort));
    // A peer that only half-closed still reads: what is queued goes on to it.
    if (Outbox* outbox = m_outbox) {
        m_outbox = nullptr;
        outbox->close(CloseStallMs, CloseLingerMs, true);
    }
    Q_EMIT closed();
}

void TcpEndpoint::SendData(const QString& text) {
    SendBytes(text.toUtf8());
}

void TcpEndpoint::SendBytes(const QByteArray& bytes) {
    // The socket itself may have read the peer's FIN already, before the
    // close is reported: a peer that half-closed still reads what we send.
    // A TLS connection has no outbox: it writes through its socket.
    if (m_state != Phase::Connected || !m_socket ||
        (m_outbox ? m_outbox->broken()
                  : !isTlsSocket() || m_socket->state() != QAbstractSocket::ConnectedState))
        throw EndpointError("not connected");
    if (bytes.isEmpty())
        return;
    const QString peer = addressAndPort(QHostAddress(m_remoteHostIP), m_peerPort);
    // A peer that stops reading must not make us hold everything the user
    // goes on sending.
    if (const qint64 waiting = bytesWaiting(); waiting >= MaxUnsentBytes) {
        WireEvent held;
        held.kind = WireEvent::Kind::SendHeldBack;
        held.peer = peer;
        held.number = waiting;
        held.bytes = bytes;
        Q_EMIT noted(held);
        throw PeerNotReading(waiting);
    }
    if (m_outbox)
        m_outbox->write(bytes);
    else
        m_socket->write(bytes); // encrypted, or held until the handshake is done
    WireEvent chunk;
    chunk.kind = WireEvent::Kind::Sent;
    chunk.peer = peer;
    chunk.bytes = bytes;
    Q_EMIT noted(chunk);
}

void TcpEndpoint::GetData(QString& text) {
    m_taken = std::exchange(m_received, QString());
    text = m_taken; // shared, not copied
}

void TcpEndpoint::Close() noexcept {
    const bool heldSomething = m_state != Phase::Closed || !m_lastPeerFailure.isEmpty();
    noteClosingByUs();
    dropSocket();
    dropServer();
    m_lastPeerFailure.clear();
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
    m_handshakeTimer.stop();
    m_upgrading = false;
    m_tlsRejection = {};
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    m_socket = nullptr;
    socket->disconnect(this);
    if (socket->localPort() != 0)
        m_localPort = socket->localPort();
    if (auto* tls = qobject_cast<QSslSocket*>(socket);
        tls && tls->isEncrypted() && tls->state() == QAbstractSocket::ConnectedState) {
        closeTlsGently(tls);
        m_received.clear();
        return;
    }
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
    // Peers already taken in from the backlog learn at once that nobody
    // answers them.
    while (server->hasPendingConnections())
        turnAway(server->nextPendingConnection(), false);
    // The kernel resets those still in its queue when the listener closes;
    // they are taken in to be named, and reset the same way.
    if (server->isListening() && server->waitForNewConnection(0)) {
        while (server->hasPendingConnections())
            turnAway(server->nextPendingConnection(), true);
    }
    server->close();
    server->deleteLater(); // connections still queued in it go with it
}

void TcpEndpoint::note(WireEvent::Kind kind, const QString& peer, const QString& text,
                       qint64 number, const QString& detail) {
    WireEvent event;
    event.kind = kind;
    event.peer = peer;
    event.text = text;
    event.number = number;
    event.detail = detail;
    Q_EMIT noted(event);
}

// What our side is about to end, said before it ends.
void TcpEndpoint::noteClosingByUs() {
    switch (m_state) {
    case Phase::Connected:
    case Phase::PeerClosed:
        note(WireEvent::Kind::ClosedByUs, addressAndPort(QHostAddress(m_remoteHostIP), m_peerPort),
             QStringLiteral("connection"));
        break;
    case Phase::Connecting:
        note(WireEvent::Kind::ClosedByUs, m_addressTried, QStringLiteral("connecting"));
        break;
    case Phase::Listening:
        note(WireEvent::Kind::ClosedByUs, {}, QStringLiteral("listening"),
             m_server ? m_server->serverPort() : m_localPort);
        break;
    case Phase::Closed:
        break;
    }
}

void TcpEndpoint::turnAway(QTcpSocket* socket, bool reset) {
    note(WireEvent::Kind::SecondPeerRefused,
         addressAndPort(socket->peerAddress(), socket->peerPort()));
    if (reset) {
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    socket->abort();
    socket->deleteLater();
}

// TLS

bool TcpEndpoint::isTlsSocket() const {
    return qobject_cast<QSslSocket*>(m_socket.data()) != nullptr;
}

bool TcpEndpoint::isEncrypted() const {
    const auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
    return tls && tls->isEncrypted();
}

bool TcpEndpoint::handshaking() const {
    return m_upgrading || (m_state == Phase::Connecting && m_handshakeTimer.isActive());
}

bool TcpEndpoint::canStartTls() const {
    return m_state == Phase::Connected && m_socket && !isTlsSocket() &&
           m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TcpEndpoint::listensForTls() const {
    return qobject_cast<TlsListener*>(m_server.data()) != nullptr;
}

QString TcpEndpoint::tlsSession() const {
    const auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
    return tls && tls->isEncrypted() ? tlswords::sessionText(*tls) : QString();
}

QString TcpEndpoint::peerSubject() const {
    const auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
    return tls ? tlswords::subjectOf(tls->peerCertificate()) : QString();
}

QString TcpEndpoint::peerFingerprint() const {
    const auto* tls = qobject_cast<QSslSocket*>(m_socket.data());
    if (!tls || tls->peerCertificate().isNull())
        return {};
    return tlswords::fingerprintText(tlswords::fingerprintOf(tls->peerCertificate()));
}

void TcpEndpoint::trustCertificate(const QByteArray& sha256) {
    if (!sha256.isEmpty() && !m_trusted.contains(sha256))
        m_trusted.append(sha256);
}

void TcpEndpoint::setServerIdentity(std::optional<tlswords::ServerIdentity> identity) {
    m_identity = std::move(identity);
}

// The name the certificate must be issued for: the host as typed, an IPv6
// address without its brackets.
QString TcpEndpoint::verifyName() const {
    const QString& host = m_remoteHost;
    if (host.size() > 2 && host.front() == u'[' && host.back() == u']')
        return host.mid(1, host.size() - 2);
    return host;
}

void TcpEndpoint::watchTls(QSslSocket* socket) {
    // A reply to our handshake that is not TLS, or the wrong certificate,
    // must end it with a reason, not hang: Qt verifies against the system's
    // trusted certificates by default.
    connect(socket, &QSslSocket::sslErrors, this, &TcpEndpoint::onSslErrors);
}

void TcpEndpoint::onTcpUpForTls() {
    auto* tls = qobject_cast<QSslSocket*>(sender());
    if (tls != m_socket || m_state != Phase::Connecting)
        return;
    m_connectTimer.stop();
    m_tlsRejection = {};
    tls->setPeerVerifyName(verifyName()); // also the name sent for SNI, unless an address
    tls->startClientEncryption();
    m_handshakeTimer.start(m_handshakeTimeoutMs);
    Q_EMIT tlsReport(QStringLiteral("TLS handshake with ") + m_remoteHost +
                     QStringLiteral(" port ") + QString::number(m_remotePort));
}

void TcpEndpoint::onSslErrors(const QList<QSslError>& errors) {
    auto* tls = qobject_cast<QSslSocket*>(sender());
    if (tls != m_socket)
        return;
    const QSslCertificate certificate = tls->peerCertificate().isNull() && !errors.isEmpty()
                                            ? errors.first().certificate()
                                            : tls->peerCertificate();
    UntrustedCertificate untrusted;
    untrusted.host = m_remoteHost;
    untrusted.reasons = tlswords::reasons(errors, certificate, verifyName());
    untrusted.digest = tlswords::fingerprintOf(certificate);
    untrusted.fingerprint = tlswords::fingerprintText(untrusted.digest);
    untrusted.subject = tlswords::subjectOf(certificate);
    untrusted.upgrade = m_upgrading;
    if (!untrusted.digest.isEmpty() && trusts(untrusted.digest)) {
        tls->ignoreSslErrors();
        Q_EMIT tlsReport(QStringLiteral("Certificate of ") + m_remoteHost +
                         QStringLiteral(" trusted by its SHA-256 ") + untrusted.fingerprint +
                         QStringLiteral(" despite: ") + untrusted.reasons);
        return;
    }
    Q_EMIT tlsReport(QStringLiteral("Certificate of ") + m_remoteHost +
                     QStringLiteral(" not trusted: ") + untrusted.reasons +
                     QStringLiteral("; SHA-256 ") + untrusted.fingerprint);
    // The person deciding is not the handshake stalling.
    const int left = m_handshakeTimer.remainingTime();
    m_handshakeTimer.stop();
    Q_EMIT certificateUntrusted(untrusted);
    if (tls != m_socket)
        return; // closed meanwhile
    if (!untrusted.digest.isEmpty() && trusts(untrusted.digest)) {
        tls->ignoreSslErrors();
        Q_EMIT tlsReport(QStringLiteral("Certificate of ") + m_remoteHost +
                         QStringLiteral(" trusted for this run: SHA-256 ") + untrusted.fingerprint);
        m_handshakeTimer.start(std::max(left, 1));
        return;
    }
    // Qt ends the handshake after this slot; the error that follows ends the attempt.
    m_tlsRejection = {Failure::TlsRejected, m_remoteHost,          m_remotePort,
                      untrusted.reasons,    untrusted.fingerprint, m_upgrading};
}

void TcpEndpoint::onHandshakeTimeout() {
    if (!isTlsSocket() || !(m_upgrading || m_state == Phase::Connecting))
        return;
    endTlsAttempt({Failure::TlsFailed,
                   m_remoteHost,
                   m_remotePort,
                   QStringLiteral("no TLS answer within ") +
                       QString::number(m_handshakeTimeoutMs / 1000.0) + QStringLiteral(" s"),
                   {},
                   m_upgrading});
}

void TcpEndpoint::endTlsAttempt(AttemptFailure failure) {
    Q_EMIT tlsReport(
        (failure.upgrade ? QStringLiteral("Starting TLS with ") : QStringLiteral("TLS with ")) +
        failure.host + QStringLiteral(" failed: ") + failure.detail);
    dropSocket();
    m_connectTimer.stop();
    setFailure(std::move(failure));
    setPhase(Phase::Closed);
}

void TcpEndpoint::StartTls() {
    if (!canStartTls())
        throw EndpointError("no plaintext connection to upgrade");
    if (m_outbox && m_outbox->bytesToWrite() > 0)
        throw EndpointError("text sent before still waits to go out");
    // The TLS socket takes over the connection on a descriptor of its own;
    // closing the plain socket's then ends nothing.
    const int fd = ::fcntl(static_cast<int>(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw EndpointError("no descriptor left");
    auto* tls = new QSslSocket(this);
    if (!tls->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete tls;
        throw EndpointError("the connection cannot be handed to TLS");
    }
    // What the peer sent in plaintext is offered first, whole.
    QTcpSocket* plain = m_socket;
    while (plain->bytesAvailable() > 0)
        takeBytes(plain->read(ReadChunk));
    if (m_socket != plain || m_state != Phase::Connected) {
        delete tls; // the handler closed us meanwhile
        return;
    }
    if (m_decoder.hasPending()) {
        // A character cut off where the plaintext ended.
        m_received += m_decoder.finish();
        Q_EMIT dataArrival(static_cast<qint32>(m_received.size()));
        if (m_socket != plain || m_state != Phase::Connected) {
            delete tls;
            return;
        }
    }
    plain->disconnect(this);
    plain->abort();
    plain->deleteLater();
    delete m_outbox.data(); // its queue is empty: closing its descriptor ends nothing
    m_outbox = nullptr;
    m_readPace.stop();
    m_readPacing = ReadPace::None;
    m_sinceSmallRead.invalidate();

    m_socket = tls;
    tls->setReadBufferSize(ReadChunk);
    watchTls(tls);
    connect(tls, &QSslSocket::encrypted, this, &TcpEndpoint::onUpgraded);
    connect(tls, &QTcpSocket::readyRead, this, &TcpEndpoint::onReadyRead);
    connect(tls, &QTcpSocket::disconnected, this, &TcpEndpoint::onPeerGone);
    connect(tls, &QTcpSocket::errorOccurred, this, &TcpEndpoint::onSocketError);
    m_upgrading = true;
    m_tlsRejection = {};
    tls->setPeerVerifyName(verifyName());
    m_handshakeTimer.start(m_handshakeTimeoutMs);
    Q_EMIT tlsReport(QStringLiteral("Starting TLS with ") + m_remoteHost);
    tls->startClientEncryption();
    Q_EMIT stateChanged();
}

void TcpEndpoint::onUpgraded() {
    auto* tls = qobject_cast<QSslSocket*>(sender());
    if (tls != m_socket || !m_upgrading)
        return;
    m_upgrading = false;
    m_handshakeTimer.stop();
    Q_EMIT tlsReport(QStringLiteral("TLS with ") + m_remoteHost + QStringLiteral(": ") +
                     tlswords::sessionText(*tls) + QStringLiteral("; ") + peerSubject() +
                     QStringLiteral(", SHA-256 ") + peerFingerprint());
    Q_EMIT stateChanged();
}

void TcpEndpoint::closeTlsGently(QSslSocket* socket) noexcept {
    // What was written goes out, then close_notify; a peer that takes nothing
    // for CloseStallMs, or CloseLingerMs in all, is given up.
    m_closingTls.removeAll(nullptr);
    m_closingTls.append(socket);
    socket->disconnect(this);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    auto* stall = new QTimer(socket);
    stall->setSingleShot(true);
    const auto giveUp = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    connect(stall, &QTimer::timeout, socket, giveUp);
    connect(socket, &QSslSocket::encryptedBytesWritten, stall,
            [stall] { stall->start(CloseStallMs); });
    stall->start(CloseStallMs);
    QTimer::singleShot(CloseLingerMs, socket, giveUp);
    socket->disconnectFromHost();
}

void TcpEndpoint::onPeerHandshakeFailed(const QString& peer, const QString& why) {
    m_lastPeerFailure = peer + QStringLiteral(" failed the TLS handshake: ") + why;
    Q_EMIT tlsReport(m_lastPeerFailure);
    Q_EMIT stateChanged();
}
