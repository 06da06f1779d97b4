#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>

// What one TCP connection still has to send, written to the socket through a
// descriptor of its own. QTcpSocket closes its descriptor when it reads the
// peer's end of stream, and drops what it still buffers; a peer that has only
// half-closed still reads, so the bytes queued here outlive that.
//
// Once closed, an outbox finishes by itself: it writes what is queued, sends
// our FIN, discards what the peer still sends, closes the descriptor and
// deletes itself. It gives up when the peer takes nothing for a while, or
// after a longer bound however slowly the peer reads; a reset ends it at once.
class Outbox : public QObject {
    Q_OBJECT

public:
    // An outbox on a duplicate of the connected socket `descriptor`; null if
    // the descriptor cannot be duplicated (out of descriptors).
    static Outbox* attach(qintptr descriptor, QObject* parent);
    ~Outbox() override;

    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Bytes accepted and not yet taken by the kernel.
    qint64 bytesToWrite() const { return m_queued; }
    // The connection failed for writing (the peer reset it); nothing more goes out.
    bool broken() const { return m_broken; }
    // The peer reset the connection: a write failed so, or the connection is
    // over though our side has not closed it (a FIN from the peer alone
    // leaves it waiting for ours).
    bool peerReset() const;

    // Queues the bytes and hands the kernel what it takes now.
    void write(const QByteArray& bytes);

    // No more writes: finish and delete this, giving up once the peer has
    // taken nothing for `stallMs`, or after `boundMs` in all. `peerFinished`
    // says the peer's FIN has been read already.
    void close(int stallMs, int boundMs, bool peerFinished);

    // Finishes a closed outbox now, blocking within the same bounds: for an
    // owner going away, when no event loop will run again.
    void finishNow() noexcept;

private:
    explicit Outbox(int descriptor, QObject* parent);

    void flush();
    void discardIncoming();
    void step();
    void finish() noexcept;

    int m_fd = -1;
    std::deque<QByteArray> m_queue;
    qsizetype m_offset = 0; // into the front of the queue
    qint64 m_queued = 0;
    bool m_broken = false;
    bool m_closing = false;
    bool m_finSent = false;
    bool m_peerFinished = false;
    QSocketNotifier m_writable;
    QSocketNotifier m_readable;
    int m_stallMs = 0;
    QTimer m_stall;
    QTimer m_bound;
    QDeadlineTimer m_stallDeadline; // the same two bounds, for finishNow()
    QDeadlineTimer m_deadline;
};
