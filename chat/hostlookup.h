#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

class QEventLoop;

// One look-up of a host name, on a thread of its own, waited for with the
// event loop running: the window goes on painting and timers and sockets are
// served meanwhile. A resolver that never answers holds neither the caller nor
// a thread that a later look-up needs: Qt's pools have a few threads each, and
// a look-up there that hangs keeps one of them. A look-up given up on is left
// to end by itself on its thread, and its answer is dropped.
class HostLookup {
public:
    enum class Outcome {
        Found,
        NotFound,
        TimedOut,
        Abandoned // abandon() was called during the wait
    };

    HostLookup() = default;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Looks `name` up and waits at most `timeoutMs` for its addresses.
    Outcome run(const QString& name, int timeoutMs);
    // The addresses found, IPv4 and IPv6 as the system's resolver orders them.
    const QList<QHostAddress>& addresses() const { return m_addresses; }

    // Ends a running wait at once; run() then says Abandoned.
    void abandon();

private:
    QEventLoop* m_loop = nullptr;
    bool m_abandoned = false;
    QList<QHostAddress> m_addresses;
};
