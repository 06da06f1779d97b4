#include "support/tlssupport.h"

#include "support/netsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace testsupport {

namespace {

const QString Openssl = QStringLiteral("openssl");

// Waits until the process has printed a line "<word> ...:PORT" or "<word> PORT".
quint16 waitForPort(QProcess& process, QByteArray& output, const QByteArray& word) {
    const QRegularExpression pattern(QStringLiteral("(?:^|\\n)") + QString::fromLatin1(word) +
                                     QStringLiteral(" (?:[0-9.]+:)?([0-9]+)\\s"));
    quint16 port = 0;
    const bool ended = QTest::qWaitFor(
        [&] {
            output += process.readAllStandardOutput();
            const auto match = pattern.match(QString::fromLatin1(output));
            if (match.hasMatch())
                port = static_cast<quint16>(match.captured(1).toUInt());
            return port != 0 || process.state() == QProcess::NotRunning;
        },
        WaitMs);
    Q_UNUSED(ended);
    return port;
}

void stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(WaitMs);
    }
}

} // namespace

bool TlsFiles::run(const QStringList& args) {
    QProcess process;
    process.start(Openssl, args);
    if (!process.waitForFinished(WaitMs) || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.join(u' ')),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::unique_ptr<TlsFiles> TlsFiles::make() {
    std::unique_ptr<TlsFiles> files(new TlsFiles);
    TlsFiles& f = *files;
    if (!f.m_dir.isValid())
        return nullptr;
    const QStringList newKey = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
    const auto selfSigned = [&](CertFiles& out, const QString& name, const QString& cn,
                                const QString& san) {
        out = {f.path(name + QStringLiteral(".pem")), f.path(name + QStringLiteral(".key"))};
        return f.run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
                     QStringList{QStringLiteral("-keyout"), out.key, QStringLiteral("-out"),
                                 out.cert, QStringLiteral("-days"), QStringLiteral("30"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + cn,
                                 QStringLiteral("-addext"),
                                 QStringLiteral("subjectAltName=") + san});
    };
    const auto signedByCa = [&](CertFiles& out, const QString& name, const QString& cn,
                                const QString& san, const QString& days) {
        out = {f.path(name + QStringLiteral(".pem")), f.path(name + QStringLiteral(".key"))};
        const QString request = f.path(name + QStringLiteral(".csr"));
        return f.run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + newKey +
                     QStringList{QStringLiteral("-keyout"), out.key, QStringLiteral("-out"),
                                 request, QStringLiteral("-subj"), QStringLiteral("/CN=") + cn,
                                 QStringLiteral("-addext"),
                                 QStringLiteral("subjectAltName=") + san}) &&
               f.run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      request, QStringLiteral("-CA"), f.ca.cert, QStringLiteral("-CAkey"), f.ca.key,
                      QStringLiteral("-set_serial"), QString::number(qHash(name) & 0x7fffffff),
                      QStringLiteral("-days"), days, QStringLiteral("-copy_extensions"),
                      QStringLiteral("copyall"), QStringLiteral("-out"), out.cert});
    };
    const QString localhost = QStringLiteral("DNS:localhost,IP:127.0.0.1");
    f.ca = {f.path(QStringLiteral("ca.pem")), f.path(QStringLiteral("ca.key"))};
    if (!f.run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
               QStringList{QStringLiteral("-keyout"), f.ca.key, QStringLiteral("-out"), f.ca.cert,
                           QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Corvexa Test CA")}))
        return nullptr;
    if (!signedByCa(f.good, QStringLiteral("good"), QStringLiteral("localhost"), localhost,
                    QStringLiteral("30")) ||
        !signedByCa(f.expired, QStringLiteral("expired"), QStringLiteral("localhost"), localhost,
                    QStringLiteral("-1")) ||
        !signedByCa(f.wrongName, QStringLiteral("wrongname"), QStringLiteral("wrong.example"),
                    QStringLiteral("DNS:wrong.example"), QStringLiteral("30")) ||
        !selfSigned(f.selfSigned, QStringLiteral("selfsigned"), QStringLiteral("localhost"),
                    localhost) ||
        !selfSigned(f.hugeName, QStringLiteral("hugename"), QStringLiteral("huge.example"),
                    QStringLiteral("DNS:") + QString(64 * 1024, u'a')))
        return nullptr;

    f.longChain = {f.path(QStringLiteral("longchain.pem")), f.good.key};
    QFile good(f.good.cert);
    QFile ca(f.ca.cert);
    QFile chain(f.longChain.cert);
    if (!good.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly) ||
        !chain.open(QIODevice::WriteOnly))
        return nullptr;
    chain.write(good.readAll());
    const QByteArray caPem = ca.readAll();
    for (int i = 0; i < 99; ++i)
        chain.write(caPem);
    chain.close();

    f.notPem = f.path(QStringLiteral("notpem.txt"));
    QFile notPem(f.notPem);
    if (!notPem.open(QIODevice::WriteOnly))
        return nullptr;
    notPem.write("this is not a certificate\n");
    return files;
}

QString TlsFiles::fingerprint(const QString& certFile) {
    QProcess process;
    process.start(Openssl, {QStringLiteral("x509"), QStringLiteral("-in"), certFile,
                            QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                            QStringLiteral("-sha256")});
    process.waitForFinished(WaitMs);
    const QString out = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    return out.mid(out.indexOf(u'=') + 1);
}

std::unique_ptr<PythonTlsPeer> PythonTlsPeer::start(const QStringList& modeAndArgs) {
    std::unique_ptr<PythonTlsPeer> peer(new PythonTlsPeer);
    peer->m_process.start(QStringLiteral("/usr/bin/python3"),
                          QStringList{QStringLiteral(CORVEXA_TLS_PEER_SCRIPT)} + modeAndArgs);
    QByteArray output;
    peer->m_port = waitForPort(peer->m_process, output, "PORT");
    if (peer->m_port == 0)
        return nullptr;
    return peer;
}

PythonTlsPeer::~PythonTlsPeer() {
    stop(m_process);
}

std::unique_ptr<OpensslServer> OpensslServer::start(const CertFiles& files,
                                                    const QStringList& extra) {
    std::unique_ptr<OpensslServer> server(new OpensslServer);
    server->m_process.setProcessChannelMode(QProcess::MergedChannels);
    server->m_process.start(Openssl,
                            QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                        QStringLiteral("127.0.0.1:0"), QStringLiteral("-cert"),
                                        files.cert, QStringLiteral("-key"), files.key,
                                        QStringLiteral("-naccept"), QStringLiteral("1")} +
                                extra);
    server->m_port = waitForPort(server->m_process, server->m_output, "ACCEPT");
    if (server->m_port == 0)
        return nullptr;
    return server;
}

OpensslServer::~OpensslServer() {
    stop(m_process);
}

bool OpensslServer::waitForOutput(const QByteArray& text) {
    return QTest::qWaitFor(
        [&] {
            m_output += m_process.readAll();
            return m_output.contains(text);
        },
        WaitMs);
}

std::unique_ptr<OpensslClient> OpensslClient::start(quint16 port) {
    std::unique_ptr<OpensslClient> client(new OpensslClient);
    client->m_process.setProcessChannelMode(QProcess::MergedChannels);
    client->m_process.start(Openssl, {QStringLiteral("s_client"), QStringLiteral("-connect"),
                                      QStringLiteral("127.0.0.1:") + QString::number(port),
                                      QStringLiteral("-quiet")});
    if (!client->m_process.waitForStarted(WaitMs))
        return nullptr;
    return client;
}

OpensslClient::~OpensslClient() {
    stop(m_process);
}

bool OpensslClient::waitForOutput(const QByteArray& text) {
    return QTest::qWaitFor(
        [&] {
            m_output += m_process.readAll();
            return m_output.contains(text);
        },
        WaitMs);
}

} // namespace testsupport
