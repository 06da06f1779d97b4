// Up and Down in each role's input line walk the lines sent from it, with
// real key events against a real peer.

#include "lineedit/linehistory.h"
#include "support/peerlink.h"
#include "support/window.h"

#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::Window;

namespace {

// What the input line holds after each of `keys` (Up and Down only).
QStringList walk(QLineEdit* input, const QList<Qt::Key>& keys) {
    QStringList shown;
    for (const Qt::Key key : keys) {
        QTest::keyClick(input, key);
        shown << input->text();
    }
    return shown;
}

} // namespace

class TestInputHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void upAndDownWalkTheLinesSent_data();
    void upAndDownWalkTheLinesSent();
    void recalledLineIsSentAgain_data();
    void recalledLineIsSentAgain();
    void eachRoleHasItsOwn();
    void keepsTheNewestHundred();
    void nothingBeforeTheFirstSend();
    void anUnsentLineComesBack_data();
    void anUnsentLineComesBack();
};

void TestInputHistory::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestInputHistory::upAndDownWalkTheLinesSent_data() {
    testsupport::addRoleRows();
}

// Newest first; Up stops at the oldest; Down goes back and past the newest
// to an empty line; then Up starts again at the newest.
void TestInputHistory::upAndDownWalkTheLinesSent() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    for (const QString& line : {u"one"_s, u"two"_s, u"three"_s})
        QVERIFY(w.say(line));
    QCOMPARE(link.readAtLeast(11), "onetwothree"_ba);
    QCOMPARE(w.input()->text(), QString());

    using Qt::Key_Down, Qt::Key_Up;
    QCOMPARE(walk(w.input(), {Key_Up, Key_Up, Key_Up, Key_Up}),
             (QStringList{u"three"_s, u"two"_s, u"one"_s, u"one"_s}));
    QCOMPARE(walk(w.input(), {Key_Down, Key_Down, Key_Down, Key_Down}),
             (QStringList{u"two"_s, u"three"_s, QString(), QString()}));
    QCOMPARE(walk(w.input(), {Key_Up}), QStringList{u"three"_s});
    QCOMPARE(w.messages.texts, QStringList());
}

void TestInputHistory::recalledLineIsSentAgain_data() {
    testsupport::addRoleRows();
}

// A recalled line is sent as typed and becomes the newest; an edited one is
// sent as edited. Nothing else changes on the wire or in the transcript.
void TestInputHistory::recalledLineIsSentAgain() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.say(u"status"_s));
    QVERIFY(w.say(u"help"_s));
    QCOMPARE(link.readAtLeast(10), "statushelp"_ba);

    QTest::keyClick(w.input(), Qt::Key_Up);
    QTest::keyClick(w.input(), Qt::Key_Up);
    QCOMPARE(w.input()->text(), u"status"_s);
    QTest::keyClick(w.input(), Qt::Key_Return);
    QCOMPARE(link.readAtLeast(6), "status"_ba);

    QTest::keyClick(w.input(), Qt::Key_Up);
    QCOMPARE(w.input()->text(), u"status"_s);
    Window::typeKeys(w.input(), u" all"_s);
    QTest::keyClick(w.input(), Qt::Key_Return);
    QCOMPARE(link.readAtLeast(10), "status all"_ba);
    w.expected += texts::sentLine(u"status"_s) + texts::sentLine(u"help"_s) +
                  texts::sentLine(u"status"_s) + texts::sentLine(u"status all"_s);
    QCOMPARE(w.text(), w.expected);

    QCOMPARE(walk(w.input(), {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}),
             (QStringList{u"status all"_s, u"status"_s, u"help"_s}));
}

// The client's lines are not the server's.
void TestInputHistory::eachRoleHasItsOwn() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink client;
    QVERIFY(client.open(w));
    QVERIFY(w.say(u"to the server we dialled"_s));
    PeerLink other;
    Window server(Role::Server);
    QVERIFY(server.show());
    QVERIFY(other.open(server));
    QVERIFY(server.say(u"to our peer"_s));

    QTest::keyClick(w.input(), Qt::Key_Up);
    QCOMPARE(w.input()->text(), u"to the server we dialled"_s);
    QVERIFY(w.focus(w.input(Role::Server)));
    QTest::keyClick(w.input(Role::Server), Qt::Key_Up);
    QCOMPARE(w.input(Role::Server)->text(), QString());
    QTest::keyClick(server.input(), Qt::Key_Up);
    QCOMPARE(server.input()->text(), u"to our peer"_s);
}

// At most a hundred lines are kept: the oldest go first. Empty lines and
// lines too long to be typed again are not kept.
void TestInputHistory::keepsTheNewestHundred() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    for (int n = 1; n <= 105; ++n)
        QVERIFY(w.sayPasted(u"line %1"_s.arg(n)));
    QVERIFY(w.pressEnter(w.input()));                                    // empty
    QVERIFY(w.sayPasted(QString(LineHistory::MaxLineLength + 1, u'x'))); // a paste

    QStringList shown;
    for (int n = 0; n < 101; ++n) {
        QTest::keyClick(w.input(), Qt::Key_Up);
        shown << w.input()->text();
    }
    QCOMPARE(shown.first(), u"line 105"_s);
    QCOMPARE(shown.at(99), u"line 6"_s);
    QCOMPARE(shown.last(), u"line 6"_s); // the oldest kept
    QCOMPARE(shown.count(QString()), 0);
}

// Before anything was sent, Up and Down leave the line as typed; a line the
// send trap refused is not kept.
void TestInputHistory::nothingBeforeTheFirstSend() {
    Window w(Role::Client);
    QVERIFY(w.show());
    QVERIFY(w.focus(w.input()));
    Window::typeKeys(w.input(), u"draft"_s);
    QCOMPARE(walk(w.input(), {Qt::Key_Up, Qt::Key_Down}), (QStringList{u"draft"_s, u"draft"_s}));
    QVERIFY(w.say(u"not connected"_s));
    QCOMPARE(w.messages.texts, QStringList{texts::client::NotConnectedMessage});
    QVERIFY(w.focus(w.input()));
    QTest::keyClick(w.input(), Qt::Key_Up);
    QCOMPARE(w.input()->text(), QString());
}

void TestInputHistory::anUnsentLineComesBack_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QStringList>("shown");
    using Qt::Key_Down, Qt::Key_Up;
    QTest::newRow("up, down") << u"half a li"_s << QList<Qt::Key>{Key_Up, Key_Down}
                              << QStringList{u"two"_s, u"half a li"_s};
    QTest::newRow("to the oldest and back")
        << u"half a li"_s << QList<Qt::Key>{Key_Up, Key_Up, Key_Up, Key_Down, Key_Down, Key_Down}
        << QStringList{u"two"_s, u"one"_s, u"one"_s, u"two"_s, u"half a li"_s, u"half a li"_s};
    QTest::newRow("again after it came back")
        << u"half a li"_s << QList<Qt::Key>{Key_Up, Key_Down, Key_Up, Key_Down}
        << QStringList{u"two"_s, u"half a li"_s, u"two"_s, u"half a li"_s};
    QTest::newRow("nothing typed")
        << QString() << QList<Qt::Key>{Key_Up, Key_Down} << QStringList{u"two"_s, QString()};
}

// As in a shell: Down past the newest line sent brings back the line that was
// being written when Up was pressed.
void TestInputHistory::anUnsentLineComesBack() {
    QFETCH(QString, draft);
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QStringList, shown);
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.say(u"one"_s));
    QVERIFY(w.say(u"two"_s));
    QCOMPARE(link.readAtLeast(6), "onetwo"_ba);
    Window::typeKeys(w.input(), draft);
    QCOMPARE(walk(w.input(), keys), shown);
    // Sending it ends the walk: it is the newest now, and nothing comes back.
    QTest::keyClick(w.input(), Qt::Key_Return);
    QCOMPARE(walk(w.input(), {Qt::Key_Up, Qt::Key_Down}),
             (QStringList{draft.isEmpty() ? u"two"_s : draft, QString()}));
}

QTEST_MAIN(TestInputHistory)
#include "tst_inputhistory.moc"
