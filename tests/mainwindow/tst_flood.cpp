// A peer floods the server role of a real window while the client role of
// the same window chats with another peer: nothing the flood sent is lost,
// and the other role still answers while the flood goes on.

#include "chat/tcpendpoint.h"
#include "support/window.h"

#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

const QString Prefix = texts::prefix(u"127.0.0.1"_s);

// Line `n` of the flood: 75 characters and LF.
QByteArray floodLine(qint64 n) {
    QByteArray line = "flood " + QByteArray::number(n).rightJustified(10, '0') + ' ';
    while (line.size() < 75)
        line += char('a' + line.size() % 26);
    return line + '\n';
}

// Writes flood lines to 127.0.0.1:port from its own thread, as fast as the
// receiver takes them, until stopped; then closes.
class Flooder : public QThread {
public:
    explicit Flooder(quint16 port)
        : m_port(port) {}

    void stop() { m_stop = true; }
    qint64 linesSent() const { return m_lines; }

protected:
    void run() override {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(WaitMs))
            return;
        while (!m_stop) {
            QByteArray batch;
            for (int i = 0; i < 1000; ++i)
                batch += floodLine(m_lines + i);
            socket.write(batch);
            while (socket.bytesToWrite() > 0 && !m_stop) {
                if (!socket.waitForBytesWritten(WaitMs))
                    return;
            }
            m_lines += 1000;
        }
        socket.waitForBytesWritten(WaitMs);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(WaitMs);
    }

private:
    quint16 m_port;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_lines = 0;
};

// The received stream, rebuilt from the server transcript: the role's own
// lines stand before and after "<prefix><chunk>" + CR LF entries.
QString receivedStream(const QString& transcript) {
    QList<QStringView> entries = QStringView(transcript).split(u"\r\n");
    if (!entries.isEmpty() && !entries.front().startsWith(Prefix))
        entries.removeFirst(); // a trimmed or own line
    while (!entries.isEmpty() && !entries.front().startsWith(Prefix))
        entries.removeFirst();
    while (!entries.isEmpty() && !entries.back().startsWith(Prefix))
        entries.removeLast();
    QString stream;
    for (QStringView entry : std::as_const(entries))
        stream += entry.sliced(Prefix.size());
    return stream;
}

} // namespace

class TestFlood : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testsupport::dropMachineNotes(); }
    void floodLosesNothingAndOtherRoleAnswers();
};

void TestFlood::floodLosesNothingAndOtherRoleAnswers() {
    Window w;
    QVERIFY(w.show());
    qint64 charsShown = 0;
    connect(w.endpoint(Role::Server), &TcpEndpoint::dataArrival, &w.form,
            [&](qint32 n) { charsShown += n; });

    // The server role listens; the flooder connects.
    const quint16 serverPort = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(serverPort)));
    QVERIFY(w.messages.texts.isEmpty());
    Flooder flooder(serverPort);
    flooder.start();
    QTRY_VERIFY_WITH_TIMEOUT(charsShown > 1024 * 1024, WaitMs);

    // Meanwhile the client role chats with a socat server.
    const quint16 clientPort = testsupport::freePort();
    auto peer = SocatPeer::listening(clientPort, "hello while flooded");
    QVERIFY(peer);
    QVERIFY(w.pressConnect(u"127.0.0.1"_s, QString::number(clientPort)));
    QTRY_VERIFY_WITH_TIMEOUT(
        w.text(Role::Client)
            .endsWith(texts::receivedLine(u"127.0.0.1"_s, u"hello while flooded"_s)),
        WaitMs);
    QVERIFY(w.say(Role::Client, u"still here"_s));
    QCOMPARE(peer->waitForOutput(10), QByteArray("still here"));
    QVERIFY2(flooder.isRunning(), "the flood was over before the chat; nothing was shown");

    // The flood ends; every character it sent is shown, in order.
    flooder.stop();
    QVERIFY(flooder.wait(WaitMs));
    const qint64 bytesSent = flooder.linesSent() * 76;
    QTRY_COMPARE_WITH_TIMEOUT(charsShown, bytesSent, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.text(Role::Server).endsWith(texts::server::PeerClosedLine), WaitMs);
    const QString received = receivedStream(w.text(Role::Server));
    QVERIFY(!received.isEmpty());
    // Within the transcript's budget, the text is exactly the end of the stream.
    const qint64 firstLine = (bytesSent - received.size()) / 76;
    QString expected;
    for (qint64 n = firstLine; n < flooder.linesSent(); ++n)
        expected += QString::fromLatin1(floodLine(n));
    QVERIFY(expected.endsWith(received));
    QVERIFY(expected.size() - received.size() < 76);
    QVERIFY(w.messages.texts.isEmpty());
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
