#include "support/ownresolver.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTimer>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
        while (m_server->hasPendingDatagrams())
            take(m_server->receiveDatagram());
    });
    return true;
}

void OwnResolver::answerLate(const QString& name, const QHostAddress& ipv4, int delayMs) {
    m_lateAnswers.append({name.toLatin1().toLower(), ipv4.toIPv4Address(), delayMs});
}

// A query is a 12-byte header and one question: labels, a zero, the type and
// the class. An answer repeats both and adds an A record for type A, nothing
// for the other types (the name has no such address).
void OwnResolver::take(const QNetworkDatagram& query) {
    ++m_queries;
    const QByteArray bytes = query.data();
    if (bytes.size() < 12)
        return;
    QByteArray name;
    qsizetype at = 12;
    while (at < bytes.size() && bytes.at(at) != 0) {
        const int length = static_cast<unsigned char>(bytes.at(at));
        if (!name.isEmpty())
            name += '.';
        name += bytes.mid(at + 1, length);
        at += 1 + length;
    }
    const qsizetype questionEnd = at + 1 + 4;
    if (questionEnd > bytes.size())
        return;
    const auto late =
        std::find_if(m_lateAnswers.cbegin(), m_lateAnswers.cend(),
                     [&name](const LateAnswer& a) { return a.name == name.toLower(); });
    if (late == m_lateAnswers.cend())
        return; // never answered
    const bool typeA = bytes.at(at + 1) == 0 && bytes.at(at + 2) == 1;
    QByteArray answer = bytes.left(2);               // the query's id
    answer += QByteArray("\x81\x80\x00\x01\x00", 5); // a reply, recursion; one question
    answer += typeA ? '\x01' : '\x00';               // answers
    answer += QByteArray(4, '\0');                   // no authority, no additional
    answer += bytes.mid(12, questionEnd - 12);
    if (typeA) {
        answer += QByteArray("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
        for (int shift = 24; shift >= 0; shift -= 8)
            answer += char((late->ipv4 >> shift) & 0xff);
    }
    QTimer::singleShot(late->delayMs, m_server.get(),
                       [this, reply = query.makeReply(answer)] { m_server->writeDatagram(reply); });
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
