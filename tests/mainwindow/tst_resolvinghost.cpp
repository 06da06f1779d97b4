// The window while the client's host resolves against a resolver that never
// answers (a DNS server of the test's own that drops every query, in
// namespaces of the test's own): it goes on drawing and its timers run, user
// input is held with the busy pointer shown, and a request to close it ends
// the program at once as Exit does.

#include "chat/tcpendpoint.h"
#include "support/ownresolver.h"
#include "support/window.h"
#include "transcript/transcript.h"
#include "widgets/statusbar.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::OwnResolver;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

QString unansweredName(int n) {
    return u"no-answer-%1.corvexa.test"_s.arg(n);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the application's event loop, as main() does, with `step` as the first
// thing it runs, and returns the program's exit code (-1: it did not end).
int runProgram(QObject* context, const std::function<void()>& step) {
    QTimer::singleShot(0, context, step);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, context, [] { QCoreApplication::exit(-1); });
    deadline.start(WaitMs);
    return QApplication::exec();
}

} // namespace

class TestResolvingHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowLivesWhileTheHostResolves();
    void linesWrittenWhileResolvingStay();
    void closeWhileResolvingEndsTheProgramAsExitDoes_data();
    void closeWhileResolvingEndsTheProgramAsExitDoes();

private:
    std::unique_ptr<OwnResolver> m_resolver;
    int m_nextName = 0;
};

void TestResolvingHost::initTestCase() {
    m_resolver = std::make_unique<OwnResolver>(
        QList<std::pair<QString, QString>>{{u"localhost"_s, u"127.0.0.1"_s}});
    if (!m_resolver->ready())
        QSKIP(qPrintable(m_resolver->reason()));
}

// Connect with a name nobody answers for: while it waits the status bar
// repaints, a timer runs, the pointer shows busy and a click on Disconnect
// is not taken; then the host message, as before, and nothing else.
void TestResolvingHost::windowLivesWhileTheHostResolves() {
    Window w;
    QVERIFY(w.show());
    w.endpoint(Role::Client)->setResolveTimeout(1000);
    auto* statusBar = w.find<StatusBar>(u"StatusBar1"_s);
    PaintCounter painted(statusBar);
    int ticks = 0;
    int busyTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        ++ticks;
        const QCursor* pointer = QGuiApplication::overrideCursor();
        if (pointer && pointer->shape() == Qt::WaitCursor)
            ++busyTicks;
        statusBar->update();
        if (ticks == 5) {
            QWidget* disconnect = w.disconnectButton(Role::Client);
            disconnect->setEnabled(true);
            QTest::mouseClick(disconnect, Qt::LeftButton);
        }
    });
    const QString before = w.text();
    const int queriesBefore = m_resolver->queries();
    const int paintsBefore = painted.paints;

    ticker.start(40);
    QVERIFY(w.pressConnect(unansweredName(++m_nextName), u"80"_s));
    ticker.stop();

    QVERIFY(m_resolver->queries() > queriesBefore);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(busyTicks, ticks);
    QVERIFY2(painted.paints - paintsBefore >= 5,
             qPrintable(QString::number(painted.paints - paintsBefore)));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(w.messages.texts, QStringList{texts::client::HostMessage});
    QCOMPARE(w.text(), before); // Disconnect's line would be here had the click been taken
}

// Connected, the user connects anew to a name that resolves late; the peer
// sends meanwhile. Its line stays, and Connect's line follows it.
void TestResolvingHost::linesWrittenWhileResolvingStay() {
    const QString name = u"late-answer.corvexa.test"_s;
    m_resolver->answerLate(name, QHostAddress::LocalHost, 500);
    QTcpServer first;
    QVERIFY(first.listen(QHostAddress::LocalHost, 0));
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connectTo(u"127.0.0.1"_s, first.serverPort()));
    QVERIFY(QTest::qWaitFor([&] { return first.hasPendingConnections(); }, WaitMs));
    std::unique_ptr<QTcpSocket> peer(first.nextPendingConnection());
    w.endpoint(Role::Client)->setResolveTimeout(WaitMs);
    QTimer::singleShot(100, peer.get(), [&peer] { peer->write("hello"); });
    const QString before = w.text();

    QVERIFY(w.pressConnect(name, u"80"_s));

    QCOMPARE(w.messages.texts, QStringList());
    QCOMPARE(w.text(), before + texts::prefix(u"127.0.0.1"_s) + u"hello"_s + texts::CrLf +
                           u"Connecting to "_s + name + u"...."_s + texts::CrLf);
}

void TestResolvingHost::closeWhileResolvingEndsTheProgramAsExitDoes_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("close box") << true;
    QTest::newRow("exit signal") << false;
}

// The lookup would wait a minute: the program ends long before, through Exit,
// which closes the server's listening endpoint too; no message is shown.
void TestResolvingHost::closeWhileResolvingEndsTheProgramAsExitDoes() {
    QFETCH(bool, closeBox);
    Window w;
    QVERIFY(w.show());
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QVERIFY(w.pressOpen(QString::number(testsupport::freePort())));
    QCOMPARE(w.endpoint(Role::Server)->phase(), TcpEndpoint::Phase::Listening);
    w.endpoint(Role::Client)->setResolveTimeout(60 * 1000);
    QSignalSpy unloaded(&w.form, &Form1::unloaded);
    const QString host = unansweredName(++m_nextName);

    const int exitCode = runProgram(&w.form, [&] {
        QTimer::singleShot(300, &w.form, [&] {
            if (closeBox)
                w.form.windowHandle()->close(); // as the window manager's close box asks
            else
                w.form.runExitCommand(); // as SIGTERM asks
        });
        w.pressConnect(host, u"80"_s);
    });

    QCOMPARE(exitCode, 0);
    QCOMPARE(unloaded.size(), 1);
    QVERIFY(!w.form.isVisible());
    QCOMPARE(w.messages.texts, QStringList());
    QCOMPARE(w.endpoint(Role::Server)->phase(), TcpEndpoint::Phase::Closed);
    QCOMPARE(w.endpoint(Role::Client)->RemoteHost(), QString());
}

QTEST_MAIN(TestResolvingHost)
#include "tst_resolvinghost.moc"
