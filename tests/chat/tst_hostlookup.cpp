// Looking host names up against a resolver that never answers: a DNS server
// of the test's own on loopback, in namespaces of the test's own, that takes
// every query and drops it. The endpoint waits within its bound with the event
// loop running, and no look-up left hanging makes a later one fail.

#include "chat/tcpendpoint.h"
#include "support/netsupport.h"
#include "support/ownresolver.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::OwnResolver;
using testsupport::WaitMs;

namespace {

constexpr int BoundMs = 400;

// An address of the hosts file that is not the usual loopback one.
const QString HostsFileName = u"corvexa-hosts-file-name"_s;
const QString HostsFileAddress = u"127.0.0.7"_s;

// Names nobody answers for; each asked once, so no cache anywhere helps.
QString unansweredName(int n) {
    return u"no-answer-%1.corvexa.test"_s.arg(n);
}

// Connects out to the host as set and says which address answered.
QString connectedAddress(TcpEndpoint& ep) {
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0))
        return server.errorString();
    bool up = false;
    QObject guard;
    QObject::connect(&ep, &TcpEndpoint::connected, &guard, [&up] { up = true; });
    ep.setRemotePort(server.serverPort());
    ep.Connect();
    if (!QTest::qWaitFor([&] { return up; }, WaitMs))
        return u"no connection"_s;
    return ep.RemoteHostIP();
}

} // namespace

class TestHostLookup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unansweredNameFailsWithinItsBound();
    void eventLoopRunsWhileWaiting();
    void lateAnswerIsTaken();
    void laterLookupsSucceedAfterUnansweredOnes_data();
    void laterLookupsSucceedAfterUnansweredOnes();
    void lookupsNeedNoSharedThread();
    void abandonedWaitEndsAtOnce();

private:
    std::unique_ptr<OwnResolver> m_resolver;
    int m_nextName = 0;
};

void TestHostLookup::initTestCase() {
    m_resolver = std::make_unique<OwnResolver>(QList<std::pair<QString, QString>>{
        {u"localhost"_s, u"127.0.0.1"_s}, {HostsFileName, HostsFileAddress}});
    if (!m_resolver->ready())
        QSKIP(qPrintable(m_resolver->reason()));
    // As on a machine with two cores, where Qt's shared pool has two threads.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
}

void TestHostLookup::unansweredNameFailsWithinItsBound() {
    TcpEndpoint ep;
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setResolveTimeout(BoundMs);
    const int queriesBefore = m_resolver->queries();
    QElapsedTimer waited;
    waited.start();
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(unansweredName(++m_nextName)));
    QVERIFY2(waited.elapsed() < WaitMs, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(m_resolver->queries() > queriesBefore); // the name did go to the DNS server
    QCOMPARE(ep.RemoteHost(), u"127.0.0.1"_s);
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::HostNotFound);
}

// Timers fire and other sockets are served while the name does not resolve.
void TestHostLookup::eventLoopRunsWhileWaiting() {
    TcpEndpoint ep;
    ep.setResolveTimeout(BoundMs);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(20);
    const int queriesBefore = m_resolver->queries();
    QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(unansweredName(++m_nextName)));
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    // The DNS server, a socket of this thread, read the queries during the wait.
    QVERIFY(m_resolver->queries() > queriesBefore);
}

// A name the DNS server answers after a while: the loop runs meanwhile, and
// the address answered is the one connected to.
void TestHostLookup::lateAnswerIsTaken() {
    const QString name = u"late.corvexa.test"_s;
    m_resolver->answerLate(name, QHostAddress(u"127.0.0.9"_s), 300);
    TcpEndpoint ep;
    ep.setResolveTimeout(WaitMs);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(20);
    ep.setRemoteHost(name);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(ep.RemoteHost(), name);
    QCOMPARE(connectedAddress(ep), u"127.0.0.9"_s);
}

void TestHostLookup::laterLookupsSucceedAfterUnansweredOnes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::newRow("name from the hosts file") << HostsFileName << HostsFileAddress;
    QTest::newRow("localhost") << u"localhost"_s << u"127.0.0.1"_s;
}

// Each unanswered look-up goes on for 30 s after the endpoint gave up on it.
void TestHostLookup::laterLookupsSucceedAfterUnansweredOnes() {
    QFETCH(QString, host);
    QFETCH(QString, address);
    TcpEndpoint ep;
    ep.setResolveTimeout(BoundMs);
    for (int n = 0; n < 4; ++n)
        QVERIFY_THROWS_EXCEPTION(EndpointError, ep.setRemoteHost(unansweredName(++m_nextName)));

    ep.setResolveTimeout(WaitMs);
    ep.setRemoteHost(host);
    QCOMPARE(ep.RemoteHost(), host);
    QCOMPARE(connectedAddress(ep), address);
}

// Every thread of Qt's shared pool busy elsewhere in the program.
void TestHostLookup::lookupsNeedNoSharedThread() {
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore release;
    for (int n = 0; n < pool->maxThreadCount(); ++n)
        pool->start([&release] { release.tryAcquire(1, WaitMs); });
    TcpEndpoint ep;
    ep.setResolveTimeout(WaitMs);
    try {
        ep.setRemoteHost(HostsFileName);
    } catch (const EndpointError& error) {
        release.release(pool->maxThreadCount());
        QFAIL(error.what());
    }
    release.release(pool->maxThreadCount());
    QCOMPARE(connectedAddress(ep), HostsFileAddress);
    pool->waitForDone(WaitMs);
}

void TestHostLookup::abandonedWaitEndsAtOnce() {
    TcpEndpoint ep;
    ep.setRemoteHost(u"127.0.0.1"_s);
    ep.setResolveTimeout(60 * 1000);
    QTimer::singleShot(100, &ep, [&ep] { ep.abandonLookup(); });
    QElapsedTimer waited;
    waited.start();
    QVERIFY_THROWS_EXCEPTION(LookupAbandoned, ep.setRemoteHost(unansweredName(++m_nextName)));
    QVERIFY2(waited.elapsed() < WaitMs, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(ep.RemoteHost(), u"127.0.0.1"_s);
    QCOMPARE(ep.lastFailure().reason, TcpEndpoint::Failure::None);
    ep.abandonLookup(); // with no wait under way: nothing
}

QTEST_GUILESS_MAIN(TestHostLookup)
#include "tst_hostlookup.moc"
