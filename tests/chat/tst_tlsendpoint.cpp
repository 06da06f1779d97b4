// The endpoint's TLS against real peers on loopback: openssl s_server and
// s_client and Python's ssl module, with certificates made by openssl here.

#include "chat/tcpendpoint.h"
#include "chat/tlslistener.h"
#include "chat/tlswords.h"
#include "chat/wireevent.h"
#include "support/netsupport.h"
#include "support/tlssupport.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using testsupport::CertFiles;
using testsupport::OpensslClient;
using testsupport::OpensslServer;
using testsupport::PythonTlsPeer;
using testsupport::TlsFiles;
using testsupport::WaitMs;

namespace {

// What an endpoint reported.
struct Seen : QObject {
    explicit Seen(TcpEndpoint& ep) {
        connect(&ep, &TcpEndpoint::dataArrival, this, [this, &ep] {
            QString chunk;
            ep.GetData(chunk);
            text += chunk;
        });
        connect(&ep, &TcpEndpoint::connected, this, [this] { ++connected; });
        connect(&ep, &TcpEndpoint::closed, this, [this] { ++closed; });
        connect(&ep, &TcpEndpoint::connectionRequest, this, [this, &ep](qint32 id) {
            ++requests;
            if (acceptRequests)
                ep.Accept(id);
        });
        connect(&ep, &TcpEndpoint::certificateUntrusted, this,
                [this, &ep](const TcpEndpoint::UntrustedCertificate& certificate) {
                    untrusted.append(certificate);
                    if (trustWhenAsked)
                        ep.trustCertificate(certificate.digest);
                });
        connect(&ep, &TcpEndpoint::tlsReport, this,
                [this](const QString& line) { reports += line; });
        connect(&ep, &TcpEndpoint::noted, this, [this](const WireEvent& event) {
            if (event.kind == WireEvent::Kind::Tls)
                tlsEvents += event.text;
            else if (event.kind == WireEvent::Kind::Sent)
                sent += event.bytes;
        });
    }
    QString text;
    int connected = 0;
    int closed = 0;
    int requests = 0;
    bool acceptRequests = true;
    bool trustWhenAsked = false;
    QList<TcpEndpoint::UntrustedCertificate> untrusted;
    QStringList reports;
    // What the record of the connection (the details view) holds of TLS, and
    // the bytes it saw sent, as typed, before encryption.
    QStringList tlsEvents;
    QByteArray sent;
};

// The default configuration, every new TLS socket's, with the test's CA
// trusted as long as this lives.
class TrustedCa {
public:
    explicit TrustedCa(const QString& caFile)
        : m_before(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration with = m_before;
        with.addCaCertificates(QSslCertificate::fromPath(caFile));
        QSslConfiguration::setDefaultConfiguration(with);
    }
    ~TrustedCa() { QSslConfiguration::setDefaultConfiguration(m_before); }

private:
    QSslConfiguration m_before;
};

bool waitForClosedOrConnected(TcpEndpoint& ep, Seen& seen) {
    return QTest::qWaitFor(
        [&] { return seen.connected > 0 || ep.phase() == TcpEndpoint::Phase::Closed; }, WaitMs);
}

void connectTo(TcpEndpoint& ep, const QString& host, quint16 port) {
    ep.setRemoteHost(host);
    ep.setRemotePort(port);
    ep.Connect();
}

tlswords::ServerIdentity identityOf(const CertFiles& files) {
    QString error;
    const auto identity = tlswords::loadServerIdentity(files.cert, files.key, error);
    if (!identity)
        qFatal("%s", qPrintable(error));
    return *identity;
}

} // namespace

class TestTlsEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void clientVerdict_data();
    void clientVerdict();
    void trustedInTheSlotGoesOn();
    void trustedUpFrontAsksNothing();
    void startTlsOnAnOpenConnection_data();
    void startTlsOnAnOpenConnection();
    void startTlsNeedsAPlaintextConnection();
    void clientFaults_data();
    void clientFaults();
    void closeWithoutCloseNotifyKeepsWhatCame();
    void serverAsksToRenegotiate_data();
    void serverAsksToRenegotiate();

    void serverAcceptsTls();
    void serverPeerFaults_data();
    void serverPeerFaults();
    void ownCloseSendsAllThenCloseNotify();
    void handshakesAtOnceAreBounded();

    void fingerprintTyped_data();
    void fingerprintTyped();
    void serverIdentityFiles_data();
    void serverIdentityFiles();

private:
    std::unique_ptr<TlsFiles> m_files;
};

void TestTlsEndpoint::initTestCase() {
    m_files = TlsFiles::make();
    QVERIFY2(m_files, "openssl could not make the certificates");
    QVERIFY(QSslSocket::supportsSsl());
}

void TestTlsEndpoint::clientVerdict_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("caTrusted");
    QTest::addColumn<QString>("reasons"); // empty: verified, connected

    QTest::newRow("verified by name") << u"good"_s << u"localhost"_s << true << QString();
    QTest::newRow("verified by address") << u"good"_s << u"127.0.0.1"_s << true << QString();
    QTest::newRow("expired") << u"expired"_s << u"localhost"_s << true << u"expired on "_s;
    QTest::newRow("wrong name") << u"wrongname"_s << u"localhost"_s << true
                                << u"issued for wrong.example, not localhost"_s;
    QTest::newRow("self-signed") << u"selfsigned"_s << u"localhost"_s << true << u"self-signed"_s;
    QTest::newRow("unknown issuer") << u"good"_s << u"localhost"_s << false
                                    << u"issued by an unknown authority (Corvexa Test CA)"_s;
    QTest::newRow("chain of 100") << u"longchain"_s << u"localhost"_s << false
                                  << u"issued by an unknown authority"_s;
    QTest::newRow("64 KiB name") << u"hugename"_s << u"localhost"_s << true << u"self-signed"_s;
}

void TestTlsEndpoint::clientVerdict() {
    QFETCH(QString, which);
    QFETCH(QString, host);
    QFETCH(bool, caTrusted);
    QFETCH(QString, reasons);
    const std::map<QString, CertFiles> byName = {
        {u"good"_s, m_files->good},           {u"expired"_s, m_files->expired},
        {u"wrongname"_s, m_files->wrongName}, {u"selfsigned"_s, m_files->selfSigned},
        {u"longchain"_s, m_files->longChain}, {u"hugename"_s, m_files->hugeName}};
    const CertFiles& files = byName.at(which);

    std::optional<TrustedCa> ca;
    if (caTrusted)
        ca.emplace(m_files->ca.cert);
    // s_server for one certificate, Python's ssl for the long chain.
    std::unique_ptr<OpensslServer> opensslPeer;
    std::unique_ptr<PythonTlsPeer> pythonPeer;
    quint16 port = 0;
    if (which == u"longchain"_s) {
        pythonPeer = PythonTlsPeer::start({u"serve"_s, files.cert, files.key});
        QVERIFY(pythonPeer);
        port = pythonPeer->port();
    } else {
        opensslPeer = OpensslServer::start(files);
        QVERIFY(opensslPeer);
        port = opensslPeer->port();
    }

    TcpEndpoint ep;
    Seen seen(ep);
    ep.setUseTls(true);
    connectTo(ep, host, port);
    QVERIFY(waitForClosedOrConnected(ep, seen));

    if (reasons.isEmpty()) {
        QCOMPARE(seen.connected, 1);
        QVERIFY(seen.untrusted.isEmpty());
        QVERIFY(ep.isEncrypted());
        QVERIFY2(ep.tlsSession().startsWith(u"TLSv1."_s), qPrintable(ep.tlsSession()));
        QCOMPARE(ep.peerFingerprint(), TlsFiles::fingerprint(files.cert));
        QCOMPARE(ep.peerSubject(), u"CN=localhost"_s);
        ep.SendData(u"ping über TLS\n"_s);
        QVERIFY(opensslPeer->waitForOutput("ping über TLS\n"));
        QCOMPARE(seen.sent, u"ping über TLS\n"_s.toUtf8());
        QVERIFY2(seen.tlsEvents.join(u'|').contains(ep.tlsSession()),
                 qPrintable(seen.tlsEvents.join(u'|')));
        opensslPeer->send("pong\n");
        QVERIFY(QTest::qWaitFor([&] { return seen.text.contains(u"pong\n"_s); }, WaitMs));
        return;
    }

    // Nothing was sent and the person is told why, once.
    QCOMPARE(seen.connected, 0);
    QCOMPARE(seen.untrusted.size(), 1);
    const TcpEndpoint::UntrustedCertificate& offered = seen.untrusted.first();
    QVERIFY2(offered.reasons.contains(reasons), qPrintable(offered.reasons));
    QVERIFY2(offered.reasons.size() < 1000, "a peer's long name is cut");
    QCOMPARE(offered.fingerprint, TlsFiles::fingerprint(files.cert));
    QCOMPARE(offered.host, host);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Closed);
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::TlsRejected);
    QCOMPARE(ep.lastFailure().detail, offered.reasons);
    QCOMPARE(ep.lastFailure().fingerprint, offered.fingerprint);
    // The record says it too, in the same words.
    QVERIFY2(seen.tlsEvents.join(u'|').contains(reasons), qPrintable(seen.tlsEvents.join(u'|')));
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.SendData(u"secret"_s));
    if (which == u"expired"_s) {
        const QSslCertificate cert = QSslCertificate::fromPath(files.cert).first();
        QVERIFY(offered.reasons.contains(cert.expiryDate().toUTC().toString(u"yyyy-MM-dd"_s)));
    }
    if (opensslPeer) {
        QTest::qWait(100);
        opensslPeer->waitForOutput("");
        QVERIFY(!opensslPeer->output().contains("secret"));
    }
}

void TestTlsEndpoint::trustedInTheSlotGoesOn() {
    auto peer = OpensslServer::start(m_files->selfSigned);
    QVERIFY(peer);
    TcpEndpoint ep;
    Seen seen(ep);
    seen.trustWhenAsked = true;
    ep.setUseTls(true);
    connectTo(ep, u"localhost"_s, peer->port());
    QVERIFY(waitForClosedOrConnected(ep, seen));
    QCOMPARE(seen.untrusted.size(), 1);
    QCOMPARE(seen.connected, 1);
    QVERIFY(ep.trusts(seen.untrusted.first().digest));
    ep.SendData(u"after trust\n"_s);
    QVERIFY(peer->waitForOutput("after trust\n"));
    QVERIFY(seen.reports.join(u'\n').contains(u"trusted for this run"_s));
}

void TestTlsEndpoint::trustedUpFrontAsksNothing() {
    auto peer = OpensslServer::start(m_files->wrongName);
    QVERIFY(peer);
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setUseTls(true);
    // As `--tls-trust` takes it: lower case, no colons.
    ep.trustCertificate(tlswords::parseFingerprint(
        TlsFiles::fingerprint(m_files->wrongName.cert).remove(u':').toLower()));
    connectTo(ep, u"localhost"_s, peer->port());
    QVERIFY(waitForClosedOrConnected(ep, seen));
    QCOMPARE(seen.connected, 1);
    QVERIFY(seen.untrusted.isEmpty());
}

void TestTlsEndpoint::startTlsOnAnOpenConnection_data() {
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("upFront"); // as --tls-trust does: nothing is asked
    QTest::newRow("trusted when asked") << true << false;
    QTest::newRow("trusted up front") << true << true;
    QTest::newRow("not trusted") << false << false;
}

void TestTlsEndpoint::startTlsOnAnOpenConnection() {
    QFETCH(bool, trust);
    QFETCH(bool, upFront);
    auto smtp =
        PythonTlsPeer::start({u"smtp"_s, m_files->selfSigned.cert, m_files->selfSigned.key});
    QVERIFY(smtp);
    TcpEndpoint ep;
    Seen seen(ep);
    seen.trustWhenAsked = trust && !upFront;
    if (upFront)
        ep.trustCertificate(
            tlswords::parseFingerprint(TlsFiles::fingerprint(m_files->selfSigned.cert)));
    connectTo(ep, u"localhost"_s, smtp->port());
    QVERIFY(QTest::qWaitFor([&] { return seen.text.contains(u"220 fake"_s); }, WaitMs));
    QVERIFY(ep.canStartTls());
    ep.SendData(u"EHLO me\r\n"_s);
    QVERIFY(QTest::qWaitFor([&] { return seen.text.contains(u"250 STARTTLS"_s); }, WaitMs));
    ep.SendData(u"STARTTLS\r\n"_s);
    QVERIFY(QTest::qWaitFor([&] { return seen.text.contains(u"220 Ready"_s); }, WaitMs));
    ep.StartTls();
    QVERIFY(!ep.canStartTls());
    QVERIFY(ep.handshaking());
    // Taken now, sent once the handshake is done, encrypted.
    ep.SendData(u"EHLO again\r\n"_s);
    if (!trust) {
        QVERIFY(QTest::qWaitFor([&] { return ep.phase() == TcpEndpoint::Phase::Closed; }, WaitMs));
        QCOMPARE(seen.untrusted.size(), 1);
        QVERIFY(seen.untrusted.first().upgrade);
        QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::TlsRejected);
        QVERIFY(ep.lastFailure().upgrade);
        QCOMPARE(seen.closed, 0); // we ended it, not the peer
        QVERIFY(!seen.text.contains(u"over TLS"_s));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return seen.text.contains(u"250 fake.example over TLS"_s); },
                            WaitMs));
    QVERIFY(ep.isEncrypted());
    QVERIFY(!ep.handshaking());
    QCOMPARE(seen.untrusted.size(), upFront ? 0 : 1);
    QCOMPARE(ep.peerFingerprint(), TlsFiles::fingerprint(m_files->selfSigned.cert));
    ep.SendData(u"QUIT\r\n"_s);
    QVERIFY(QTest::qWaitFor([&] { return seen.closed == 1; }, WaitMs));
    QVERIFY(seen.text.endsWith(u"221 bye\r\n"_s));
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::PeerClosed);
}

void TestTlsEndpoint::startTlsNeedsAPlaintextConnection() {
    TcpEndpoint ep;
    QVERIFY(!ep.canStartTls());
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.StartTls());
    auto peer = OpensslServer::start(m_files->selfSigned);
    QVERIFY(peer);
    Seen seen(ep);
    seen.trustWhenAsked = true;
    ep.setUseTls(true);
    connectTo(ep, u"localhost"_s, peer->port());
    QVERIFY(waitForClosedOrConnected(ep, seen));
    QVERIFY(ep.isEncrypted());
    QVERIFY(!ep.canStartTls());
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.StartTls());
}

void TestTlsEndpoint::clientFaults_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("detail");
    QTest::newRow("plaintext server") << u"plain"_s << u"the peer does not speak TLS here"_s;
    QTest::newRow("reset mid-handshake") << u"reset"_s << QString();
    QTest::newRow("stalled handshake") << u"stall"_s << u"no TLS answer within 0.5 s"_s;
}

void TestTlsEndpoint::clientFaults() {
    QFETCH(QString, mode);
    QFETCH(QString, detail);
    auto peer = PythonTlsPeer::start({mode});
    QVERIFY(peer);
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setUseTls(true);
    ep.setHandshakeTimeout(500);
    connectTo(ep, u"localhost"_s, peer->port());
    QVERIFY(waitForClosedOrConnected(ep, seen));
    QCOMPARE(seen.connected, 0);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Closed);
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::TlsFailed);
    QVERIFY(!ep.lastFailure().detail.isEmpty());
    QVERIFY2(ep.lastFailure().detail.startsWith(detail), qPrintable(ep.lastFailure().detail));
    QVERIFY(seen.reports.last().contains(u"failed"_s));
}

void TestTlsEndpoint::closeWithoutCloseNotifyKeepsWhatCame() {
    TrustedCa ca(m_files->ca.cert);
    auto peer = PythonTlsPeer::start({u"abrupt"_s, m_files->good.cert, m_files->good.key});
    QVERIFY(peer);
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setUseTls(true);
    connectTo(ep, u"localhost"_s, peer->port());
    QVERIFY(QTest::qWaitFor([&] { return seen.closed == 1; }, WaitMs));
    QCOMPARE(seen.text, u"hello over tls\nbye\n"_s);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::PeerClosed);
}

void TestTlsEndpoint::serverAsksToRenegotiate_data() {
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QByteArray>("command"); // s_server's own, on a line of its own
    QTest::newRow("TLS 1.2 renegotiation") << QStringList{u"-tls1_2"_s} << QByteArray("r\n");
    QTest::newRow("TLS 1.2 renegotiation asking for a certificate")
        << QStringList{u"-tls1_2"_s} << QByteArray("R\n");
    QTest::newRow("TLS 1.3 key update") << QStringList{u"-tls1_3"_s} << QByteArray("k\n");
}

// Whatever the library makes of it, what came before stays, and the
// endpoint ends in a state that says so: still connected, or closed.
void TestTlsEndpoint::serverAsksToRenegotiate() {
    QFETCH(QStringList, serverOptions);
    QFETCH(QByteArray, command);
    TrustedCa ca(m_files->ca.cert);
    auto server = OpensslServer::start(m_files->good, serverOptions);
    QVERIFY(server);
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setUseTls(true);
    connectTo(ep, u"localhost"_s, server->port());
    QVERIFY(waitForClosedOrConnected(ep, seen));
    QCOMPARE(seen.connected, 1);
    server->send("before\n");
    QVERIFY(QTest::qWaitFor([&] { return seen.text == u"before\n"_s; }, WaitMs));
    server->send(command);
    QTest::qWait(200);
    server->send("after\n");
    ep.SendData(u"ours\n"_s);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return seen.text.contains(u"after"_s) || ep.phase() != TcpEndpoint::Phase::Connected;
        },
        WaitMs));
    QVERIFY(seen.text.startsWith(u"before\n"_s));
    if (ep.phase() == TcpEndpoint::Phase::Connected)
        QVERIFY(server->waitForOutput("ours\n"));
}

void TestTlsEndpoint::serverAcceptsTls() {
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setServerIdentity(identityOf(m_files->good));
    ep.setAcceptTls(true);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    QVERIFY(ep.listensForTls());
    ep.Listen();
    auto client = OpensslClient::start(port);
    QVERIFY(client);
    QVERIFY(QTest::qWaitFor([&] { return seen.requests == 1; }, WaitMs));
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Connected);
    QVERIFY(ep.isEncrypted());
    ep.SendData(u"Enter Welcoming message"_s);
    QVERIFY(client->waitForOutput("Enter Welcoming message"));
    client->send("from s_client\n");
    QVERIFY(QTest::qWaitFor([&] { return seen.text == u"from s_client\n"_s; }, WaitMs));
}

void TestTlsEndpoint::serverPeerFaults_data() {
    QTest::addColumn<QByteArray>("sends");
    QTest::addColumn<bool>("reset");
    QTest::newRow("plaintext") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
    QTest::newRow("reset mid-handshake") << QByteArray("\x16\x03\x01\x02\x00\x01", 6) << true;
    QTest::newRow("stalled handshake") << QByteArray() << false;
    QTest::newRow("closed at once") << QByteArray() << true;
}

void TestTlsEndpoint::serverPeerFaults() {
    QFETCH(QByteArray, sends);
    QFETCH(bool, reset);
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setHandshakeTimeout(500);
    ep.setServerIdentity(identityOf(m_files->good));
    ep.setAcceptTls(true);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();

    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(bad.waitForConnected(WaitMs));
    if (!sends.isEmpty()) {
        bad.write(sends);
        QVERIFY(bad.waitForBytesWritten(WaitMs));
    }
    if (reset) {
        QTest::qWait(50);
        QVERIFY(testsupport::resetOnClose(bad));
        bad.abort();
    }
    QVERIFY(QTest::qWaitFor([&] { return !ep.lastPeerFailure().isEmpty(); }, WaitMs));
    QVERIFY2(ep.lastPeerFailure().startsWith(u"127.0.0.1 port "_s),
             qPrintable(ep.lastPeerFailure()));
    QVERIFY(ep.lastPeerFailure().contains(u" failed the TLS handshake: "_s));
    QCOMPARE(seen.requests, 0);
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Listening);

    // Still listening: the next peer that speaks TLS is taken.
    auto client = OpensslClient::start(port);
    QVERIFY(client);
    QVERIFY(QTest::qWaitFor([&] { return seen.requests == 1; }, WaitMs));
    QVERIFY(ep.isEncrypted());
}

void TestTlsEndpoint::ownCloseSendsAllThenCloseNotify() {
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setServerIdentity(identityOf(m_files->good));
    ep.setAcceptTls(true);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();
    auto client = OpensslClient::start(port);
    QVERIFY(client);
    QVERIFY(QTest::qWaitFor([&] { return seen.requests == 1; }, WaitMs));
    const QString lots = QString(1024 * 1024, u'x') + u"END"_s;
    ep.SendData(lots);
    ep.Close();
    QVERIFY(client->waitForOutput("END"));
    // The close reached it: s_client ends there.
    QVERIFY(client->process().state() == QProcess::NotRunning ||
            client->process().waitForFinished(WaitMs));
    QCOMPARE(client->output().count('x'), 1024 * 1024);
}

// Peers that connect and say nothing hold a handshake each, up to the bound;
// one more is turned away at once, and the listening goes on.
void TestTlsEndpoint::handshakesAtOnceAreBounded() {
    TcpEndpoint ep;
    Seen seen(ep);
    ep.setServerIdentity(identityOf(m_files->good));
    ep.setAcceptTls(true);
    const quint16 port = testsupport::freePort();
    ep.setLocalPort(port);
    ep.Listen();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i <= TlsListener::MaxHandshakes; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(silent.back()->waitForConnected(WaitMs));
    }
    QVERIFY(QTest::qWaitFor([&] { return !ep.lastPeerFailure().isEmpty(); }, WaitMs));
    QVERIFY2(ep.lastPeerFailure().contains(u"turned away"_s), qPrintable(ep.lastPeerFailure()));
    QCOMPARE(ep.phase(), TcpEndpoint::Phase::Listening);
    silent.clear(); // their handshakes end, and make room
    auto client = OpensslClient::start(port);
    QVERIFY(client);
    QVERIFY(QTest::qWaitFor([&] { return seen.requests == 1; }, WaitMs));
}

void TestTlsEndpoint::fingerprintTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    const QString hex = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;
    QString colons;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        colons += (i ? u":"_s : QString()) + hex.mid(i, 2);
    QTest::newRow("bare lower") << hex << true;
    QTest::newRow("bare upper") << hex.toUpper() << true;
    QTest::newRow("colons") << colons.toUpper() << true;
    QTest::newRow("as openssl prints") << u"sha256 Fingerprint="_s + colons.toUpper() << true;
    QTest::newRow("too short") << hex.left(62) << false;
    QTest::newRow("not hex") << hex.left(63) + u'g' << false;
    QTest::newRow("other digest") << u"SHA1 Fingerprint="_s + colons << false;
    QTest::newRow("empty") << QString() << false;
}

void TestTlsEndpoint::fingerprintTyped() {
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    const QByteArray digest = tlswords::parseFingerprint(typed);
    QCOMPARE(digest.size(), valid ? 32 : 0);
    if (valid)
        QCOMPARE(digest.toHex(),
                 QByteArray("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
}

void TestTlsEndpoint::serverIdentityFiles_data() {
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error"); // the start of it; empty: loads
    QTest::newRow("good") << m_files->good.cert << m_files->good.key << QString();
    QTest::newRow("chain") << m_files->longChain.cert << m_files->longChain.key << QString();
    QTest::newRow("missing cert") << u"/nonexistent/cert.pem"_s << m_files->good.key
                                  << u"/nonexistent/cert.pem: "_s;
    QTest::newRow("cert not PEM") << m_files->notPem << m_files->good.key
                                  << m_files->notPem + u": no PEM certificate in it"_s;
    QTest::newRow("key is a cert") << m_files->good.cert << m_files->good.cert
                                   << m_files->good.cert + u": no unencrypted PEM private key"_s;
    QTest::newRow("missing key") << m_files->good.cert << u"/nonexistent/key.pem"_s
                                 << u"/nonexistent/key.pem: "_s;
}

void TestTlsEndpoint::serverIdentityFiles() {
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, error);
    QString said;
    const auto identity = tlswords::loadServerIdentity(cert, key, said);
    QCOMPARE(identity.has_value(), error.isEmpty());
    QVERIFY2(said.startsWith(error), qPrintable(said));
    if (identity)
        QVERIFY(!identity->key.isNull());
}

QTEST_GUILESS_MAIN(TestTlsEndpoint)
#include "tst_tlsendpoint.moc"
