/*
 * Brings a window of either role to an established loopback connection and leaves the test holding
 * the other end. A client window dials a listener opened here, while a server window is started
 * first and then dialled by a socket made here. Success also requires the window's transcript and
 * status to match the expected texts.
 */
#include "support/peerlink.h"

#include "support/window.h"

#include <QTest>

namespace testsupport {

bool PeerLink::open(Window& w, int receiveBuffer) {
    const QString local = QStringLiteral("127.0.0.1");
    if (w.role == Role::Client) {
        if (!m_listener.listen(QHostAddress::LocalHost, 0))
            return false;
        if (receiveBuffer > 0 && !setReceiveBuffer(m_listener.socketDescriptor(), receiveBuffer))
            return false;
        port = m_listener.serverPort();
        if (!w.start(port))
            return false;
        if (!QTest::qWaitFor([&] { return m_listener.hasPendingConnections(); }, WaitMs))
            return false;
        peer.reset(m_listener.nextPendingConnection());
        // The listener is the socket's parent and, declared after `peer`, is destroyed first. It
        // would delete the socket and leave the unique_ptr to delete it again.
        peer->setParent(nullptr);
        if (!QTest::qWaitFor([&] { return w.status() == texts::client::connected(local); }, WaitMs))
            return false;
        w.expected += texts::client::connectedLine(local);
        return w.text() == w.expected;
    }
    port = freePort();
    if (!w.start(port) || w.text() != w.expected)
        return false;
    peer = std::make_unique<QTcpSocket>();
    peer->connectToHost(QHostAddress::LocalHost, port);
    if (!peer->waitForConnected(WaitMs))
        return false;
    if (receiveBuffer > 0 && !setReceiveBuffer(peer->socketDescriptor(), receiveBuffer))
        return false;
    w.expected += texts::server::requestLine(local);
    const QByteArray welcome = texts::InitialWelcome.toUtf8();
    if (readAtLeast(welcome.size()) != welcome)
        return false;
    return w.text() == w.expected && w.status() == texts::server::connected(local);
}

} // namespace testsupport
