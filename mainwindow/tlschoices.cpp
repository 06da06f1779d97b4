// TLS for the two roles, all of it chosen from context menus or the command
// line: "Use T&LS" on the host field, "Start T&LS now" on the client's input
// line, "Accept T&LS" on the server's port field once a certificate is
// given (--tls-cert), and the question whether to trust a certificate that
// failed verification. With none of it chosen, nothing changes. The access
// key is L: T is the line edit's own Cu&t.

#include "mainwindow/form1.h"

#include "chat/tcpendpoint.h"
#include "lineedit/undobound.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

void Form1::buildTlsChoices() {
    mnuUseTls = new QAction(tr("Use T&LS"), this);
    mnuUseTls->setObjectName(QStringLiteral("use-tls"));
    mnuUseTls->setCheckable(true);
    connect(mnuUseTls, &QAction::toggled, Winsock1, &TcpEndpoint::setUseTls);
    Text1->findChild<UndoBound*>()->setMenuExtension([this](QMenu* menu) {
        menu->addSeparator();
        menu->addAction(mnuUseTls);
    });

    mnuStartTls = new QAction(tr("Start T&LS now"), this);
    mnuStartTls->setObjectName(QStringLiteral("start-tls"));
    connect(mnuStartTls, &QAction::triggered, this, &Form1::mnuStartTls_Click);

    mnuAcceptTls = new QAction(tr("Accept T&LS"), this);
    mnuAcceptTls->setObjectName(QStringLiteral("accept-tls"));
    mnuAcceptTls->setCheckable(true);
    connect(mnuAcceptTls, &QAction::toggled, Winsock2, &TcpEndpoint::setAcceptTls);
    Text5->findChild<UndoBound*>()->setMenuExtension([this](QMenu* menu) {
        if (!Winsock2->hasServerIdentity())
            return; // nothing to accept TLS with: the menu stays as it was
        menu->addSeparator();
        menu->addAction(mnuAcceptTls);
    });

    connect(Winsock1, &TcpEndpoint::certificateUntrusted, this,
            &Form1::Winsock1_CertificateUntrusted);
}

// The client's input line offers the upgrade only while a plaintext
// connection is open.
void Form1::addStartTls(QMenu* menu) {
    mnuStartTls->setEnabled(Winsock1->canStartTls());
    menu->addSeparator();
    menu->addAction(mnuStartTls);
}

void Form1::setTrustQuestion(TrustQuestion question) {
    m_trustQuestion = std::move(question);
}

void Form1::setUseTls(bool on) {
    mnuUseTls->setChecked(on);
}

void Form1::trustCertificate(const QByteArray& sha256) {
    Winsock1->trustCertificate(sha256);
}

void Form1::setServerIdentity(std::optional<tlswords::ServerIdentity> identity) {
    const bool given = identity.has_value();
    Winsock2->setServerIdentity(std::move(identity));
    mnuAcceptTls->setChecked(given);
}

void Form1::mnuStartTls_Click() {
    try {
        Winsock1->StartTls();
    } catch (const std::exception& error) {
        MsgBox(QStringLiteral("TLS could not be started: ") + QString::fromUtf8(error.what()) +
               u'.');
    }
}

void Form1::Winsock1_CertificateUntrusted(const TcpEndpoint::UntrustedCertificate& certificate) {
    const QString text =
        QStringLiteral("The certificate of ") + certificate.host +
        QStringLiteral(" cannot be trusted: ") + certificate.reasons +
        QStringLiteral(".\n\nIt is ") + certificate.subject +
        QStringLiteral(", SHA-256 fingerprint:\n") + certificate.fingerprint +
        QStringLiteral("\n\nTrust this one certificate until Corvexa ends and go on? ") +
        (certificate.upgrade ? QStringLiteral("Nothing has been sent over TLS yet.")
                             : QStringLiteral("Nothing has been sent yet."));
    if (m_trustQuestion(this, text))
        Winsock1->trustCertificate(certificate.digest);
}
