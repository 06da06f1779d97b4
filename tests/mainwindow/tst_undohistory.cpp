// What the window's line fields keep for undo: nothing of a line once it is
// sent, and nothing of a long paste, with real key events, the real
// clipboard and real peers. The resident memory before and after is printed
// for the README, not checked (memory goals are the benchmark's).

#include "chat/tcpendpoint.h"
#include "support/peerlink.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <malloc.h>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

// Resident memory in MB, once the allocator has given back what it can.
double residentMb() {
    ::malloc_trim(0);
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void pressUndo(QWidget* field) {
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
}

QString megabyteLine(int mark) {
    QString line = u"line %1: "_s.arg(mark);
    while (line.size() < 1024 * 1024)
        line += u"grüße € ✓ "_s;
    return line.left(1024 * 1024);
}

} // namespace

class TestUndoHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sentLinesCannotBeUndone_data();
    void sentLinesCannotBeUndone();
    void refusedLineCannotBeUndone_data();
    void refusedLineCannotBeUndone();
    void pastedMegabytesSentLeaveNothing_data();
    void pastedMegabytesSentLeaveNothing();
    void pastesIntoHostField();
};

void TestUndoHistory::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestUndoHistory::sentLinesCannotBeUndone_data() {
    testsupport::addRoleRows();
}

// After two lines are sent, Ctrl+Z in the emptied input line brings neither
// back; typing and undoing still works as ever.
void TestUndoHistory::sentLinesCannotBeUndone() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.say(u"first secret line"_s));
    QVERIFY(w.say(u"second line"_s));
    QCOMPARE(link.readAtLeast(28), "first secret linesecond line"_ba);

    QVERIFY(w.focus(w.input()));
    for (int n = 0; n < 3; ++n) {
        pressUndo(w.input());
        QCOMPARE(w.input()->text(), QString());
    }
    Window::typeKeys(w.input(), u"draft"_s);
    pressUndo(w.input());
    QCOMPARE(w.input()->text(), QString());
    QCOMPARE(w.messages.texts, QStringList());
}

void TestUndoHistory::refusedLineCannotBeUndone_data() {
    testsupport::addRoleRows();
}

// The send trap empties the line as the role does; that leaves no undo
// either.
void TestUndoHistory::refusedLineCannotBeUndone() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    QVERIFY(w.say(u"typed while not connected"_s));
    QCOMPARE(w.messages.texts, QStringList{w.roleTexts().notConnectedMessage});
    QCOMPARE(w.input()->text(), QString());
    QVERIFY(w.focus(w.input()));
    pressUndo(w.input());
    QCOMPARE(w.input()->text(), QString());
}

void TestUndoHistory::pastedMegabytesSentLeaveNothing_data() {
    testsupport::addRoleRows();
}

// Twenty lines of a megabyte, each pasted with Ctrl+V and sent with Enter to
// a peer that reads them: every one goes out whole, none can be undone.
void TestUndoHistory::pastedMegabytesSentLeaveNothing() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const double before = residentMb();

    for (int n = 0; n < 20; ++n) {
        const QString line = megabyteLine(n);
        QGuiApplication::clipboard()->setText(line);
        QVERIFY(w.focus(w.input()));
        QTest::keyClick(w.input(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(w.input()->text() == line);
        QTest::keyClick(w.input(), Qt::Key_Return);
        QCOMPARE(w.input()->text(), QString());
        const QByteArray wire = line.toUtf8();
        QVERIFY(link.readAtLeast(wire.size(), 6 * WaitMs) == wire);
    }
    pressUndo(w.input());
    QCOMPARE(w.input()->text(), QString());
    QCOMPARE(w.messages.texts, QStringList());

    w.disconnect();
    QGuiApplication::clipboard()->clear();
    w.action(u"mnuClearC"_s)->trigger();
    w.action(u"mnuClearS"_s)->trigger();
    qInfo("%s: 1 MB lines pasted and sent x20: resident %.1f MB before, %.1f MB after, "
          "transcripts cleared",
          role == Role::Client ? "client" : "server", before, residentMb());
}

// A megabyte pasted into the host field and deleted again, ten times: the
// field ends empty, and Ctrl+Z brings nothing of it back.
void TestUndoHistory::pastesIntoHostField() {
    Window w(Role::Client);
    QVERIFY(w.show());
    const double before = residentMb();
    const QString paste = megabyteLine(0);
    QGuiApplication::clipboard()->setText(paste);
    QVERIFY(w.focus(w.host()));
    for (int n = 0; n < 10; ++n) {
        QTest::keyClick(w.host(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.host()->text().size(), paste.size());
        QTest::keyClick(w.host(), Qt::Key_Home); // Ctrl+A is the About command here
        QTest::keyClick(w.host(), Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(w.host(), Qt::Key_Delete);
        QCOMPARE(w.host()->text(), QString());
    }
    pressUndo(w.host());
    QCOMPARE(w.host()->text(), QString());
    // The port field's key filter refuses Ctrl+V; its menu's Paste puts in
    // five characters, no more.
    QMenu* menu = w.openContextMenu(w.port());
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_P);
    QTRY_COMPARE_WITH_TIMEOUT(w.port()->text(), paste.left(5), WaitMs);
    QGuiApplication::clipboard()->clear();
    qInfo("host field: 1 MB pasted and deleted x10: resident %.1f MB before, %.1f MB after", before,
          residentMb());
}

QTEST_MAIN(TestUndoHistory)
#include "tst_undohistory.moc"
