#include "chat/tlslistener.h"

#include "chat/tlswords.h"

#include <QSslSocket>
#include <QTimer>

#include <unistd.h>

namespace {

QString peerName(const QSslSocket& socket) {
    bool isV4 = false;
    const quint32 v4 = socket.peerAddress().toIPv4Address(&isV4);
    const QString address = isV4 ? QHostAddress(v4).toString() : socket.peerAddress().toString();
    return address + QStringLiteral(" port ") + QString::number(socket.peerPort());
}

} // namespace

TlsListener::TlsListener(const QSslConfiguration& configuration, int handshakeTimeoutMs,
                         QObject* parent)
    : QTcpServer(parent)
    , m_configuration(configuration)
    , m_handshakeTimeoutMs(handshakeTimeoutMs) {}

void TlsListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    const QString peer = peerName(*socket);
    ++m_handshakes;
    socket->setProperty("corvexaHandshaking", true);
    if (m_handshakes > MaxHandshakes) {
        fail(socket, peer,
             QStringLiteral("turned away: ") + QString::number(MaxHandshakes) +
                 QStringLiteral(" handshakes are running already"));
        return;
    }
    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        socket->disconnect(this);
        socket->setProperty("corvexaHandshaking", false);
        --m_handshakes;
        addPendingConnection(socket);
        Q_EMIT encryptedConnection();
    });
    connect(socket, &QSslSocket::errorOccurred, this,
            [this, socket, peer] { fail(socket, peer, tlswords::handshakeFailure(*socket)); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket, peer] {
        fail(socket, peer, QStringLiteral("the peer left during the handshake"));
    });
    QTimer::singleShot(m_handshakeTimeoutMs, socket, [this, socket, peer] {
        fail(socket, peer,
             QStringLiteral("no TLS handshake within ") +
                 QString::number(m_handshakeTimeoutMs / 1000.0) + QStringLiteral(" s"));
    });
    socket->startServerEncryption();
}

void TlsListener::fail(QSslSocket* socket, const QString& peer, const QString& why) {
    if (!socket->property("corvexaHandshaking").toBool())
        return; // done already, or reported
    socket->setProperty("corvexaHandshaking", false);
    --m_handshakes;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    Q_EMIT peerFailed(peer, why);
}
