#include "chat/hostlookup.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// What the looking-up thread and the waiter share. The thread touches nothing
// else, so it may outlive the waiter, the endpoint and the application.
struct Shared {
    std::mutex mutex;
    bool done = false;
    QList<QHostAddress> addresses;
    QEventLoop* waiter = nullptr; // told when done; cleared before it goes
};

// The system resolver's addresses for an ASCII name, as QHostInfo asks for
// them: both families, those this machine has configured first.
QList<QHostAddress> resolve(const QByteArray& aceName) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int result = ::getaddrinfo(aceName.constData(), nullptr, &hints, &found);
    if (result == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        result = ::getaddrinfo(aceName.constData(), nullptr, &hints, &found);
    }
    QList<QHostAddress> addresses;
    if (result != 0)
        return addresses;
    for (const addrinfo* node = found; node; node = node->ai_next) {
        QHostAddress address;
        if (node->ai_family == AF_INET) {
            address.setAddress(node->ai_addr);
        } else if (node->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(node->ai_addr);
            address.setAddress(v6->sin6_addr.s6_addr);
            if (v6->sin6_scope_id != 0)
                address.setScopeId(QString::number(v6->sin6_scope_id));
        } else {
            continue;
        }
        if (!addresses.contains(address))
            addresses.append(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

void lookUp(const std::shared_ptr<Shared>& shared, const QByteArray& aceName) {
    QList<QHostAddress> addresses = resolve(aceName);
    const std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->addresses = std::move(addresses);
    if (shared->waiter)
        QMetaObject::invokeMethod(shared->waiter, &QEventLoop::quit, Qt::QueuedConnection);
}

} // namespace

HostLookup::Outcome HostLookup::run(const QString& name, int timeoutMs) {
    m_addresses.clear();
    m_abandoned = false;
    const QByteArray aceName = QUrl::toAce(name);
    if (aceName.isEmpty())
        return Outcome::NotFound;

    auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    shared->waiter = &loop;
    const auto letGo = qScopeGuard([&shared] {
        const std::lock_guard lock(shared->mutex);
        shared->waiter = nullptr;
    });
    try {
        std::thread(lookUp, shared, aceName).detach();
    } catch (const std::system_error&) {
        return Outcome::NotFound; // no thread to be had
    }
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    {
        const QScopedValueRollback waiting(m_loop, &loop);
        loop.exec();
    }

    if (m_abandoned)
        return Outcome::Abandoned;
    const std::lock_guard lock(shared->mutex);
    if (!shared->done)
        return Outcome::TimedOut;
    m_addresses = shared->addresses;
    return m_addresses.isEmpty() ? Outcome::NotFound : Outcome::Found;
}

void HostLookup::abandon() {
    m_abandoned = true;
    if (m_loop)
        m_loop->quit();
}
