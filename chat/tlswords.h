#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>

#include <optional>

class QSslSocket;

// What the TLS parts of the endpoint say to a person, and the fingerprints
// and files they take. No widgets.
namespace tlswords {

// The SHA-256 digest of the certificate as `openssl x509 -fingerprint
// -sha256` prints it: upper-case hex pairs joined by colons.
QString fingerprintText(const QByteArray& digest);
QByteArray fingerprintOf(const QSslCertificate& certificate);
// A fingerprint as a person types it: 64 hex digits, colons between pairs
// optional, any case, optionally after "SHA256 Fingerprint=". Empty when the
// text is not one.
QByteArray parseFingerprint(const QString& text);

// Why verification failed, in words: "expired on 2020-01-02", "self-signed",
// "issued for a.example, b.example, not HOST", "issued by an unknown
// authority (ISSUER)"; several joined by "; ", each said once.
QString reasons(const QList<QSslError>& errors, const QSslCertificate& certificate,
                const QString& host);

// The names a certificate is issued for: its DNS and IP alternative names, or
// its common name when it has none.
QStringList namesOf(const QSslCertificate& certificate);
QString subjectOf(const QSslCertificate& certificate);

// Why a handshake failed, in words, with the library's own after them.
QString handshakeFailure(const QSslSocket& socket);

// "TLSv1.3, TLS_AES_256_GCM_SHA384" of an encrypted socket.
QString sessionText(const QSslSocket& socket);

// A server's certificate (with the chain that follows it in the file) and
// its private key, read from PEM files.
struct ServerIdentity {
    QSslCertificate certificate;
    QList<QSslCertificate> chain; // after the certificate, in file order
    QSslKey key;
};
// The identity, or nullopt with `error` naming the file and the reason.
std::optional<ServerIdentity> loadServerIdentity(const QString& certificateFile,
                                                 const QString& keyFile, QString& error);

} // namespace tlswords
