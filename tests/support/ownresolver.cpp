#include "support/ownresolver.h"

#include <QFile>
#include <QNetworkDatagram>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

QString systemError(const char* what) {
    return QString::fromUtf8(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

} // namespace

OwnResolver::OwnResolver(const QList<std::pair<QString, QString>>& hosts) {
    m_ready = enter(hosts);
}

bool OwnResolver::enter(const QList<std::pair<QString, QString>>& hosts) {
    if (!m_files.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return false;
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        m_reason = systemError("cannot create a network and mount namespace (unshare)") +
                   QStringLiteral("; needs CAP_SYS_ADMIN");
        return false;
    }
    // Our mounts stay ours: nothing propagates back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_reason = systemError("cannot make the mounts private");
        return false;
    }
    if (!loopbackUp()) {
        m_reason = systemError("cannot bring loopback up");
        return false;
    }
    QByteArray hostsFile;
    for (const auto& [name, address] : hosts)
        hostsFile += address.toLatin1() + ' ' + name.toLatin1() + '\n';
    // A query waits 30 s (the resolver's longest) for an answer that never comes.
    if (!bindOver(QStringLiteral("/etc/resolv.conf"),
                  "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") ||
        !bindOver(QStringLiteral("/etc/hosts"), hostsFile) ||
        !bindOver(QStringLiteral("/etc/nsswitch.conf"), "hosts: files dns\n"))
        return false;

    m_server = std::make_unique<QUdpSocket>();
    if (!m_server->bind(QHostAddress::LocalHost, 53)) {
        m_reason = QStringLiteral("cannot bind the DNS port: ") + m_server->errorString();
        return false;
    }
    QObject::connect(m_server.get(), &QUdpSocket::readyRead, m_server.get(), [this] {
        while (m_server->hasPendingDatagrams()) {
            m_server->receiveDatagram();
            ++m_queries;
        }
    });
    return true;
}

bool OwnResolver::bindOver(const QString& target, const QByteArray& content) {
    const QString path = m_files.filePath(target.section(u'/', -1));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        m_reason = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.close();
    if (::mount(QFile::encodeName(path).constData(), QFile::encodeName(target).constData(), nullptr,
                MS_BIND, nullptr) != 0) {
        m_reason =
            systemError("cannot mount over a file of /etc") + QStringLiteral(" (") + target + u')';
        return false;
    }
    return true;
}

} // namespace testsupport
