// Bad input into a real window: hostile bytes from a real peer on loopback
// into both roles' transcripts, and hostile pastes (through the fields' own
// context menus and the real clipboard) into the host, port, welcome and
// input fields. Each is shown as plain text or sent whole, or gets the role's
// message; none crashes, and nothing that follows it is lost.

#include "chat/tcpendpoint.h"
#include "support/peerlink.h"
#include "support/window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;
using texts::CrLf;

namespace {

const QByteArray Welcome = texts::InitialWelcome.toUtf8();

// About `size` characters of text with multi-byte characters and no line end.
QString longText(qsizetype size) {
    const QString unit = u"0123456789 grüße € ✓ 😀 "_s;
    QString text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    text.truncate(size);
    if (text.back().isHighSurrogate())
        text.chop(1); // never end on half a character
    return text;
}

// Pastes `text` into `field` through the field's own context menu, from the
// real clipboard, replacing what the field held.
void pasteThroughMenu(QLineEdit* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    field->selectAll();
    const std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    // The menu's items carry no names; the paste item shows the paste shortcut.
    const QString shortcut =
        u"\t"_s + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().endsWith(shortcut))
            paste = action;
    }
    QVERIFY(paste);
    QVERIFY(paste->isEnabled());
    paste->trigger();
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void receivedBytesShownAsText_data();
    void receivedBytesShownAsText();
    void pastedHostRefused_data();
    void pastedHostRefused();
    void pastedPortRefused_data();
    void pastedPortRefused();
    void pastedPortKeepsFiveCharacters_data();
    void pastedPortKeepsFiveCharacters();
    void longWelcomeSentWhole();
    void longInputLineSentWhole_data();
    void longInputLineSentWhole();
};

void TestBadInput::initTestCase() {
    testsupport::dropMachineNotes();
}

void TestBadInput::init() {
    // Any warning is a defect.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestBadInput::receivedBytesShownAsText_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QByteArrayList>("chunks"); // each sent once the one before is shown

    QByteArray controls;
    for (char c = 1; c < 32; ++c) {
        if (c != '\r' && c != '\n')
            controls += c;
    }
    controls += '\x7F';
    QByteArray euros;
    while (euros.size() < 64 * 1024)
        euros += "\xE2\x82\xAC";

    const QList<std::pair<const char*, QByteArrayList>> rows = {
        {"invalid UTF-8", {"a\xFF b\xFE c\x80 d\xC3( e\xF5\x80"}},
        {"overlong encodings", {"\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF \xC1\xBF \xE0\x9F\xBF"}},
        {"encoded lone surrogates", {"\xED\xA0\x80 \xED\xBF\xBF \xED\xA0\xBD\xED\xB8\x80"}},
        {"code points beyond U+10FFFF", {"\xF4\x90\x80\x80 \xF8\x88\x80\x80\x80 \xFC\x84\x80"}},
        {"NUL bytes", {QByteArray("a\0b\0\0c\0", 7)}},
        {"bare CR", {"one\rtwo\r"}},
        {"bare LF", {"one\ntwo\n"}},
        {"CR LF split across chunks", {"end of a line\r", "\nnext line"}},
        {"control characters", {controls}},
        {"ANSI escape sequences",
         {"\x1B[31mred\x1B[0m \x1B[2J\x1B[H\x1B]0;owned\x07 \x1B[6n \x1B[?1049h"}},
        {"C1 controls and bidi overrides",
         {"\xC2\x85 \xC2\x9B"
          "31m \xE2\x80\xAE"
          "evil\xE2\x80\xAC"}},
        {"line and paragraph separators", {"one\xE2\x80\xA8two\xE2\x80\xA9three"}},
        {"byte order mark in the middle",
         {"a\xEF\xBB\xBF"
          "b"}},
        {"HTML look-alike",
         {"<b>bold</b> <img src=x onerror=alert(1)> &lt;&amp; <a href=\"http://x.invalid\">x</a>"}},
        {"rich text look-alike",
         {"{\\rtf1\\ansi{\\b bold}} <html><body><h1>big</h1><script>x()</script></body></html>"}},
        {"64 KiB without a blank", {QByteArray(64 * 1024, 'x')}},
        {"64 KiB of multi-byte characters without a blank", {euros}},
    };
    for (const auto& [role, roleName] : testsupport::BothRoles) {
        for (const auto& [name, chunks] : rows)
            QTest::addRow("%s: %s", roleName, name) << role << chunks;
    }
}

// Whatever the peer sends is shown as the text it decodes to, under one
// prefix per chunk, and nothing of it is taken for markup, a command or a
// line end other than CR and LF; what the peer sends next is shown as ever.
void TestBadInput::receivedBytesShownAsText() {
    QFETCH(Role, role);
    QFETCH(QByteArrayList, chunks);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    QString expected = w.text();

    for (const QByteArray& chunk : chunks) {
        const qsizetype from = w.text().size();
        const QString decoded = QString::fromUtf8(chunk);
        link.peer->write(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(w.receivedSince(from).size(), decoded.size(), WaitMs);
        QCOMPARE(w.receivedSince(from), decoded);
        QCOMPARE(w.receivedEnd(from), w.text().size());
        if (chunk.size() < 1024) // one read, so one line
            QCOMPARE(w.text(), expected + texts::receivedLine(u"127.0.0.1"_s, decoded));
        expected = w.text();
    }
    QVERIFY(w.showsItsText());

    link.peer->write("sentinel");
    expected += texts::receivedLine(u"127.0.0.1"_s, u"sentinel"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), expected, WaitMs);
    QVERIFY(w.showsItsText());
    QCOMPARE(w.status(), w.roleTexts().connectedStatus);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestBadInput::pastedHostRefused_data() {
    QTest::addColumn<QString>("host");

    QTest::newRow("100,000 characters") << u"a."_s.repeated(50000);
    QTest::newRow("blanks only") << u"   "_s;
    QTest::newRow("blank before an address") << u" 127.0.0.1"_s;
    QTest::newRow("blank after an address") << u"127.0.0.1 "_s;
    QTest::newRow("blank inside a name") << u"local host"_s;
    QTest::newRow("tab after an address") << u"127.0.0.1\t"_s;
    QTest::newRow("line end after an address") << u"127.0.0.1\r\n"_s;
    QTest::newRow("NUL after an address") << u"127.0.0.1"_s + QChar(0);
    QTest::newRow("control character in a name") << u"local\u0001host"_s;
    QTest::newRow("escape sequence before an address") << u"\u001b[31m127.0.0.1"_s;
    QTest::newRow("bidi override around an address") << u"\u202e1.0.0.721\u202c"_s;
    QTest::newRow("no-break space in a name") << u"local\u00a0host"_s;
}

// A host that no lookup can take gives the host message; the field keeps the
// pasted text whole, and nothing else changes.
void TestBadInput::pastedHostRefused() {
    QFETCH(QString, host);

    Window w(Role::Client);
    QVERIFY(w.show());
    QLineEdit* hostField = w.host();
    pasteThroughMenu(hostField, host);
    QCOMPARE(hostField->text(), host);
    QVERIFY(w.type(w.port(), QString::number(testsupport::freePort())));
    w.click(w.startButton());

    QCOMPARE(w.messages.texts, QStringList{texts::client::HostMessage});
    QCOMPARE(hostField->text(), host);
    QCOMPARE(w.text(), QString());
    QCOMPARE(w.status(), texts::NotConnected);
    QCOMPARE(w.endpoint()->State(), qint16(0));
}

void TestBadInput::pastedPortRefused_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("held"); // what the five-character field keeps of it

    const QList<std::pair<const char*, QString>> rows = {
        {"minus one", u"-1"_s},
        {"just above the port range", u"65536"_s},
        {"five nines", u"99999"_s},
        {"zero", u"0"_s},
        {"exponent", u"1e3"_s},
        {"leading blank", u" 80"_s},
        {"trailing blank", u"80 "_s},
        {"plus sign", u"+80"_s},
        {"hexadecimal", u"0x50"_s},
        {"fraction", u"80.5"_s},
        {"Arabic-Indic digits", u"٣٣"_s},
        {"fullwidth digits", u"８０"_s},
        {"Devanagari digits", u"१२३"_s},
        {"superscript digits", u"²³"_s},
        {"NUL between digits", u"8"_s + QChar(0) + u"0"_s},
        {"longer than five, not a number in the first five", u"8080x80"_s},
    };
    for (const auto& [role, roleName] : testsupport::BothRoles) {
        for (const auto& [name, pasted] : rows)
            QTest::addRow("%s: %s", roleName, name) << role << pasted << pasted.left(5);
    }
}

// A pasted port passes no key filter; the port conversion and the endpoint
// refuse it, and the role gives its port message, empties the field and puts
// the focus there. The five-character limit holds for a paste as well.
void TestBadInput::pastedPortRefused() {
    QFETCH(Role, role);
    QFETCH(QString, pasted);
    QFETCH(QString, held);

    Window w(role);
    QVERIFY(w.show());
    if (role == Role::Client)
        QVERIFY(w.type(w.host(), u"127.0.0.1"_s));
    pasteThroughMenu(w.port(), pasted);
    QCOMPARE(w.port()->text(), held);
    w.click(w.startButton());

    QCOMPARE(w.messages.texts, QStringList{w.roleTexts().portMessage});
    QCOMPARE(QApplication::focusWidget(), w.port());
    QCOMPARE(w.port()->text(), QString());
    QCOMPARE(w.text(), QString());
    QCOMPARE(w.status(), texts::NotConnected);
    QCOMPARE(w.endpoint()->State(), qint16(0));
}

void TestBadInput::pastedPortKeepsFiveCharacters_data() {
    testsupport::addRoleRows();
}

// A port pasted with a sixth digit keeps its first five, and those are used.
void TestBadInput::pastedPortKeepsFiveCharacters() {
    QFETCH(Role, role);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = role == Role::Client ? listener.serverPort() : testsupport::freePort();
    if (port < 10000)
        QSKIP("the free port has fewer than five digits");
    Window w(role);
    QVERIFY(w.show());
    if (role == Role::Client)
        QVERIFY(w.type(w.host(), u"127.0.0.1"_s));
    pasteThroughMenu(w.port(), QString::number(port) + u"9"_s);
    QCOMPARE(w.port()->text(), QString::number(port));
    w.click(w.startButton());

    if (role == Role::Client) {
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), texts::client::connected(u"127.0.0.1"_s), WaitMs);
        QVERIFY(listener.hasPendingConnections());
    } else {
        QCOMPARE(w.status(), texts::server::listening(QString::number(port)));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QCOMPARE(testsupport::readAtLeast(peer, Welcome.size()), Welcome);
    }
    QCOMPARE(w.messages.texts, QStringList());
}

// A welcome text of a megabyte, pasted, reaches the peer whole as its first
// data.
void TestBadInput::longWelcomeSentWhole() {
    Window w(Role::Server);
    QVERIFY(w.show());
    const QString welcome = longText(1024 * 1024);
    pasteThroughMenu(w.welcome(), welcome);
    QCOMPARE(w.welcome()->text(), welcome);
    const quint16 port = testsupport::freePort();
    QVERIFY(w.type(w.port(), QString::number(port)));
    w.click(w.startButton());

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    const QByteArray wire = welcome.toUtf8();
    const QByteArray got = testsupport::readAtLeast(peer, wire.size(), 3 * WaitMs);
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    QCOMPARE(w.text(), texts::server::WaitingLine + texts::server::requestLine(u"127.0.0.1"_s));
    QCOMPARE(w.messages.texts, QStringList());
}

void TestBadInput::longInputLineSentWhole_data() {
    testsupport::addRoleRows();
}

// An input line of a megabyte, pasted and sent with Enter, reaches the peer
// whole and shows whole behind "You> ".
void TestBadInput::longInputLineSentWhole() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    const QString before = w.text();
    const QString line = longText(1024 * 1024);
    pasteThroughMenu(w.input(), line);
    QCOMPARE(w.input()->text(), line);
    QVERIFY(w.pressEnter(w.input()));

    const QByteArray wire = line.toUtf8();
    const QByteArray got = link.readAtLeast(wire.size(), 3 * WaitMs);
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    QCOMPARE(w.text(), before + texts::sentLine(line));
    QCOMPARE(w.input()->text(), QString());
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
