#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace testsupport {

// A peer with a plain socket and a small receive buffer that reads nothing
// until resume(), then reads as fast as the kernel delivers until the other
// side's FIN or reset. It reads on a thread of its own, so it goes on reading
// while the test's thread is blocked (in a destructor, say) or busy.
class PausedPeer {
public:
    // Listens on 127.0.0.1 (port()) for one connection.
    static std::unique_ptr<PausedPeer> listen(int receiveBuffer);
    // Connects to 127.0.0.1:port (a listener's backlog completes it).
    static std::unique_ptr<PausedPeer> connect(quint16 port, int receiveBuffer);
    ~PausedPeer();

    PausedPeer(const PausedPeer&) = delete;
    PausedPeer& operator=(const PausedPeer&) = delete;

    quint16 port() const { return m_port; }
    // Whether the connection is up, waited for (bounded) with the caller's
    // event loop running.
    bool waitForConnection();

    // From the caller's thread: sends all of `bytes` (bounded); then the FIN.
    bool send(const QByteArray& bytes);
    bool shutdownWrite();

    void resume();
    // Runs the caller's event loop until the reading has ended (bounded).
    bool waitForEnd();
    // Valid once waitForEnd() returned true.
    const QByteArray& received() const { return m_received; }
    bool sawFin() const { return m_fin; }

private:
    PausedPeer() = default;
    void run();

    int m_listener = -1;
    std::atomic<int> m_fd{-1};
    quint16 m_port = 0;
    std::promise<void> m_resume;
    std::atomic<bool> m_resumed{false};
    std::atomic<bool> m_done{false};
    QByteArray m_received; // written by the thread until m_done
    bool m_fin = false;
    std::thread m_thread;
};

} // namespace testsupport
