#pragma once

#include "chat/tlswords.h"
#include "chat/utf8stream.h"
#include "chat/wireevent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>
#include <stdexcept>

class HostLookup;
class Outbox;
class QSslSocket;
class QTcpServer;
class QTcpSocket;

// Thrown by every endpoint step that cannot be carried out. Callers catch it in
// their local trap; calls made inside event handlers are designed not to throw.
class EndpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by setRemoteHost() when abandonLookup() ended its wait.
class LookupAbandoned : public EndpointError {
public:
    LookupAbandoned();
};

// Thrown by SendData() while the peer does not read and as much as the
// endpoint keeps for it already waits: the connection itself is still up.
class PeerNotReading : public EndpointError {
public:
    explicit PeerNotReading(qint64 bytesWaiting);
    qint64 bytesWaiting() const { return m_bytesWaiting; }

private:
    qint64 m_bytesWaiting;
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
//  - setRemoteHost() of a name waits for the resolver with the event loop
//    running, so signals (this endpoint's as well) may be emitted before it
//    returns; a caller that must not take user input meanwhile holds it back.
//    abandonLookup() ends the wait at once;
//  - closed() is raised only when the peer ends the connection (FIN or reset),
//    never for our own Close(); every byte that arrived before it has been
//    offered through dataArrival() first;
//  - a stream that comes a few bytes at a time is offered at most every
//    ReadPaceMs, so its bytes reach dataArrival() up to twice that late and
//    in fewer pieces; a flood is offered as fast as it is read;
//  - what SendData() accepted still goes out after the peer's FIN (a peer that
//    half-closes still reads), after Close() and when the endpoint is
//    destroyed; then our side closes. Only the peer's reset, or the bounds
//    CloseStallMs and CloseLingerMs, drop it.

//  - stateChanged() tells an observer (not the roles' handlers) that phase()
//    or lastFailure() may read differently now;
//  - noted() tells an observer what went over the wire, raw bytes and every
//    connection event with its cause, in the order it happened: a chunk
//    before the dataArrival() that offers it, the close after the last chunk.
//
// TLS, none of it in use unless asked for:
//  - setUseTls(true): Connect() opens TLS over the same host and port, with
//    the host as typed for SNI and for verification against the system's
//    trusted certificates. connected() comes only once the handshake is done
//    and the certificate verified or trusted; until then nothing the role
//    sends goes out. A certificate that fails verification is offered to
//    certificateUntrusted(); a slot that calls trustCertificate() with its
//    fingerprint before returning lets this handshake go on (the slot may
//    wait in a modal box; the handshake bound waits with it). Otherwise the
//    attempt ends, Closed, with lastFailure() TlsRejected and the reasons in
//    words. A handshake that fails or stalls for handshakeTimeout() (10 s
//    unless set) ends the same way as TlsFailed. No other address is tried
//    after the host's certificate or handshake failed: the host did answer.
//  - StartTls() upgrades the live plaintext connection (STARTTLS): what the
//    peer sent before is offered first; what SendData() takes from then on
//    waits for the handshake and goes out encrypted. Verification, trust and
//    the bound are the same; an upgrade that fails ends the connection
//    (Closed, not closed(): the peer did not end it).
//  - setServerIdentity() and setAcceptTls(true): the next setLocalPort()
//    listens for TLS. A peer's handshake runs while the endpoint listens, and
//    only a peer that completes it raises connectionRequest(); one that
//    fails or stalls is reported through lastPeerFailure() and tlsReport(),
//    and the listening goes on.
//  - over TLS, the peer's end of the stream ends the connection for writing
//    too (Qt's TLS socket does not half-close); our Close() sends what was
//    accepted and then close_notify, within the same bounds as above.
//  - tlsReport() says each TLS event in a sentence; noted() records it too,
//    as a Tls event.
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
    // A stream that comes a few bytes at a time (a device, a typist, a slow
    // log) is read at most once per ReadPaceMs after two such reads in a row:
    // meanwhile the socket's own buffer holds one byte, so the socket stops
    // waking the program for every segment and the kernel keeps the rest.
    // Less than a painted frame of delay; a flood's reads are never paced.
    static constexpr int ReadPaceMs = 10;
    static constexpr qint64 SmallRead = 64;

    // How much sent text may wait unsent (beyond what the kernel holds) for a
    // peer that does not read; while this much waits, SendData() fails.
    static constexpr qint64 MaxUnsentBytes = 16 * 1024 * 1024;

    // A connection that is closing, by either side, gives up on what is still
    // queued for its peer once the peer has taken nothing for CloseStallMs,
    // or after CloseLingerMs in all, however slowly it reads.
    static constexpr int CloseStallMs = 5000;
    static constexpr int CloseLingerMs = 60000;

    // Why the last connection attempt ended without a connection.
    enum class Failure {
        None,
        HostNotFound, // setting the host failed: not a name or address, or not resolved
        Refused,
        TimedOut, // no answer within connectTimeout()
        NetworkUnreachable,
        HostUnreachable,
        TlsRejected, // the peer's certificate failed verification and is not trusted
        TlsFailed,   // the TLS handshake failed or stalled; see detail
        Other        // see AttemptFailure::detail
    };
    struct AttemptFailure {
        Failure reason = Failure::None;
        QString host; // as typed
        qint32 port = 0;
        QString detail;       // the system's words for it; for TLS, the reasons in words
        QString fingerprint;  // TlsRejected: the certificate's SHA-256, as openssl prints it
        bool upgrade = false; // a TLS failure of StartTls(), not of Connect()
    };

    // A certificate that failed verification, as certificateUntrusted() offers it.
    struct UntrustedCertificate {
        QString host;        // as typed
        QString reasons;     // in words: "self-signed; expired on 2020-01-02"
        QByteArray digest;   // SHA-256, for trustCertificate()
        QString fingerprint; // the same as openssl prints it
        QString subject;
        bool upgrade = false; // during StartTls()
    };

    // How long a TLS handshake may take, ours as a client or a peer's with
    // our server, before it is given up.
    static constexpr int DefaultHandshakeTimeoutMs = 10000;

    // How long one address may take to answer a connection attempt; Qt's
    // sockets give up after the same time.
    static constexpr int DefaultConnectTimeoutMs = 30000;

    explicit TcpEndpoint(QObject* parent = nullptr);
    ~TcpEndpoint() override;

    // The host as typed; setting it validates and resolves it (bounded wait,
    // the event loop running).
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
    Phase phase() const { return m_state; }

    // The last attempt's failure; cleared by the next Connect(), and by a
    // Close() that ends something.
    const AttemptFailure& lastFailure() const { return m_lastFailure; }
    // The peer's port of the current or last connection; 0 before any.
    quint16 peerPort() const { return m_peerPort; }
    // What SendData() accepted for the live connection and the kernel has not
    // yet taken; 0 without one.
    qint64 bytesWaiting() const;
    // The peer ended the current or last connection with a reset, not a FIN.
    bool peerReset() const { return m_peerReset; }

    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

    void Connect();
    void Listen();
    void Accept(qint32 requestID);
    void SendData(const QString& text);
    // The same for bytes as they are; SendData() sends the text's UTF-8.
    void SendBytes(const QByteArray& bytes);
    void GetData(QString& text);
    void Close() noexcept;

    // TLS (see the contract above).
    int handshakeTimeout() const { return m_handshakeTimeoutMs; }
    void setHandshakeTimeout(int ms) { m_handshakeTimeoutMs = ms; }
    bool useTls() const { return m_useTls; }
    void setUseTls(bool on) { m_useTls = on; }
    void trustCertificate(const QByteArray& sha256);
    bool trusts(const QByteArray& sha256) const { return m_trusted.contains(sha256); }
    // Fails unless a plaintext connection is live and nothing sent waits unsent.
    void StartTls();
    bool canStartTls() const;
    bool isEncrypted() const;
    bool handshaking() const;
    // The live TLS connection: "TLSv1.3, TLS_AES_256_GCM_SHA384", and the
    // peer certificate's subject and fingerprint when it showed one.
    QString tlsSession() const;
    QString peerSubject() const;
    QString peerFingerprint() const;
    void setServerIdentity(std::optional<tlswords::ServerIdentity> identity);
    bool hasServerIdentity() const { return m_identity.has_value(); }
    bool acceptTls() const { return m_acceptTls; }
    void setAcceptTls(bool on) { m_acceptTls = on; }
    // Whether the listener held now takes TLS.
    bool listensForTls() const;
    // The last peer that failed the handshake with our listener, in words;
    // cleared by Listen() and Close().
    QString lastPeerFailure() const { return m_lastPeerFailure; }

    // How long setRemoteHost() waits for a name to resolve by default.
    static constexpr int ResolveTimeoutMs = 5000;
    int resolveTimeout() const { return m_resolveTimeoutMs; }
    void setResolveTimeout(int ms) { m_resolveTimeoutMs = ms; }
    // Ends the wait of a setRemoteHost() under way, which then throws
    // LookupAbandoned and leaves the host as it was; nothing otherwise.
    void abandonLookup();

Q_SIGNALS:
    void connected();
    void connectionRequest(qint32 requestID);
    void dataArrival(qint32 bytesTotal);
    void closed();
    void stateChanged();
    void noted(const WireEvent& event);
    void certificateUntrusted(const UntrustedCertificate& certificate);
    void tlsReport(const QString& text);

private:
    void setRemoteHostOrThrow(const QString& host);
    QList<QHostAddress> lookUp(const QString& host);
    void setPhase(Phase phase);
    void setFailure(AttemptFailure failure);
    void noteAttemptFailure(Failure reason, const QString& detail);
    void onConnectTimeout();
    void dropSocket() noexcept;
    void dropServer() noexcept;
    void adoptSocket(QTcpSocket* socket, Outbox* outbox);
    void connectToNextAddress();
    void onNewConnection();
    void onConnected();
    void onReadyRead();
    void onReadPaced();
    void onPeerGone();
    void onSocketError();
    void takeBytes(QByteArrayView bytes);
    void note(WireEvent::Kind kind, const QString& peer, const QString& text = {},
              qint64 number = 0, const QString& detail = {});
    void noteClosingByUs();
    // Reports and ends a connection nobody will answer; `reset` ends it as
    // the kernel ends what waits in a closed listener's queue.
    void turnAway(QTcpSocket* socket, bool reset);
    void watchTls(QSslSocket* socket);
    void onTcpUpForTls();
    void onSslErrors(const QList<QSslError>& errors);
    void onHandshakeTimeout();
    void onUpgraded();
    void endTlsAttempt(AttemptFailure failure);
    void closeTlsGently(QSslSocket* socket) noexcept;
    void onPeerHandshakeFailed(const QString& peer, const QString& why);
    QString verifyName() const;
    bool isTlsSocket() const;

    Phase m_state = Phase::Closed;
    QString m_remoteHost;
    QList<QHostAddress> m_remoteAddresses;
    qsizetype m_nextAddress = 0;
    qint32 m_remotePort = 0;
    qint32 m_localPort = 0;
    QString m_remoteHostIP;
    quint16 m_peerPort = 0;
    AttemptFailure m_lastFailure;
    AttemptFailure m_attemptFailure; // the most telling failure of this attempt's addresses
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    int m_resolveTimeoutMs = ResolveTimeoutMs;
    HostLookup* m_lookup = nullptr; // the one setRemoteHost() waits for
    QTimer m_connectTimer;
    QString m_addressTried; // as address:port
    QElapsedTimer m_sinceAttempt;
    bool m_peerReset = false;
    // Holding: the socket buffers one byte and reads no more. Released: it
    // reads again, and its next readyRead() brings that byte and the rest
    // together; a pace's length later, what it holds is read anyway.
    enum class ReadPace { None, Holding, Released };
    ReadPace m_readPacing = ReadPace::None;
    QTimer m_readPace;
    QElapsedTimer m_sinceSmallRead; // valid after a small read

    // A connection request waiting for Accept(), with the outbox that will
    // write to it (taken before the request is reported, so Accept cannot fail
    // for want of a descriptor).
    struct Pending {
        QPointer<QTcpSocket> socket;
        QPointer<Outbox> outbox;
        QString peerIP;
        quint16 peerPort = 0;
    };

    QPointer<QTcpServer> m_server;
    QPointer<QTcpSocket> m_socket;
    QPointer<Outbox> m_outbox; // writes to m_socket's connection
    std::map<qint32, Pending> m_pending;
    qint32 m_lastRequestID = 0;

    bool m_useTls = false;
    bool m_acceptTls = false;
    bool m_upgrading = false;
    QList<QByteArray> m_trusted;
    std::optional<tlswords::ServerIdentity> m_identity;
    QTimer m_handshakeTimer;
    int m_handshakeTimeoutMs = DefaultHandshakeTimeoutMs;
    AttemptFailure m_tlsRejection; // set while a rejected certificate ends the handshake
    QString m_lastPeerFailure;
    QList<QPointer<QSslSocket>> m_closingTls; // our Close() still sending close_notify

    // Holds back the start of a character whose remaining bytes have not arrived yet.
    Utf8Stream m_decoder;
    QByteArray m_readBuffer;
    QString m_received; // and not yet taken
    // What GetData() handed out last, kept to reuse its storage.
    QString m_taken;
};
