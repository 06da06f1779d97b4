// What a screen reader is told of the roles' events without the user asking:
// a role's state as its tab says it, and the lines that arrive, a burst as its
// first line and then a count, however fast they come. Against a real peer.

#include "support/peerlink.h"
#include "support/window.h"
#include "widgets/spokennotice.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

class TestSpokenEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statesAndALine_data() { testsupport::addRoleRows(); }
    void statesAndALine();
    void aFloodIsALineAndCounts();
};

namespace {

QStringList said(const QSignalSpy& spy) {
    QStringList texts;
    for (const QList<QVariant>& call : spy)
        texts << call.at(0).toString();
    return texts;
}

SpokenNotice* noticeOf(const Window& w) {
    auto* notice = w.form.findChild<SpokenNotice*>();
    if (!notice)
        qFatal("no spoken notice in the window");
    return notice;
}

} // namespace

// The connection and a line, each told once, named by the role's tab; the
// notice reads as a notification with the text as its name.
void TestSpokenEvents::statesAndALine() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    SpokenNotice* notice = noticeOf(w);
    QSignalSpy spy(notice, &SpokenNotice::said);
    PeerLink link;
    QVERIFY(link.open(w));
    const QString name = role == Role::Client ? u"Client"_s : u"Server"_s;
    QTRY_VERIFY_WITH_TIMEOUT(
        said(spy).join(u'|').contains(name + u": Connected to 127.0.0.1 port "_s), WaitMs);

    // Once the connection's own lines are told.
    QTest::qWait(2 * 1500);
    spy.clear();
    link.peer->write("hello there");
    const QString line = name + u": 127.0.0.1> hello there"_s;
    QTRY_COMPARE_WITH_TIMEOUT(said(spy), QStringList{line}, WaitMs);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
    QCOMPARE(accessible->role(), QAccessible::Notification);
    QCOMPARE(accessible->text(QAccessible::Name), line);
    QVERIFY(notice->isVisible());
}

// Lines that come faster than speech: the first is told, the rest counted,
// one count per while; every line is accounted for, in a few utterances.
void TestSpokenEvents::aFloodIsALineAndCounts() {
    Window w(Role::Client);
    QVERIFY(w.show());
    QSignalSpy spy(noticeOf(w), &SpokenNotice::said);
    PeerLink link;
    QVERIFY(link.open(w));
    QTest::qWait(2 * 1500);
    spy.clear();
    const qsizetype before = w.text().count(u"\r\n"_s);

    QElapsedTimer flooding;
    flooding.start();
    constexpr int Lines = 60;
    for (int n = 1; n <= Lines; ++n) {
        link.peer->write(QByteArray("flood line ") + QByteArray::number(n));
        link.peer->flush();
        QTest::qWait(50); // one chunk each, mostly
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.text().contains(u"flood line %1"_s.arg(Lines)), WaitMs);
    const qint64 floodMs = flooding.elapsed();
    const qsizetype arrivals = w.text().count(u"\r\n"_s) - before;
    // Until the last count has been told.
    QTest::qWait(2 * 1500);

    const QStringList texts = said(spy);
    QVERIFY2(!texts.isEmpty(), "nothing told");
    QCOMPARE(texts.first(), u"Client: 127.0.0.1> flood line 1"_s);
    qsizetype counted = 1;
    static const QRegularExpression count(u"^(\\d+) more lines?$"_s);
    for (const QString& text : texts.mid(1)) {
        const QRegularExpressionMatch match = count.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        counted += match.captured(1).toLongLong();
    }
    QCOMPARE(counted, arrivals);
    // One count per while at most, and the first line.
    QVERIFY2(texts.size() <= 2 + floodMs / 1500, qPrintable(texts.join(u" | ")));
}

QTEST_MAIN(TestSpokenEvents)
#include "tst_spokenevents.moc"
