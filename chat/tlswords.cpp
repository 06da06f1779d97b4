#include "chat/tlswords.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSslCipher>
#include <QSslSocket>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tlswords {

namespace {

QString dateOf(const QDateTime& when) {
    return when.toUTC().toString(u"yyyy-MM-dd"_s);
}

// A name from a certificate is the peer's text: it shows, never acts, and a
// very long one is cut.
QString shown(const QString& text) {
    constexpr qsizetype Longest = 200;
    const QString start = text.left(Longest);
    QString plain;
    for (qsizetype i = 0; i < start.size(); ++i) {
        char32_t c = start.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < start.size() && start.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(start.at(i), start.at(i + 1));
            ++i;
        }
        if (QChar::isPrint(c))
            plain += QStringView(QChar::fromUcs4(c));
        else
            plain += QChar(0xfffd); // controls, format characters, lone surrogates
    }
    return text.size() > Longest ? plain + QChar(0x2026) : plain;
}

QString joinedNames(const QStringList& names) {
    constexpr qsizetype Most = 5;
    QStringList some;
    for (const QString& name : names.mid(0, Most))
        some += shown(name);
    QString text = some.join(u", "_s);
    if (names.size() > Most)
        text += u" and "_s + QString::number(names.size() - Most) + u" more"_s;
    return text;
}

QString issuerOf(const QSslCertificate& certificate) {
    const QStringList names = certificate.issuerInfo(QSslCertificate::CommonName);
    if (!names.isEmpty())
        return shown(names.first());
    return shown(certificate.issuerDisplayName());
}

} // namespace

QString fingerprintText(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QByteArray fingerprintOf(const QSslCertificate& certificate) {
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

QByteArray parseFingerprint(const QString& text) {
    QString hex = text.trimmed();
    if (const qsizetype equals = hex.indexOf(u'='); equals >= 0) {
        if (!hex.left(equals).trimmed().startsWith(u"sha256"_s, Qt::CaseInsensitive))
            return {};
        hex = hex.mid(equals + 1).trimmed();
    }
    hex.remove(u':');
    if (hex.size() != 64)
        return {};
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QStringList namesOf(const QSslCertificate& certificate) {
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry)
            names += it.value();
    }
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names;
}

QString subjectOf(const QSslCertificate& certificate) {
    const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    if (!names.isEmpty())
        return u"CN="_s + shown(names.first());
    return shown(certificate.subjectDisplayName());
}

QString reasons(const QList<QSslError>& errors, const QSslCertificate& certificate,
                const QString& host) {
    QStringList said;
    const auto say = [&said](const QString& text) {
        if (!said.contains(text))
            said += text;
    };
    for (const QSslError& error : errors) {
        const QSslCertificate& cert =
            error.certificate().isNull() ? certificate : error.certificate();
        switch (error.error()) {
        case QSslError::CertificateExpired:
            say(u"expired on "_s + dateOf(cert.expiryDate()));
            break;
        case QSslError::CertificateNotYetValid:
            say(u"not valid before "_s + dateOf(cert.effectiveDate()));
            break;
        case QSslError::SelfSignedCertificate:
            say(u"self-signed"_s);
            break;
        case QSslError::HostNameMismatch: {
            const QStringList names = namesOf(certificate);
            const QString issuedFor = names.isEmpty() ? u"no name"_s : joinedNames(names);
            say(u"issued for "_s + issuedFor + u", not "_s + shown(host));
            break;
        }
        case QSslError::SelfSignedCertificateInChain: // a root of its own, not trusted here
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            say(u"issued by an unknown authority ("_s + issuerOf(certificate) + u')');
            break;
        case QSslError::CertificateRevoked:
            say(u"revoked"_s);
            break;
        case QSslError::NoPeerCertificate:
            say(u"the peer showed no certificate"_s);
            break;
        default:
            say(error.errorString());
            break;
        }
    }
    return said.join(u"; "_s);
}

QString handshakeFailure(const QSslSocket& socket) {
    const QString said = socket.errorString();
    const auto has = [&said](const char* text) {
        return said.contains(QLatin1StringView(text), Qt::CaseInsensitive);
    };
    QString words;
    if (has("http request") || has("wrong version number") || has("unknown protocol") ||
        has("packet length too long") || has("record layer failure"))
        words = u"the peer does not speak TLS here (plaintext?)"_s;
    else if (socket.error() == QAbstractSocket::RemoteHostClosedError)
        words = u"the peer closed or reset the connection during the handshake"_s;
    else if (has("alert"))
        words = u"the peer refused the handshake"_s;
    else if (has("no protocols available") || has("unsupported protocol") ||
             has("no shared cipher") || has("version too low"))
        words = u"no TLS version or cipher in common"_s;
    if (words.isEmpty())
        return said;
    return words + u" ("_s + said + u')';
}

QString sessionText(const QSslSocket& socket) {
    const QSslCipher cipher = socket.sessionCipher();
    QString protocol = cipher.protocolString();
    switch (socket.sessionProtocol()) {
    case QSsl::TlsV1_2:
        protocol = u"TLSv1.2"_s;
        break;
    case QSsl::TlsV1_3:
        protocol = u"TLSv1.3"_s;
        break;
    default:
        break;
    }
    return protocol + u", "_s + cipher.name();
}

namespace {

QByteArray readFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + u": "_s + file.errorString();
        return {};
    }
    // A PEM file is small; a huge one is not a certificate or key.
    constexpr qint64 Largest = 4 * 1024 * 1024;
    if (file.size() > Largest) {
        error = path + u": larger than 4 MiB, not a PEM file"_s;
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        error = path + u": empty"_s;
    return bytes;
}

} // namespace

std::optional<ServerIdentity> loadServerIdentity(const QString& certificateFile,
                                                 const QString& keyFile, QString& error) {
    error.clear();
    const QByteArray certificateBytes = readFile(certificateFile, error);
    if (!error.isEmpty())
        return std::nullopt;
    QList<QSslCertificate> certificates = QSslCertificate::fromData(certificateBytes, QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull()) {
        error = certificateFile + u": no PEM certificate in it"_s;
        return std::nullopt;
    }
    const QByteArray keyBytes = readFile(keyFile, error);
    if (!error.isEmpty())
        return std::nullopt;
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        error = keyFile + u": no unencrypted PEM private key (RSA, EC or DSA) in it"_s;
        return std::nullopt;
    }
    ServerIdentity identity;
    identity.certificate = certificates.takeFirst();
    identity.chain = certificates;
    identity.key = key;
    return identity;
}

} // namespace tlswords
