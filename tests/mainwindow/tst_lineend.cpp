// The line end each role adds to what it sends, chosen in its input line's
// context menu, against a real line-based service: socat with `sed -u`,
// which answers a line only once its LF has come, as mail, web and shell
// servers do.

#include "chat/tcpendpoint.h"
#include "support/peerlink.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

const QString None = u"&None"_s;
const QString Lf = u"&LF"_s;
const QString CrLf = u"&CR LF"_s;

// The window's role talking to the line service; what the service answers
// first carries the server role's welcome, which it got with no line end.
struct Conversation {
    std::unique_ptr<SocatPeer> service;
    QString welcome; // what the service holds before our first line

    bool open(Window& w) {
        const quint16 port = testsupport::freePort();
        if (w.role == Role::Client) {
            service = SocatPeer::lineServiceListening(port);
            return service && w.connectTo(u"127.0.0.1"_s, port);
        }
        if (!w.pressOpen(QString::number(port)))
            return false;
        service = SocatPeer::lineServiceDialling(port);
        welcome = texts::InitialWelcome;
        return service &&
               QTest::qWaitFor(
                   [&] { return w.status() == texts::server::connected(u"127.0.0.1"_s); }, WaitMs);
    }
};

// Waits until the role has shown `answer` as received after offset `from`
// of its transcript (taken once the last line sent is in).
bool shows(const Window& w, qsizetype from, const QString& answer) {
    return QTest::qWaitFor([&] { return w.receivedSince(from) == answer; }, WaitMs);
}

} // namespace

class TestLineEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void menuOffersTheChoice_data();
    void menuOffersTheChoice();
    void chosenLineEndReachesTheService_data();
    void chosenLineEndReachesTheService();
    void noLineEndByDefault_data();
    void noLineEndByDefault();
    void emptyLineSendsTheLineEndAlone_data();
    void emptyLineSendsTheLineEndAlone();
    void sendButtonUsesTheChoice();
    void choiceBelongsToOneRole();
    void welcomeGetsNoLineEnd();
    void startingChoiceForBothRoles();
};

void TestLineEnd::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestLineEnd::menuOffersTheChoice_data() {
    testsupport::addRoleRows();
}

// The input line's usual menu, then a submenu "Line &End" of three exclusive
// checkable items, "&None" checked at first; a choice stays checked alone.
void TestLineEnd::menuOffersTheChoice() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());

    QMenu* menu = w.openContextMenu(w.input());
    QVERIFY(menu);
    const QList<QAction*> items = menu->actions();
    QVERIFY(items.size() > 2);
    const auto caption = [](const QAction* a) { return a->text().section(u'\t', 0, 0); };
    QCOMPARE(caption(items.first()), u"&Undo"_s); // the usual menu comes first
    QVERIFY(items.at(items.size() - 2)->isSeparator());
    QMenu* submenu = items.last()->menu();
    QVERIFY(submenu);
    QCOMPARE(items.last()->text(), u"Line &End"_s);
    QStringList captions;
    QStringList checked;
    for (const QAction* item : submenu->actions()) {
        QVERIFY(item->isCheckable());
        QVERIFY(item->actionGroup() && item->actionGroup()->isExclusive());
        captions << item->text();
        if (item->isChecked())
            checked << item->text();
    }
    QCOMPARE(captions, (QStringList{None, Lf, CrLf}));
    QCOMPARE(checked, QStringList{None});
    menu->close();

    QVERIFY(w.chooseLineEnd(role, CrLf));
    QCOMPARE(w.chosenLineEnd(role), CrLf);
    QVERIFY(w.chooseLineEnd(role, Lf));
    QCOMPARE(w.chosenLineEnd(role), Lf);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestLineEnd::chosenLineEndReachesTheService_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("end"); // what the service sees before its LF
    for (const auto& [role, name] : testsupport::BothRoles) {
        QTest::addRow("%s, LF", name) << role << Lf << QString();
        QTest::addRow("%s, CR LF", name) << role << CrLf << u"\r"_s;
    }
}

// With a line end chosen, Enter sends the line and the end: the service
// answers each line; the transcript's "You> " lines are as ever.
void TestLineEnd::chosenLineEndReachesTheService() {
    QFETCH(Role, role);
    QFETCH(QString, choice);
    QFETCH(QString, end);
    Window w(role);
    QVERIFY(w.show());
    Conversation talk;
    QVERIFY(talk.open(w));
    QVERIFY(w.chooseLineEnd(role, choice));

    QVERIFY(w.say(u"HELO corvexa.test"_s));
    QVERIFY(w.text().endsWith(texts::sentLine(u"HELO corvexa.test"_s)));
    qsizetype from = w.text().size();
    QVERIFY(shows(w, from, u"echo:"_s + talk.welcome + u"HELO corvexa.test"_s + end + u'\n'));

    QVERIFY(w.say(u"grüße €"_s));
    QVERIFY(w.text().endsWith(texts::sentLine(u"grüße €"_s)));
    from = w.text().size();
    QVERIFY(shows(w, from, u"echo:grüße €"_s + end + u'\n'));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestLineEnd::noLineEndByDefault_data() {
    testsupport::addRoleRows();
}

// With nothing chosen the line goes out as typed: the service holds it, and
// the next line, sent with LF, is answered as one line with it.
void TestLineEnd::noLineEndByDefault() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    Conversation talk;
    QVERIFY(talk.open(w));
    QCOMPARE(w.chosenLineEnd(role), None);

    QVERIFY(w.say(u"first"_s));
    QVERIFY(w.chooseLineEnd(role, Lf));
    QVERIFY(w.say(u"second"_s));
    const qsizetype from = w.text().size();
    QVERIFY(shows(w, from, u"echo:"_s + talk.welcome + u"firstsecond\n"_s));
    QVERIFY(w.text().contains(texts::sentLine(u"first"_s) + texts::sentLine(u"second"_s)));
}

void TestLineEnd::emptyLineSendsTheLineEndAlone_data() {
    testsupport::addRoleRows();
}

// An empty line with a line end chosen sends the end, as an empty line ends
// a mail or web request's headers.
void TestLineEnd::emptyLineSendsTheLineEndAlone() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    Conversation talk;
    QVERIFY(talk.open(w));
    QVERIFY(w.chooseLineEnd(role, CrLf));

    QVERIFY(w.pressEnter(w.input()));
    QVERIFY(w.text().endsWith(texts::sentLine(QString())));
    const qsizetype from = w.text().size();
    QVERIFY(shows(w, from, u"echo:"_s + talk.welcome + u"\r\n"_s));
}

// The client's Send button sends as Enter does, with the chosen end.
void TestLineEnd::sendButtonUsesTheChoice() {
    Window w(Role::Client);
    QVERIFY(w.show());
    Conversation talk;
    QVERIFY(talk.open(w));
    QVERIFY(w.chooseLineEnd(Role::Client, Lf));

    QVERIFY(w.type(w.input(), u"QUIT"_s));
    w.click(u"Command2"_s);
    QVERIFY(w.text().endsWith(texts::sentLine(u"QUIT"_s)));
    const qsizetype from = w.text().size();
    QCOMPARE(w.input()->text(), QString());
    QVERIFY(shows(w, from, u"echo:QUIT\n"_s));
}

// Each role keeps its own choice: LF for the client leaves the server bare.
void TestLineEnd::choiceBelongsToOneRole() {
    Window w(Role::Server);
    QVERIFY(w.show());
    QVERIFY(w.chooseLineEnd(Role::Client, Lf));
    QCOMPARE(w.chosenLineEnd(Role::Server), None);

    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.say(u"bare"_s));
    QVERIFY(w.say(u"text"_s));
    QCOMPARE(link.readAtLeast(8), "baretext"_ba);
    QCOMPARE(w.chosenLineEnd(Role::Client), Lf);
}

// The welcome text goes out as it stands, whatever line end is chosen.
void TestLineEnd::welcomeGetsNoLineEnd() {
    Window w(Role::Server);
    QVERIFY(w.show());
    QVERIFY(w.chooseLineEnd(Role::Server, CrLf));
    QVERIFY(w.type(w.welcome(), u"220 corvexa ready"_s));
    const quint16 port = testsupport::freePort();
    QVERIFY(w.pressOpen(QString::number(port)));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(WaitMs));
    QCOMPARE(testsupport::readAtLeast(peer, 17), "220 corvexa ready"_ba);
    QVERIFY(w.say(u"x"_s));
    QCOMPARE(testsupport::readAtLeast(peer, 3), "x\r\n"_ba);
}

// The command line's --line-end sets both roles' starting choice, which the
// menus show and the user can still change.
void TestLineEnd::startingChoiceForBothRoles() {
    Window w(Role::Client);
    w.form.setLineEnd(LineEnd::CrLf);
    QVERIFY(w.show());
    QCOMPARE(w.chosenLineEnd(Role::Client), CrLf);
    QCOMPARE(w.chosenLineEnd(Role::Server), CrLf);
    Conversation talk;
    QVERIFY(talk.open(w));
    QVERIFY(w.say(u"NOOP"_s));
    const qsizetype from = w.text().size();
    QVERIFY(shows(w, from, u"echo:NOOP\r\n"_s));
    QVERIFY(w.chooseLineEnd(Role::Client, None));
    QCOMPARE(w.chosenLineEnd(Role::Server), CrLf);
}

QTEST_MAIN(TestLineEnd)
#include "tst_lineend.moc"
