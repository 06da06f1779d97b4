/*
 * Moves the calling thread into a new network namespace with loopback up, and loads an nftables
 * ruleset that makes connection attempts to chosen ports fail in a chosen way. The constructor
 * does the whole setup and stops at the first failure, leaving a reason in place of the ready
 * flag, so a caller checks that flag before relying on the rules. The descriptor of the old
 * namespace is kept for the object's lifetime, because leave() and the destructor need it to go
 * back.
 */
#include "support/ownnetwork.h"

#include "support/netsupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

QByteArray nftStatement(OwnNetwork::Verdict verdict) {
    switch (verdict) {
    case OwnNetwork::Verdict::Drop:
        return "drop";
    case OwnNetwork::Verdict::RejectNetUnreachable:
        return "reject with icmp type net-unreachable";
    case OwnNetwork::Verdict::RejectHostUnreachable:
        return "reject with icmp type host-unreachable";
    }
    return "drop";
}

} // namespace

OwnNetwork::OwnNetwork(const QList<Rule>& rules) {
    // Opened before unshare(), while the path still leads to the namespace to return to. O_CLOEXEC
    // keeps the descriptor out of the ip and nft processes.
    m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_home < 0) {
        m_reason = QStringLiteral("cannot open /proc/self/ns/net: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Looked up before unshare(), so a missing program leaves the thread where it was.
    const QString ip = tool(QStringLiteral("ip"));
    const QString nft = tool(QStringLiteral("nft"));
    if (ip.isEmpty() || nft.isEmpty()) {
        m_reason = QStringLiteral("needs the programs ip and nft (packages iproute2, nftables)");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        m_reason = QStringLiteral("cannot create a network namespace (unshare: ") +
                   QString::fromLocal8Bit(std::strerror(errno)) +
                   QStringLiteral("); needs CAP_SYS_ADMIN");
        return;
    }
    // Set before ip and nft run: if either fails, m_ready stays false but the destructor still
    // moves the thread back.
    m_entered = true;
    QByteArray table = "table inet corvexa_test {\n"
                       "  chain out {\n"
                       "    type filter hook output priority 0; policy accept;\n";
    // A rule for port 4000 with Drop becomes "tcp dport 4000 tcp flags syn drop". Packets that
    // match no rule pass by the chain's accept policy.
    for (const Rule& rule : rules)
        table += "    tcp dport " + QByteArray::number(rule.port) + " tcp flags syn " +
                 nftStatement(rule.verdict) + "\n";
    table += "  }\n}\n";
    if (!run(ip,
             {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
              QStringLiteral("up")},
             {}))
        m_reason = QStringLiteral("cannot bring loopback up in the new namespace");
    else if (!run(nft, {QStringLiteral("-f"), QStringLiteral("-")}, table))
        m_reason = QStringLiteral("nft cannot set a rule in the new namespace (no nf_tables?)");
    else
        m_ready = true;
}

OwnNetwork::~OwnNetwork() {
    leave();
    if (m_home >= 0)
        ::close(m_home);
}

bool OwnNetwork::leave() {
    if (!m_entered)
        return true;
    // A failed setns() leaves m_entered true, so a later call, at the latest the destructor's,
    // tries again.
    m_entered = ::setns(m_home, CLONE_NEWNET) != 0;
    return !m_entered;
}

QString OwnNetwork::tool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    // The sbin directories are often not in an ordinary user's PATH.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// Runs a program in this thread's namespace (a child inherits it).
bool OwnNetwork::run(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForStarted(WaitMs))
        return false;
    process.write(input);
    // nft reads its rules from standard input up to the end of file, which this supplies.
    process.closeWriteChannel();
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::unique_ptr<OwnNetwork> OwnNetwork::forCase(const QString& verdict, quint16 port) {
    if (verdict.isEmpty())
        return nullptr;
    QList<Rule> rules;
    if (verdict == u"drop")
        rules = {{port, Verdict::Drop}};
    else if (verdict == u"net-unreachable")
        rules = {{port, Verdict::RejectNetUnreachable}};
    else if (verdict == u"host-unreachable")
        rules = {{port, Verdict::RejectHostUnreachable}};
    else
        Q_ASSERT(verdict == u"no route"); // loopback only, no rule
    return std::make_unique<OwnNetwork>(rules);
}

} // namespace testsupport
