#pragma once

#include "chat/utf8stream.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

// Thrown by every endpoint step that cannot be carried out. Callers catch it in
// their local trap; calls made inside event handlers are designed not to throw.
class EndpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One TCP stream endpoint that either connects out or listens and then becomes
// the accepted connection. Text goes on the wire as UTF-8 without framing.
// All calls and signals run on the thread that owns the object (the UI thread).
//
// Contract:
//  - setters, Connect(), Listen(), Accept(), SendData() and the LocalPort read
//    throw EndpointError on failure; Close() and the other getters never throw;
//  - signals are emitted synchronously: a slot may call any member, Close()
//    and Accept() included;
//  - closed() is raised only when the peer ends the connection (FIN or reset),
//    never for our own Close(); every byte that arrived before it has been
//    offered through dataArrival() first.
class TcpEndpoint : public QObject {
    Q_OBJECT

public:
    enum class Phase : qint16 {
        Closed = 0,
        Listening = 1,
        Connecting = 2,
        Connected = 3,
        PeerClosed = 4
    };

    // What one read takes from the socket; with the socket's own buffer capped
    // at the same size, TCP flow control pushes back on a peer that floods.
    static constexpr qint64 ReadChunk = 256 * 1024;

    // How much sent text may wait unsent (beyond what the kernel holds) for a
    // peer that does not read; while this much waits, SendData() fails.
    static constexpr qint64 MaxUnsentBytes = 16 * 1024 * 1024;

    explicit TcpEndpoint(QObject* parent = nullptr);
    ~TcpEndpoint() override;

    // The host as typed; setting it validates and resolves it (bounded wait).
    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host);

    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port);

    // Read: the local port of the listener or connection, kept after it ends;
    // fails while the endpoint has never had one.
    // Set: binds the port at once, so a port that cannot be listened on fails
    // here; refused while a listener or a live connection is held.
    qint32 LocalPort() const;
    void setLocalPort(qint32 port);

    QString RemoteHostIP() const;
    QString LocalIP() const;
    qint16 State() const { return static_cast<qint16>(m_state); }

    void Connect();
    void Listen();
    void Accept(qint32 requestID);
    void SendData(const QString& text);
    void GetData(QString& text);
    void Close() noexcept;

    // How long setRemoteHost() waits for a name to resolve.
    static constexpr int ResolveTimeoutMs = 5000;

Q_SIGNALS:
    void connected();
    void connectionRequest(qint32 requestID);
    void dataArrival(qint32 bytesTotal);
    void closed();

private:
    void dropSocket() noexcept;
    void dropServer() noexcept;
    void adoptSocket(QTcpSocket* socket);
    void connectToNextAddress();
    void onNewConnection();
    void onConnected();
    void onReadyRead();
    void onPeerGone();
    void onSocketError();
    void takeBytes(QByteArrayView bytes);

    Phase m_state = Phase::Closed;
    QString m_remoteHost;
    QList<QHostAddress> m_remoteAddresses;
    qsizetype m_nextAddress = 0;
    qint32 m_remotePort = 0;
    qint32 m_localPort = 0;
    QString m_remoteHostIP;

    QPointer<QTcpServer> m_server;
    QPointer<QTcpSocket> m_socket;
    std::map<qint32, QPointer<QTcpSocket>> m_pending;
    qint32 m_lastRequestID = 0;

    // Holds back the start of a character whose remaining bytes have not arrived yet.
    Utf8Stream m_decoder;
    QByteArray m_readBuffer;
    QString m_received; // and not yet taken
    // What GetData() handed out last, kept to reuse its storage.
    QString m_taken;
};
