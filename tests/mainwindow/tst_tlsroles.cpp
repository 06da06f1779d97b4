// TLS in the window, chosen as a user chooses it: "Use TLS" in the host
// field's context menu, the question whether to trust a certificate, "Start
// TLS now" in the input line's, "Accept TLS" in the server port field's;
// against openssl s_server and s_client and a Python mail server that offers
// STARTTLS, with certificates made here.

#include "chat/tcpendpoint.h"
#include "chat/tlswords.h"
#include "mainwindow/connectionicon.h"
#include "support/netsupport.h"
#include "support/tlssupport.h"
#include "support/window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::OpensslClient;
using testsupport::OpensslServer;
using testsupport::PythonTlsPeer;
using testsupport::Role;
using testsupport::TlsFiles;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

bool looksLike(const QIcon& icon, ConnectionIcon state) {
    const QSize size(16, 16);
    return icon.pixmap(size).toImage() == connectionIcon(state).pixmap(size).toImage();
}

bool waitForText(const Window& w, Role role, const QString& text) {
    return QTest::qWaitFor([&] { return w.text(role).contains(text); }, WaitMs);
}

} // namespace

class TestTlsRoles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void nothingChosenOffersTheChoices();
    void clientCertificateVerdict_data();
    void clientCertificateVerdict();
    void startTlsNow();
    void serverAcceptsTls();
    void acceptTlsTurnedOffServesPlaintext();
    void trustQuestionDefaultsToNo_data();
    void trustQuestionDefaultsToNo();

private:
    std::unique_ptr<TlsFiles> m_files;
};

void TestTlsRoles::initTestCase() {
    testsupport::dropMachineNotes();
    m_files = TlsFiles::make();
    QVERIFY(m_files);
}

void TestTlsRoles::nothingChosenOffersTheChoices() {
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.contextMenuOffers(w.host(), u"use-tls"_s));
    QVERIFY(!w.action(u"use-tls"_s)->isChecked());
    QVERIFY(!w.endpoint(Role::Client)->useTls());
    // Offered, but not while no plaintext connection is open.
    QVERIFY(!w.contextMenuOffers(w.input(Role::Client), u"start-tls"_s));
    // Without a certificate there is nothing to accept TLS with: not offered.
    QMenu* menu = w.openContextMenu(w.port(Role::Server));
    QVERIFY(menu);
    for (const QAction* item : menu->actions())
        QVERIFY(item->objectName() != u"accept-tls"_s);
    menu->close();
    QVERIFY(!w.endpoint(Role::Server)->acceptTls());
}

void TestTlsRoles::clientCertificateVerdict_data() {
    QTest::addColumn<bool>("trust");
    QTest::newRow("trusted when asked") << true;
    QTest::newRow("not trusted") << false;
}

void TestTlsRoles::clientCertificateVerdict() {
    QFETCH(bool, trust);
    auto server = OpensslServer::start(m_files->selfSigned);
    QVERIFY(server);
    const QString fingerprint = TlsFiles::fingerprint(m_files->selfSigned.cert);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.chooseFromContextMenu(w.host(), u"use-tls"_s));
    QVERIFY(w.action(u"use-tls"_s)->isChecked());
    w.messages.trust = trust;
    QVERIFY(w.pressConnect(u"localhost"_s, QString::number(server->port())));
    TcpEndpoint* ep = w.endpoint(Role::Client);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return trust ? ep->phase() == TcpEndpoint::Phase::Connected
                         : ep->lastFailure().reason == TcpEndpoint::Failure::TlsRejected;
        },
        WaitMs));

    // Asked once, never trusted silently, the reason and fingerprint shown.
    QCOMPARE(w.messages.trustQuestions.size(), 1);
    const QString question = w.messages.trustQuestions.first();
    QVERIFY2(question.contains(u"The certificate of localhost cannot be trusted: self-signed"_s),
             qPrintable(question));
    QVERIFY(question.contains(fingerprint));
    QVERIFY(question.endsWith(u"Nothing has been sent yet."_s));
    QVERIFY(w.messages.texts.isEmpty());

    if (!trust) {
        QVERIFY(QTest::qWaitFor([&] { return w.tabState(Role::Client).contains(fingerprint); },
                                WaitMs));
        QCOMPARE(w.tabState(Role::Client), u"Not Connected: the certificate of localhost port "_s +
                                               QString::number(server->port()) +
                                               u" is not trusted: self-signed\nSHA-256 "_s +
                                               fingerprint);
        QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Failed));
        QCOMPARE(w.text(Role::Client), u"Connecting to localhost....\r\n"_s);
        return;
    }
    QVERIFY(w.text(Role::Client).endsWith(u"You Are Connected To: 127.0.0.1\r\n"_s));
    QVERIFY(QTest::qWaitFor([&] { return w.tabState(Role::Client).contains(u" over TLSv1."_s); },
                            WaitMs));
    QVERIFY2(
        w.tabState(Role::Client).endsWith(u"\nCertificate CN=localhost, SHA-256 "_s + fingerprint),
        qPrintable(w.tabState(Role::Client)));
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Connected));
    QVERIFY(w.say(u"hello over TLS"_s));
    QVERIFY(server->waitForOutput("hello over TLS"));
}

void TestTlsRoles::startTlsNow() {
    auto smtp =
        PythonTlsPeer::start({u"smtp"_s, m_files->selfSigned.cert, m_files->selfSigned.key});
    QVERIFY(smtp);
    Window w;
    QVERIFY(w.show());
    w.form.setLineEnd(LineEnd::CrLf);
    w.messages.trust = true;
    QVERIFY(w.connectTo(u"localhost"_s, smtp->port()));
    QVERIFY(waitForText(w, Role::Client, u"localhost> 220 fake.example ESMTP"_s));
    QVERIFY(w.say(u"EHLO me"_s));
    QVERIFY(waitForText(w, Role::Client, u"250 STARTTLS"_s));
    QVERIFY(w.say(u"STARTTLS"_s));
    QVERIFY(waitForText(w, Role::Client, u"220 Ready to start TLS"_s));

    QVERIFY(w.chooseFromContextMenu(w.input(Role::Client), u"start-tls"_s));
    TcpEndpoint* ep = w.endpoint(Role::Client);
    QVERIFY(QTest::qWaitFor([&] { return ep->isEncrypted(); }, WaitMs));
    QCOMPARE(w.messages.trustQuestions.size(), 1);
    QVERIFY(w.messages.trustQuestions.first().endsWith(u"Nothing has been sent over TLS yet."_s));
    QVERIFY(w.say(u"EHLO again"_s));
    QVERIFY(waitForText(w, Role::Client, u"localhost> 250 fake.example over TLS\r\n"_s));
    QVERIFY(QTest::qWaitFor([&] { return w.tabState(Role::Client).contains(u" over TLSv1."_s); },
                            WaitMs));
    // Once is all: the connection is TLS now.
    QVERIFY(!w.contextMenuOffers(w.input(Role::Client), u"start-tls"_s));
    QVERIFY(w.messages.texts.isEmpty());
}

void TestTlsRoles::serverAcceptsTls() {
    QString error;
    auto identity = tlswords::loadServerIdentity(m_files->good.cert, m_files->good.key, error);
    QVERIFY2(identity, qPrintable(error));
    Window w(Role::Server);
    QVERIFY(w.show());
    w.form.setServerIdentity(identity);
    QVERIFY(w.contextMenuOffers(w.port(Role::Server), u"accept-tls"_s));
    QVERIFY(w.action(u"accept-tls"_s)->isChecked());
    const quint16 port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(port)));
    QVERIFY(
        QTest::qWaitFor([&] { return w.tabState(Role::Server).endsWith(u" for TLS"_s); }, WaitMs));
    const QString listening = w.text(Role::Server);
    QVERIFY(listening.endsWith(u"Waiting for connections...\r\n"_s));

    // A peer that speaks plaintext is named on the tab; the server listens on.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(plain.waitForConnected(WaitMs));
    plain.write("hello\r\n");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return w.tabState(Role::Server)
                .contains(u" failed the TLS handshake: the peer does not speak TLS here"_s);
        },
        WaitMs));
    QCOMPARE(w.text(Role::Server), listening);

    auto client = OpensslClient::start(port);
    QVERIFY(client);
    QVERIFY(client->waitForOutput("Enter Welcoming message"));
    QVERIFY(waitForText(w, Role::Server, u"Connection Request from:127.0.0.1\r\n"_s));
    client->send("over TLS\n");
    QVERIFY(waitForText(w, Role::Server, u"127.0.0.1> over TLS\n\r\n"_s));
}

void TestTlsRoles::acceptTlsTurnedOffServesPlaintext() {
    QString error;
    auto identity = tlswords::loadServerIdentity(m_files->good.cert, m_files->good.key, error);
    QVERIFY(identity);
    Window w(Role::Server);
    QVERIFY(w.show());
    w.form.setServerIdentity(identity);
    QVERIFY(w.chooseFromContextMenu(w.port(Role::Server), u"accept-tls"_s));
    QVERIFY(!w.action(u"accept-tls"_s)->isChecked());
    const quint16 port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(port)));
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(plain.waitForConnected(WaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            plain.waitForReadyRead(20);
            return plain.peek(64) == "Enter Welcoming message";
        },
        WaitMs));
}

void TestTlsRoles::trustQuestionDefaultsToNo_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Alt+T") << int(Qt::Key_T) << true;
}

// The real box: Enter or Escape never trusts; only the Trust button does.
void TestTlsRoles::trustQuestionDefaultsToNo() {
    QFETCH(int, key);
    QFETCH(bool, trusted);
    QWidget parent;
    parent.setWindowTitle(u"Corvexa"_s);
    QString shownText;
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    // Answers the box once it shows, from within its own event loop.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, &parent, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answer.stop();
        shownText = box->text();
        title = box->windowTitle();
        format = box->textFormat();
        QTest::keyClick(box, Qt::Key(key), key == Qt::Key_T ? Qt::AltModifier : Qt::NoModifier);
    });
    answer.start();
    QCOMPARE(askToTrust(&parent, u"<b>not markup</b>"_s), trusted);
    QCOMPARE(shownText, u"<b>not markup</b>"_s);
    QCOMPARE(title, u"Corvexa"_s);
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestTlsRoles)
#include "tst_tlsroles.moc"
