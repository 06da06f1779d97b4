#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QString>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <utility>

namespace testsupport {

// A resolver of the test's own, entered by the calling thread (the UI thread,
// where the endpoints start their look-ups) for the rest of the test program,
// and inherited by every thread it starts: a network and a mount namespace in
// which loopback is up, /etc/resolv.conf names a DNS server on 127.0.0.1 that
// takes every query and answers none (but for the names it is told to answer
// late), /etc/hosts holds the test's names alone and /etc/nsswitch.conf asks
// the hosts file, then DNS. The machine's own files stay as they are.
class OwnResolver {
public:
    // `hosts`: the names of the hosts file, each with its address.
    explicit OwnResolver(const QList<std::pair<QString, QString>>& hosts);

    OwnResolver(const OwnResolver&) = delete;
    OwnResolver& operator=(const OwnResolver&) = delete;

    bool ready() const { return m_ready; }
    // Why it is not ready, for a QSKIP.
    QString reason() const { return m_reason; }

    // DNS queries that reached the server.
    int queries() const { return m_queries; }

    // From now on the server answers `name` (in ASCII) with `ipv4`, and with
    // no IPv6 address, `delayMs` after each query.
    void answerLate(const QString& name, const QHostAddress& ipv4, int delayMs);

private:
    bool enter(const QList<std::pair<QString, QString>>& hosts);
    bool bindOver(const QString& target, const QByteArray& content);
    void take(const QNetworkDatagram& query);

    struct LateAnswer {
        QByteArray name; // as the query spells it, lower case
        quint32 ipv4;
        int delayMs;
    };
    QList<LateAnswer> m_lateAnswers;

    QTemporaryDir m_files;
    std::unique_ptr<QUdpSocket> m_server;
    int m_queries = 0;
    bool m_ready = false;
    QString m_reason;
};

} // namespace testsupport
