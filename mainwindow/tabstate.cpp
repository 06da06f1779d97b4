#include "mainwindow/tabstate.h"

#include "chat/tcpendpoint.h"

#include <QAccessible>
#include <QTabBar>

namespace {

// A host as typed can be very long; the tip shows its start.
QString shortened(const QString& host) {
    // The ellipsis counts towards the limit: 60 characters pass unchanged, while 61 become the
    // first 59 plus the ellipsis.
    constexpr qsizetype Longest = 60;
    return host.size() <= Longest ? host : host.left(Longest - 1) + QChar(0x2026);
}

QString hostAndPort(const QString& host, qint32 port) {
    return shortened(host) + QStringLiteral(" port ") + QString::number(port);
}

QString failureText(const TcpEndpoint::AttemptFailure& failure) {
    using Failure = TcpEndpoint::Failure;
    const QString where = hostAndPort(failure.host, failure.port);
    switch (failure.reason) {
    case Failure::None:
        break;
    case Failure::HostNotFound:
        return QStringLiteral("Host not found: ") + shortened(failure.host);
    case Failure::Refused:
        return QStringLiteral("Connection refused by ") + where;
    case Failure::TimedOut:
        return QStringLiteral("No answer from ") + where;
    case Failure::NetworkUnreachable:
        return QStringLiteral("Network unreachable for ") + where;
    case Failure::HostUnreachable:
        return QStringLiteral("No route to ") + where;
    case Failure::TlsRejected:
        return (failure.upgrade ? QStringLiteral("Starting TLS failed: the certificate of ")
                                : QStringLiteral("Not Connected: the certificate of ")) +
               where + QStringLiteral(" is not trusted: ") + failure.detail +
               QStringLiteral("\nSHA-256 ") + failure.fingerprint;
    case Failure::TlsFailed:
        return (failure.upgrade ? QStringLiteral("Starting TLS with ")
                                : QStringLiteral("TLS handshake with ")) +
               where + QStringLiteral(" failed: ") + failure.detail;
    case Failure::Other:
        return QStringLiteral("Could not connect to ") + where + QStringLiteral(": ") +
               failure.detail;
    }
    return QStringLiteral("Not Connected");
}

// Turns the endpoint's exception into 0, so that describe() can still build its text.
qint32 localPortOf(const TcpEndpoint& endpoint) {
    try {
        return endpoint.LocalPort();
    } catch (const EndpointError&) {
        return 0;
    }
}

} // namespace

// The tab bar owns this object, so the caller need not keep the pointer. The endpoint is only
// borrowed and must be alive whenever refresh() runs.
RoleTabState::RoleTabState(TcpEndpoint* endpoint, QTabBar* tabBar, int index)
    : QObject(tabBar)
    , m_endpoint(endpoint)
    , m_tabBar(tabBar)
    , m_index(index) {
    m_pending.setSingleShot(true);
    // Zero means as soon as control is back in the event loop. Starting a timer that is already
    // pending restarts it, so a burst of changes still ends in one timeout.
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &RoleTabState::refresh);
    connect(endpoint, &TcpEndpoint::stateChanged, &m_pending, qOverload<>(&QTimer::start));
    // Called directly, so the tab has its icon and tip before the first state change.
    refresh();
}

QString RoleTabState::describe(const TcpEndpoint& endpoint) {
    using Phase = TcpEndpoint::Phase;
    switch (endpoint.phase()) {
    case Phase::Closed:
        return failureText(endpoint.lastFailure());
    case Phase::Listening: {
        QString tip = QStringLiteral("Listening on port ") + QString::number(localPortOf(endpoint));
        if (endpoint.listensForTls())
            tip += QStringLiteral(" for TLS");
        if (!endpoint.lastPeerFailure().isEmpty())
            tip += QStringLiteral("\nLast: ") + endpoint.lastPeerFailure();
        return tip;
    }
    case Phase::Connecting:
        return (endpoint.handshaking() ? QStringLiteral("TLS handshake with ")
                                       : QStringLiteral("Connecting to ")) +
               hostAndPort(endpoint.RemoteHost(), endpoint.RemotePort());
    case Phase::Connected: {
        QString tip = QStringLiteral("Connected to ") +
                      hostAndPort(endpoint.RemoteHostIP(), endpoint.peerPort());
        if (endpoint.handshaking())
            return tip + QStringLiteral(", starting TLS");
        if (endpoint.isEncrypted()) {
            tip += QStringLiteral(" over ") + endpoint.tlsSession();
            if (!endpoint.peerFingerprint().isEmpty())
                tip += QStringLiteral("\nCertificate ") + endpoint.peerSubject() +
                       QStringLiteral(", SHA-256 ") + endpoint.peerFingerprint();
        }
        return tip;
    }
    case Phase::PeerClosed:
        if (endpoint.peerReset())
            return QStringLiteral("Peer reset the connection (") +
                   hostAndPort(endpoint.RemoteHostIP(), endpoint.peerPort()) + u')';
        return QStringLiteral("Peer closed the connection (") +
               hostAndPort(endpoint.RemoteHostIP(), endpoint.peerPort()) + u')';
    }
    return {};
}

ConnectionIcon RoleTabState::iconFor(const TcpEndpoint& endpoint) {
    using Phase = TcpEndpoint::Phase;
    switch (endpoint.phase()) {
    case Phase::Closed:
        // Closed covers both a role at rest and a failed attempt; the last failure's reason tells
        // them apart.
        return endpoint.lastFailure().reason == TcpEndpoint::Failure::None ? ConnectionIcon::Idle
                                                                           : ConnectionIcon::Failed;
    case Phase::Listening:
        return ConnectionIcon::Listening;
    case Phase::Connecting:
        return ConnectionIcon::Connecting;
    case Phase::Connected:
        return ConnectionIcon::Connected;
    case Phase::PeerClosed:
        // Shares the idle icon, so only the tool tip says that the peer closed the connection.
        return ConnectionIcon::Idle;
    }
    return ConnectionIcon::Idle;
}

void RoleTabState::refresh() {
    const ConnectionIcon icon = iconFor(*m_endpoint);
    if (icon != m_icon || m_tabBar->tabIcon(m_index).isNull()) {
        m_icon = icon;
        m_tabBar->setTabIcon(m_index, connectionIcon(icon));
    }
    const QString tip = describe(*m_endpoint);
    if (m_tabBar->tabToolTip(m_index) == tip)
        return;
    m_tabBar->setTabToolTip(m_index, tip);
    Q_EMIT told(tip);
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(m_tabBar)) {
            if (QAccessibleInterface* tab = bar->child(m_index)) {
                QAccessibleEvent changed(tab, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&changed);
            }
        }
    }
}
