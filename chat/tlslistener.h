#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// A listener that takes TLS: each connection's handshake runs as it comes,
// bounded by a timeout, and only a connection that completes it waits to be
// taken with nextPendingConnection() (as a QSslSocket). A peer that fails,
// stalls or leaves during its handshake is reported with peerFailed() and
// dropped. At most MaxHandshakes run at once; a peer beyond them is turned
// away and reported the same way.
class TlsListener : public QTcpServer {
    Q_OBJECT

public:
    static constexpr int MaxHandshakes = 16;

    TlsListener(const QSslConfiguration& configuration, int handshakeTimeoutMs, QObject* parent);

Q_SIGNALS:
    // `peer` is "ADDRESS port N"; `why` in words.
    void peerFailed(const QString& peer, const QString& why);
    // A connection has completed its handshake and waits.
    void encryptedConnection();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void fail(QSslSocket* socket, const QString& peer, const QString& why);

    QSslConfiguration m_configuration;
    int m_handshakeTimeoutMs;
    int m_handshakes = 0;
};
