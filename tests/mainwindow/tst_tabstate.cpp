// Each role's state on its tab: the icon, and the tool tip that says it in
// words with the peer (assistive technology reads it as the tab's
// description), against real peers on loopback and, for the attempts that
// fail in a particular way, in a network namespace of the test's own. The
// transcripts, the status line and the message boxes keep their texts.

#include "chat/tcpendpoint.h"
#include "mainwindow/connectionicon.h"
#include "support/ownnetwork.h"
#include "support/peerlink.h"
#include "support/window.h"
#include "widgets/tabcontrol.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextDocument>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::OwnNetwork;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

Q_DECLARE_METATYPE(ConnectionIcon)

namespace {

bool looksLike(const QIcon& icon, ConnectionIcon state) {
    const QSize size(16, 16);
    return icon.pixmap(size).toImage() == connectionIcon(state).pixmap(size).toImage();
}

QString on(quint16 port) {
    return u" port "_s + QString::number(port);
}

} // namespace

class TestTabState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void startsNotConnected();
    void failedAttemptIsToldOnTheTabOnly_data();
    void failedAttemptIsToldOnTheTabOnly();
    void attemptStillUnanswered();
    void clientConnectedThenClosedByPeer();
    void serverListensThenServesOnePeer();
    void bothRolesAtOnce();
    void tipShowsHostAsText();
};

void TestTabState::initTestCase() {
    testsupport::dropMachineNotes();
}

// Both role tabs say "Not Connected", as the status line does, with the idle
// icon; the Options tab has neither icon nor tip.
void TestTabState::startsNotConnected() {
    Window w;
    QVERIFY(w.show());
    for (const auto& [role, name] : testsupport::BothRoles) {
        QTRY_COMPARE_WITH_TIMEOUT(w.tabState(role), texts::NotConnected, WaitMs);
        QVERIFY2(looksLike(w.tabIcon(role), ConnectionIcon::Idle), name);
    }
    QTabBar* tabs = w.find<TabControl>(u"SSTab1"_s)->tabBar();
    QVERIFY(tabs->tabIcon(2).isNull());
    QCOMPARE(tabs->tabToolTip(2), QString());
}

void TestTabState::failedAttemptIsToldOnTheTabOnly_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("network"); // what the test's own network does with the SYN
    QTest::addColumn<QString>("said");    // the tip, before " port PORT"
    QTest::addColumn<QString>("message"); // the role's own message, if any

    QTest::newRow("refused") << u"127.0.0.1"_s << QString() << u"Connection refused by 127.0.0.1"_s
                             << QString();
    QTest::newRow("refused on every address of localhost")
        << u"localhost"_s << QString() << u"Connection refused by localhost"_s << QString();
    QTest::newRow("SYN dropped, given up")
        << u"127.0.0.1"_s << u"drop"_s << u"No answer from 127.0.0.1"_s << QString();
    QTest::newRow("ICMP network unreachable")
        << u"127.0.0.1"_s << u"net-unreachable"_s << u"Network unreachable for 127.0.0.1"_s
        << QString();
    QTest::newRow("ICMP host unreachable")
        << u"127.0.0.1"_s << u"host-unreachable"_s << u"No route to 127.0.0.1"_s << QString();
    QTest::newRow("no route to the network")
        << u"10.255.255.1"_s << u"no route"_s << u"Network unreachable for 10.255.255.1"_s
        << QString();
    QTest::newRow("unknown name") << u"no-such-host.invalid"_s << QString()
                                  << u"Host not found: no-such-host.invalid"_s
                                  << texts::client::HostMessage;
    // The tip shows a host of up to 60 characters whole, a longer one's
    // first 59 and an ellipsis.
    const QString host60 = QString(52, u'h') + u".invalid"_s;
    const QString host61 = u'h' + host60;
    QTest::newRow("unknown name of 60 characters, whole")
        << host60 << QString() << u"Host not found: "_s + host60 << texts::client::HostMessage;
    QTest::newRow("unknown name of 61 characters, cut")
        << host61 << QString() << u"Host not found: "_s + host61.left(59) + u'\u2026'
        << texts::client::HostMessage;
}

// The tab tells why the attempt failed, with the host as typed and the port,
// under the failed icon; the transcript and the status line keep what the
// role wrote, and no message box is added to the role's own.
void TestTabState::failedAttemptIsToldOnTheTabOnly() {
    QFETCH(QString, host);
    QFETCH(QString, network);
    QFETCH(QString, said);
    QFETCH(QString, message);

    const quint16 port = testsupport::freePort();
    const std::unique_ptr<OwnNetwork> own = OwnNetwork::forCase(network, port);
    if (own && !own->ready())
        QSKIP(qPrintable(own->reason()));

    Window w(Role::Client);
    QVERIFY(w.show());
    if (network == u"drop")
        w.endpoint()->setConnectTimeout(300); // gives up soon
    QVERIFY(w.pressConnect(host, QString::number(port)));
    const QString tip = message.isEmpty() ? said + on(port) : said;
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), tip, WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Failed));
    QVERIFY(looksLike(w.tabIcon(Role::Server), ConnectionIcon::Idle));

    if (message.isEmpty()) {
        QCOMPARE(w.text(), texts::client::connectingLine(host));
        QCOMPARE(w.status(), texts::client::ConnectingStatus);
        QCOMPARE(w.messages.texts, QStringList());
    } else {
        QCOMPARE(w.text(), QString());
        QCOMPARE(w.status(), texts::NotConnected);
        QCOMPARE(w.messages.texts, QStringList{message});
    }
    QCOMPARE(w.tabState(Role::Server), texts::NotConnected);
}

// While the SYN is unanswered the tab says the role is connecting, and where
// to; Disconnect gives the idle state back.
void TestTabState::attemptStillUnanswered() {
    const quint16 port = testsupport::freePort();
    OwnNetwork own({{port, OwnNetwork::Verdict::Drop}});
    if (!own.ready())
        QSKIP(qPrintable(own.reason()));
    Window w(Role::Client);
    QVERIFY(w.show());
    QVERIFY(w.pressConnect(u"127.0.0.1"_s, QString::number(port)));
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), u"Connecting to 127.0.0.1"_s + on(port),
                              WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Connecting));
    QCOMPARE(w.endpoint()->State(), qint16(2));

    w.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), texts::NotConnected, WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Idle));
}

// Connected: the peer's address and port; the peer's close is said as such,
// and Disconnect after it gives "Not Connected".
void TestTabState::clientConnectedThenClosedByPeer() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const QString peer = u"127.0.0.1"_s + on(link.port);
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), u"Connected to "_s + peer, WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Connected));

    link.peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client),
                              u"Peer closed the connection ("_s + peer + u')', WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Client), ConnectionIcon::Idle));
    QCOMPARE(w.status(), texts::client::PeerClosed);

    w.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), texts::NotConnected, WaitMs);
    QCOMPARE(w.messages.texts, QStringList());
}

// Open: listening on the port; then the one peer, by its address and port;
// its close; Disconnect.
void TestTabState::serverListensThenServesOnePeer() {
    Window w(Role::Server);
    QVERIFY(w.show());
    const quint16 port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(port)));
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Server), u"Listening on"_s + on(port), WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Server), ConnectionIcon::Listening));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(WaitMs));
    const QString address = u"127.0.0.1"_s + on(peer.localPort());
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Server), u"Connected to "_s + address, WaitMs);
    QVERIFY(looksLike(w.tabIcon(Role::Server), ConnectionIcon::Connected));

    peer.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Server),
                              u"Peer closed the connection ("_s + address + u')', WaitMs);
    QCOMPARE(w.status(), texts::server::PeerClosed);
    w.disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Server), texts::NotConnected, WaitMs);
    QCOMPARE(w.messages.texts, QStringList());
}

// The status line shows the last event of either role; each tab keeps its own.
void TestTabState::bothRolesAtOnce() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const quint16 port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(port)));
    QCOMPARE(w.status(), texts::server::listening(QString::number(port)));
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Server), u"Listening on"_s + on(port), WaitMs);
    QCOMPARE(w.tabState(Role::Client), u"Connected to 127.0.0.1"_s + on(link.port));
}

// A host that looks like markup is shown in the tip as the characters typed.
void TestTabState::tipShowsHostAsText() {
    Window w(Role::Client);
    QVERIFY(w.show());
    const QString host = u"<b>bold</b>"_s;
    QVERIFY(w.pressConnect(host, u"5000"_s));
    QCOMPARE(w.messages.texts, QStringList{texts::client::HostMessage});
    const QString tip = u"Host not found: "_s + host;
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(Role::Client), tip, WaitMs);

    QTabBar* tabs = w.find<TabControl>(u"SSTab1"_s)->tabBar();
    const QPoint at = tabs->tabRect(0).center();
    QHelpEvent help(QEvent::ToolTip, at, tabs->mapToGlobal(at));
    QApplication::sendEvent(tabs, &help);
    QLabel* shown = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((shown = qobject_cast<QLabel*>([] {
                                  for (QWidget* top : QApplication::topLevelWidgets()) {
                                      if (top->inherits("QTipLabel") && top->isVisible())
                                          return top;
                                  }
                                  return static_cast<QWidget*>(nullptr);
                              }())),
                             WaitMs);
    QTextDocument document;
    if (Qt::mightBeRichText(shown->text()))
        document.setHtml(shown->text());
    else
        document.setPlainText(shown->text());
    QCOMPARE(document.toPlainText(), tip);
}

QTEST_MAIN(TestTabState)
#include "tst_tabstate.moc"
