#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

// A network namespace of the test's own, entered by the calling thread (the
// UI thread, where the endpoints open their sockets), with loopback up and a
// firewall rule per port for the connection attempts the test wants to
// fail in a given way. Left again on destruction.
class OwnNetwork {
public:
    enum class Verdict {
        Drop,                 // the SYN is never answered
        RejectNetUnreachable, // ICMP network unreachable
        RejectHostUnreachable // ICMP host unreachable
    };
    struct Rule {
        quint16 port;
        Verdict verdict;
    };

    explicit OwnNetwork(const QList<Rule>& rules);
    ~OwnNetwork();

    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    bool ready() const { return m_ready; }
    // Why it is not ready, for a QSKIP.
    QString reason() const { return m_reason; }

    bool leave();

    // For a table of cases: "drop", "net-unreachable" or "host-unreachable"
    // for one port, "no route" for loopback alone; none for an empty name.
    static std::unique_ptr<OwnNetwork> forCase(const QString& verdict, quint16 port);

private:
    static QString tool(const QString& name);
    static bool run(const QString& program, const QStringList& args, const QByteArray& input);

    int m_home = -1;
    bool m_entered = false;
    bool m_ready = false;
    QString m_reason;
};

} // namespace testsupport
