// The details view and the byte paths as a user meets them: the transcript's
// menu shows each role's wire log in its place (text or hex) and saves what
// is shown; the input line's menu sends escapes as bytes; pasted text goes
// out with the chosen line end; a huge paste is refused at once, with a
// message. Real peers on loopback throughout.

#include "chat/tcpendpoint.h"
#include "lineedit/undobound.h"
#include "support/peerlink.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

constexpr QStringView Time = u"\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d";
// A mail body with every kind of line break, as a user pastes one.
constexpr QStringView PastedBody = u"Subject: hi\r\n\r\nbody\nlast\r.";

// Chooses the item with the caption's access key in the control's context
// menu, as a user does; false if the menu did not open.
bool choose(Window& w, QWidget* control, const QString& caption) {
    QMenu* menu = w.openContextMenu(control);
    if (!menu)
        return false;
    const qsizetype amp = caption.indexOf(u'&');
    QTest::keyClick(menu, Qt::Key(caption.at(amp + 1).toUpper().unicode()));
    return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, WaitMs);
}

Transcript* detailsOf(Window& w, Role role) {
    return w.form.findChild<Transcript*>(role == Role::Client ? u"Text3Details"_s
                                                              : u"Text7Details"_s);
}

// The view's rows without their times, once each row has one.
QStringList rowsOf(const Transcript* view) {
    QStringList rows;
    const QRegularExpression timed(u"^"_s + Time + u" "_s);
    for (const QString& row : view->text().split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        QString r = row;
        r.remove(timed);
        rows.append(r);
    }
    return rows;
}

QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestDetails : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void detailsShowWhatWentOverTheWire_data();
    void detailsShowWhatWentOverTheWire();
    void hexAndSaveAsSaveWhatIsShown();
    void detailsChosenBeforeTheWindowShows();
    void menusKeepTheirMnemonicsApart_data();
    void menusKeepTheirMnemonicsApart();
    void escapesReachThePeerAsBytes_data();
    void escapesReachThePeerAsBytes();
    void malformedEscapeSendsNothing();
    void pastedLinesGoWithTheLineEnd_data();
    void pastedLinesGoWithTheLineEnd();
    void hugePasteIsRefusedAtOnce();
};

void TestDetails::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestDetails::detailsShowWhatWentOverTheWire_data() {
    testsupport::addRoleRows();
}

// Shown after the fact, the view holds what happened from the start; then it
// follows each event: bytes with every class escaped, and the reset as a
// reset, on the tab too. The transcript itself is as it would be without.
void TestDetails::detailsShowWhatWentOverTheWire() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const QString peer = u"127.0.0.1:"_s +
                         QString::number(role == Role::Client ? link.port : link.peer->localPort());
    QVERIFY(!detailsOf(w, role));

    QVERIFY(choose(w, w.log(role), u"Show &Details"_s));
    Transcript* view = detailsOf(w, role);
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && !w.log(role)->isVisible(), WaitMs);
    QCOMPARE(view->geometry(), w.log(role)->geometry());
    const QStringList before = rowsOf(view);
    QVERIFY(!before.isEmpty());
    if (role == Role::Client) {
        QVERIFY2(before.first().startsWith(u"-- "_s + peer + u" connecting to 127.0.0.1 port "_s),
                 qPrintable(before.join(u'\n')));
        QVERIFY(before.at(1).startsWith(u"-- "_s + peer + u" connected: local 127.0.0.1:"_s));
    } else {
        QVERIFY2(before.first().startsWith(u"-- - listening on port "_s),
                 qPrintable(before.join(u'\n')));
        QVERIFY(before.contains(u"-> "_s + peer + u" [23] Enter Welcoming message"_s));
    }

    link.peer->write("220 ok\r\nx\t\x1b\x00\xff\\"_ba);
    QVERIFY(link.peer->waitForBytesWritten(WaitMs));
    const QString received = u"<- "_s + peer + u" [14] 220 ok\\r\\n"_s;
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(view).contains(received), WaitMs);
    QVERIFY(w.say(u"hi"_s));
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(view).contains(u"-> "_s + peer + u" [2] hi"_s), WaitMs);
    QStringList rows = rowsOf(view);
    const qsizetype at = rows.indexOf(received);
    QVERIFY2(at >= 0, qPrintable(rows.join(u'\n')));
    QCOMPARE(rows.at(at + 1), QString(16, u' ') + u"x\\t\\e\\0\\xff\\\\"_s);

    QVERIFY(testsupport::resetOnClose(*link.peer));
    link.peer->abort();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(view).last() == u"-- "_s + peer + u" reset by the peer"_s,
                             WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.tabState(role),
                              u"Peer reset the connection ("_s + peer.section(u':', 0, 0) +
                                  u" port "_s + peer.section(u':', 1) + u')',
                              WaitMs);
    // What the handlers wrote is there, unseen, as ever.
    QVERIFY(w.log(role)->text().startsWith(w.expected));
    QVERIFY(w.log(role)->text().contains(u"> 220 ok\r\nx\t\x1b"_s));
    QCOMPARE(w.messages.texts, QStringList());

    QVERIFY(choose(w, view, u"Show &Details"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible() && w.log(role)->isVisible(), WaitMs);
}

// Hex as xxd shows it; Save As in each view writes that view's text.
void TestDetails::hexAndSaveAsSaveWhatIsShown() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    link.peer->write("hello\r\n");
    QVERIFY(link.peer->waitForBytesWritten(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(w.text(Role::Client).contains(u"> hello"_s), WaitMs);

    QTemporaryDir dir;
    QString file;
    const auto saveTo = [&](Transcript* t, const QString& name) {
        file = dir.filePath(name);
        t->setSaveFileDialog([&file](QWidget*, const QString&) { return file; });
        // By the item itself: "Select &All" takes the access key first.
        QMenu* menu = w.openContextMenu(t);
        if (!menu)
            return false;
        menu->findChild<QAction*>(u"save-as"_s)->trigger();
        menu->close();
        return QTest::qWaitFor([&] { return QFile::exists(file); }, WaitMs);
    };
    QVERIFY(saveTo(w.log(Role::Client), u"transcript.txt"_s));
    QCOMPARE(fileBytes(file), w.log(Role::Client)->text().toUtf8());

    w.form.setDetailsShown(true); // as --details does
    Transcript* view = detailsOf(w, Role::Client);
    QVERIFY(view && view->isVisible());
    QVERIFY(saveTo(view, u"details.txt"_s));
    QCOMPARE(fileBytes(file), view->text().toUtf8());
    QVERIFY(fileBytes(file).contains(" [7] hello\\r\\n\r\n"));

    QVERIFY(choose(w, view, u"Show &Hex"_s));
    const QString peer = u"127.0.0.1:"_s + QString::number(link.port);
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(view).contains(u"<- "_s + peer + u" [7]"_s), WaitMs);
    const QStringList rows = rowsOf(view);
    QCOMPARE(rows.at(rows.indexOf(u"<- "_s + peer + u" [7]"_s) + 1),
             u"00000000: 6865 6c6c 6f0d 0a                        hello.."_s);
    QVERIFY(saveTo(view, u"hex.txt"_s));
    QCOMPARE(fileBytes(file), view->text().toUtf8());
    QVERIFY(fileBytes(file).contains("00000000: 6865 6c6c 6f0d 0a "));

    // A new chunk comes in hex while hex is shown.
    link.peer->write("\x01");
    QTRY_VERIFY_WITH_TIMEOUT(
        rowsOf(view).contains(u"00000000: 01                                       ."_s), WaitMs);
    QCOMPARE(w.messages.texts, QStringList());
}

// As --details does it: chosen before the window shows, both roles' views
// show in their transcripts' places from the first paint, with what
// happened meanwhile.
void TestDetails::detailsChosenBeforeTheWindowShows() {
    Window w(Role::Server);
    w.form.setDetailsShown(true);
    const quint16 port = testsupport::freePort();
    w.form.typeAndOpen(QString::number(port));
    QVERIFY(w.show());
    for (const auto& [role, name] : testsupport::BothRoles) {
        Transcript* view = detailsOf(w, role);
        QVERIFY2(view, name);
        QCOMPARE(view->geometry(), w.log(role)->geometry());
        QVERIFY(!w.log(role)->isVisible());
        w.selectTab(role);
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), WaitMs);
    }
    QCOMPARE(rowsOf(detailsOf(w, Role::Server)),
             QStringList{u"-- - listening on port "_s + QString::number(port)});
    QCOMPARE(detailsOf(w, Role::Client)->text(), QString());
    QCOMPARE(detailsOf(w, Role::Server)->accessibleName(), u"Server transcript details"_s);
}

void TestDetails::menusKeepTheirMnemonicsApart_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("details");
    QTest::newRow("input line") << u"Text4"_s << false;
    QTest::newRow("transcript") << u"Text3"_s << false;
    QTest::newRow("details view") << u"Text3Details"_s << true;
}

// Each item of the menus that gained items has an access key of its own (the
// transcript's "Select &All" and "Save &As..." share theirs, as before).
void TestDetails::menusKeepTheirMnemonicsApart() {
    QFETCH(QString, control);
    QFETCH(bool, details);
    Window w(Role::Client);
    QVERIFY(w.show());
    w.form.setDetailsShown(details);
    QMenu* menu = w.openContextMenu(w.find<QWidget>(control));
    QVERIFY(menu);
    QStringList keys;
    QStringList mine;
    for (const QAction* action : menu->actions()) {
        const QString caption = action->text().section(u'\t', 0, 0);
        const qsizetype amp = caption.indexOf(u'&');
        if (amp < 0 || caption == u"Select &All"_s || caption == u"Save &As..."_s)
            continue;
        keys.append(caption.at(amp + 1).toUpper());
        if (caption.startsWith(u"Show"_s) || caption.startsWith(u"&Send"_s))
            mine.append(caption);
    }
    QVERIFY(!mine.isEmpty());
    QStringList unique = keys;
    unique.removeDuplicates();
    QCOMPARE(keys, unique);
    w.find<QWidget>(control)->setFocus();
    QTest::keyClick(menu, Qt::Key_Escape);
}

void TestDetails::escapesReachThePeerAsBytes_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto& [role, name] : testsupport::BothRoles) {
        QTest::addRow("%s: Ctrl+C", name) << role << u"\\x03"_s << "\x03"_ba;
        QTest::addRow("%s: CR LF", name) << role << u"QUIT\\r\\n"_s << "QUIT\r\n"_ba;
        QTest::addRow("%s: tab, NUL, ESC", name)
            << role << u"\\t\\0\\e[A"_s << QByteArray("\t\0\x1b[A", 5);
        QTest::addRow("%s: backslash", name) << role << u"a\\\\b"_s << "a\\b"_ba;
        QTest::addRow("%s: bytes past 0x7f", name)
            << role << u"\\xff\\x80\\xC3\\xA9é"_s << "\xff\x80\xc3\xa9\xc3\xa9"_ba;
    }
}

// "Send Escapes" in the input line's menu: the peer gets the bytes; the
// transcript shows the line as typed.
void TestDetails::escapesReachThePeerAsBytes() {
    QFETCH(Role, role);
    QFETCH(QString, line);
    QFETCH(QByteArray, bytes);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(choose(w, w.input(role), u"&Send Escapes"_s));
    QVERIFY(w.say(role, line));
    QCOMPARE(link.readAtLeast(bytes.size()), bytes);
    QVERIFY(w.text(role).endsWith(u"You> "_s + line + u"\r\n"_s));
    QCOMPARE(w.messages.texts, QStringList());

    // Off again: the line goes as typed.
    QVERIFY(choose(w, w.input(role), u"&Send Escapes"_s));
    QVERIFY(w.say(role, u"\\x03"_s));
    QCOMPARE(link.readAtLeast(4), "\\x03"_ba);
}

// A malformed escape: a message that says which and where, nothing on the
// wire, the line kept to be mended.
void TestDetails::malformedEscapeSendsNothing() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    w.form.setSendEscapes(true); // as --escapes does
    const QString before = w.text(Role::Client);
    QVERIFY(w.say(Role::Client, u"ok\\q"_s));
    QCOMPARE(
        w.messages.texts,
        QStringList{u"The line holds a malformed escape at character 3: \"\\q\". Escapes are "
                    "\\r \\n \\t \\0 \\e \\\\ and \\x with two hex digits. Nothing was sent."_s});
    QCOMPARE(w.input(Role::Client)->text(), u"ok\\q"_s);
    QCOMPARE(w.text(Role::Client), before);
    QVERIFY(w.say(Role::Client, u"\\x41"_s));
    QCOMPARE(link.readAtLeast(1), "A"_ba); // nothing of the refused line came first
}

void TestDetails::pastedLinesGoWithTheLineEnd_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto& [role, name] : testsupport::BothRoles) {
        QTest::addRow("%s: none", name) << role << u"&None"_s << PastedBody.toUtf8();
        QTest::addRow("%s: LF", name) << role << u"&LF"_s << "Subject: hi\n\nbody\nlast\n.\n"_ba;
        QTest::addRow("%s: CR LF", name)
            << role << u"&CR LF"_s << "Subject: hi\r\n\r\nbody\r\nlast\r\n.\r\n"_ba;
    }
}

// A multi-line text pasted with Ctrl+V and sent with Enter: every break in it
// goes out as the chosen line end, or as pasted with none; You> shows what
// the input line held.
void TestDetails::pastedLinesGoWithTheLineEnd() {
    QFETCH(Role, role);
    QFETCH(QString, lineEnd);
    QFETCH(QByteArray, bytes);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QVERIFY(w.chooseLineEnd(role, lineEnd));
    const QString pasted = PastedBody.toString();
    QApplication::clipboard()->setText(pasted);
    QVERIFY(w.focus(w.input(role)));
    QTest::keyClick(w.input(role), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.input(role)->text(), pasted);
    QVERIFY(w.pressEnter(w.input(role)));
    QCOMPARE(link.readAtLeast(bytes.size()), bytes);
    QVERIFY(w.text(role).endsWith(u"You> "_s + pasted + u"\r\n"_s));
    QCOMPARE(w.messages.texts, QStringList());
}

// 17 MiB on the clipboard: the paste is refused at once with a message that
// says how much and how much fits; the field and the clipboard keep what
// they had; a paste of the most the field takes goes in, and the window
// still answers a timer soon after (both figures printed).
void TestDetails::hugePasteIsRefusedAtOnce() {
    Window w(Role::Client);
    QVERIFY(w.show());
    QLineEdit* input = w.input(Role::Client);
    QVERIFY(w.type(input, u"kept"_s));
    const QString huge(17 * 1024 * 1024, u'x');
    QApplication::clipboard()->setText(huge);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    bool answered = false;
    QTimer::singleShot(0, input, [&] { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, WaitMs));
    qInfo("17 MiB paste refused and the window answering after %lld ms", clock.elapsed());
    QCOMPARE(w.messages.texts,
             QStringList{u"The text to paste has 17825792 characters; an input line holds at "
                         "most 1048576. Nothing was pasted; the clipboard still holds "
                         "all of it."_s});
    QCOMPARE(input->text(), u"kept"_s);
    QCOMPARE(QApplication::clipboard()->text().size(), huge.size());

    w.messages.texts.clear();
    QApplication::clipboard()->setText(QString(UndoBound::PasteLimit - 5, u'y'));
    clock.restart();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    answered = false;
    QTimer::singleShot(0, input, [&] { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, WaitMs));
    QVERIFY(QTest::qWaitForWindowExposed(input));
    qInfo("a paste at the limit took %lld ms", clock.elapsed());
    clock.restart();
    QTest::keyClick(input, Qt::Key_Z); // a key typed after it, drawn with it
    input->repaint();
    QVERIFY(QTest::qWaitFor([&] { return input->text().endsWith(u'z'); }, WaitMs));
    qInfo("a key typed after it took %lld ms", clock.elapsed());
    QCOMPARE(input->text().size(), UndoBound::PasteLimit);
    QCOMPARE(w.messages.texts, QStringList());

    // The bound is on what the field would hold: one more character is refused.
    QApplication::clipboard()->setText(u"yy"_s);
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.messages.texts.size(), 1);
    QCOMPARE(input->text().size(), UndoBound::PasteLimit);
}

QTEST_MAIN(TestDetails)
#include "tst_details.moc"
