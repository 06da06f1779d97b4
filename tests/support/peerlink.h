#pragma once

#include "support/netsupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace testsupport {

class Window;

// A peer of the test for the role of a window, on loopback: a listener that
// the client role dials, or a socket that dials the listening server role.
// `peer` is the test's end of the connection once it is up.
class PeerLink {
public:
    // Brings the window's role to a live connection with this peer through
    // the role's own fields and buttons, adds the lines that shows to the
    // window's `expected`, and checks the transcript and status against it;
    // the server role's welcome is read off. A receive buffer size > 0 is
    // fixed on the peer's socket, so the kernel holds only that much of what
    // the role sends while the peer does not read.
    bool open(Window& window, int receiveBuffer = 0);

    QByteArray readAtLeast(qsizetype size, int timeoutMs = WaitMs) {
        return testsupport::readAtLeast(*peer, size, timeoutMs);
    }

    std::unique_ptr<QTcpSocket> peer;
    quint16 port = 0;

private:
    QTcpServer m_listener;
};

} // namespace testsupport
