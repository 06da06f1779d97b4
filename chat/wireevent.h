#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One thing that happened on a role's connection, as the details view shows
// it: a chunk of bytes either way, or a connection event with its cause.
struct WireEvent {
    enum class Kind : quint8 {
        Sent,
        Received,
        Connecting,         // peer: the address tried; text: the host as typed
        Connected,          // peer: remote; text: the local address and port
        Refused,            // peer: the address tried
        NoAnswer,           // peer: the address tried; number: ms waited
        HostNotFound,       // text: the host as typed; detail: why
        NetworkUnreachable, // peer: the address tried
        HostUnreachable,    // peer: the address tried
        ConnectFailed,      // peer: the address tried; detail: the system's words
        ClosedByPeer,
        ResetByPeer,
        ClosedByUs,
        Listening,         // number: the local port
        Accepted,          // peer: remote; text: the local address and port
        SecondPeerRefused, // peer: the one turned away
        SendHeldBack,      // number: bytes still waiting; bytes: what was not sent
        Tls,               // text: what the handshake or the certificate came to
        Dropped            // number: events dropped; detail: bytes they held
    };

    Kind kind = Kind::Sent;
    qint64 msecsSinceEpoch = 0; // set when recorded
    QString peer;               // address:port, or empty
    QString text;
    QString detail;
    QByteArray bytes;
    qint64 number = 0;

    bool isChunk() const { return kind == Kind::Sent || kind == Kind::Received; }
};

Q_DECLARE_METATYPE(WireEvent)
