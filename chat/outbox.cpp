#include "chat/outbox.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// How much of what the peer sends after our close is read (and dropped) per
// notification, so that a flooding peer cannot hold up the event loop.
constexpr int DiscardReadsPerTurn = 16;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

Outbox* Outbox::attach(qintptr descriptor, QObject* parent) {
    // The duplicate shares the open file description, non-blocking mode included.
    const int fd = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return new Outbox(fd, parent);
}

Outbox::Outbox(int descriptor, QObject* parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_writable(descriptor, QSocketNotifier::Write)
    , m_readable(descriptor, QSocketNotifier::Read) {
    m_writable.setEnabled(false);
    m_readable.setEnabled(false); // reading is the QTcpSocket's job until close()
    connect(&m_writable, &QSocketNotifier::activated, this, &Outbox::step);
    connect(&m_readable, &QSocketNotifier::activated, this, [this] {
        discardIncoming();
        step();
    });
    m_stall.setSingleShot(true);
    m_bound.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, &Outbox::finish);
    connect(&m_bound, &QTimer::timeout, this, &Outbox::finish);
}

Outbox::~Outbox() {
    m_writable.setEnabled(false);
    m_readable.setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
}

void Outbox::write(const QByteArray& bytes) {
    if (m_broken || m_closing || bytes.isEmpty())
        return;
    m_queue.push_back(bytes);
    m_queued += bytes.size();
    flush();
}

void Outbox::flush() {
    while (!m_queue.empty() && !m_broken) {
        const QByteArray& front = m_queue.front();
        const ssize_t sent = ::send(m_fd, front.constData() + m_offset,
                                    static_cast<size_t>(front.size() - m_offset), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (!wouldBlock(errno)) {
                // Reset or otherwise dead: what is queued can never go out.
                m_broken = true;
                m_queue.clear();
                m_offset = 0;
                m_queued = 0;
            }
            break;
        }
        m_offset += sent;
        m_queued -= sent;
        if (m_closing && sent > 0) {
            m_stall.start(m_stallMs); // the peer is still taking what we send
            m_stallDeadline = QDeadlineTimer(m_stallMs);
        }
        if (m_offset == front.size()) {
            m_queue.pop_front();
            m_offset = 0;
        }
    }
    m_writable.setEnabled(!m_queue.empty() && !m_broken);
}

void Outbox::discardIncoming() {
    char scratch[16 * 1024];
    for (int n = 0; n < DiscardReadsPerTurn; ++n) {
        const ssize_t got = ::recv(m_fd, scratch, sizeof scratch, 0);
        if (got > 0)
            continue;
        if (got == 0) {
            m_peerFinished = true;
        } else if (errno == EINTR) {
            continue;
        } else if (!wouldBlock(errno)) {
            m_broken = true;
        }
        break;
    }
    if (m_peerFinished || m_broken)
        m_readable.setEnabled(false);
}

void Outbox::close(int stallMs, int boundMs, bool peerFinished) {
    if (m_closing)
        return;
    m_closing = true;
    m_peerFinished = peerFinished;
    m_stallMs = stallMs;
    m_stallDeadline = QDeadlineTimer(stallMs);
    m_deadline = QDeadlineTimer(boundMs);
    m_stall.start(stallMs);
    m_bound.start(boundMs);
    // A peer that is itself blocked sending to us may read only once it can
    // write again; what it sends now is dropped, as after any Close().
    m_readable.setEnabled(!m_peerFinished);
    step();
}

void Outbox::step() {
    flush();
    if (!m_closing)
        return;
    if (m_broken) {
        finish();
        return;
    }
    if (!m_queue.empty())
        return;
    if (!m_finSent) {
        ::shutdown(m_fd, SHUT_WR); // the FIN follows what the kernel still holds
        m_finSent = true;
    }
    // Whatever arrived is read now: closing with unread bytes would reset
    // the connection and could drop what the kernel has not yet sent.
    if (!m_peerFinished)
        discardIncoming();
    finish();
}

void Outbox::finish() noexcept {
    m_stall.stop();
    m_bound.stop();
    m_writable.setEnabled(false);
    m_readable.setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_queue.clear();
    m_queued = 0;
    deleteLater();
}

void Outbox::finishNow() noexcept {
    if (!m_closing || m_fd < 0)
        return;
    while (!m_broken && !m_queue.empty() && !m_deadline.hasExpired() &&
           !m_stallDeadline.hasExpired()) {
        // Once the peer's FIN is in, the descriptor stays readable: wait for room only.
        pollfd ready{m_fd, static_cast<short>(m_peerFinished ? POLLOUT : POLLOUT | POLLIN), 0};
        const qint64 left = std::min(m_deadline.remainingTime(), m_stallDeadline.remainingTime());
        if (::poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        if (ready.revents & POLLIN)
            discardIncoming();
        flush();
    }
    if (!m_broken && m_queue.empty())
        step(); // FIN, then closed
    else
        finish();
}

bool Outbox::peerReset() const {
    if (m_broken)
        return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (m_fd < 0 || ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}
