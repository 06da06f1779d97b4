/*
 * Gives a test a raw loopback TCP peer whose reading stands still until it is told to begin.
 * listen() and connect() prepare a socket and start one thread, which accepts if it has a
 * listener, waits on a promise and then collects bytes until the stream ends. Sending stays on the
 * caller's thread. The atomics m_fd, m_resumed and m_done carry state between the two threads,
 * while the received bytes and the FIN flag are plain members, to be read only after m_done is
 * seen true.
 */
#include "support/pausedpeer.h"

#include "support/netsupport.h"

#include <QTest>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testsupport {

namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

std::unique_ptr<PausedPeer> PausedPeer::listen(int receiveBuffer) {
    std::unique_ptr<PausedPeer> peer(new PausedPeer);
    peer->m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which getsockname() then reads back into the same
    // address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // An accepted socket inherits the listener's receive buffer.
    if (peer->m_listener < 0 || !setReceiveBuffer(peer->m_listener, receiveBuffer) ||
        ::bind(peer->m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(peer->m_listener, 1) != 0 ||
        ::getsockname(peer->m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return nullptr;
    peer->m_port = ntohs(address.sin_port);
    peer->m_thread = std::thread(&PausedPeer::run, peer.get());
    return peer;
}

std::unique_ptr<PausedPeer> PausedPeer::connect(quint16 port, int receiveBuffer) {
    std::unique_ptr<PausedPeer> peer(new PausedPeer);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    peer->m_fd = fd; // closed by the destructor from here on
    const sockaddr_in address = loopback(port);
    // The buffer size has to be set before connecting, because the handshake fixes the scale of
    // the TCP window.
    if (!setReceiveBuffer(fd, receiveBuffer) ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    peer->m_port = port;
    peer->m_thread = std::thread(&PausedPeer::run, peer.get());
    return peer;
}

PausedPeer::~PausedPeer() {
    // Wakes the thread wherever it waits: in poll(), or for resume().
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (!m_resumed.exchange(true))
        m_resume.set_value();
    // The join comes before the closes: a descriptor closed earlier could be reused under its
    // number while the thread still polls or reads it.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

void PausedPeer::run() {
    if (m_listener >= 0) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, WaitMs) == 1)
            m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // If no connection came, this is -1 and the reading is skipped, but m_done is still set, so
    // waiters do not sit out their time.
    const int fd = m_fd;
    if (fd >= 0 && m_resume.get_future().wait_for(std::chrono::milliseconds(6 * WaitMs)) ==
                       std::future_status::ready) {
        char buffer[64 * 1024];
        pollfd readable{fd, POLLIN, 0};
        // The limit applies to each silence, not to the whole transfer.
        while (::poll(&readable, 1, 6 * WaitMs) == 1) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A read of 0 is the peer's FIN. An error such as a reset, or a poll timeout,
                // leaves m_fin false.
                m_fin = n == 0;
                break;
            }
            m_received.append(buffer, n);
        }
    }
    // Set last, so that a thread that sees it true also sees the final m_received and m_fin.
    m_done = true;
}

bool PausedPeer::waitForConnection() {
    // m_done ends the wait early when accepting failed; the second look at m_fd tells that case
    // from success.
    return QTest::qWaitFor([this] { return m_fd >= 0 || m_done; }, WaitMs) && m_fd >= 0;
}

bool PausedPeer::send(const QByteArray& bytes) {
    if (!waitForConnection())
        return false;
    for (qsizetype at = 0; at < bytes.size();) {
        pollfd writable{m_fd, POLLOUT, 0};
        if (::poll(&writable, 1, WaitMs) != 1)
            return false;
        // The kernel may take only part: if 600 of 1000 bytes go, the next round sends 400 from
        // offset 600. MSG_NOSIGNAL makes a broken connection an error return, not a SIGPIPE that
        // would end the test program.
        const ssize_t n = ::send(m_fd, bytes.constData() + at,
                                 static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

bool PausedPeer::shutdownWrite() {
    return waitForConnection() && ::shutdown(m_fd, SHUT_WR) == 0;
}

void PausedPeer::resume() {
    // The exchange lets only the first caller, here or in the destructor, set the promise; setting
    // it twice would throw.
    if (!m_resumed.exchange(true))
        m_resume.set_value();
}

bool PausedPeer::waitForEnd() {
    return QTest::qWaitFor([this] { return m_done.load(); }, 6 * WaitMs);
}

} // namespace testsupport
