// Bad input into a real window: hostile bytes from a real peer on loopback
// into both roles' transcripts, and hostile pastes (through the fields' own
// context menus and the real clipboard) into the host, port, welcome and
// input fields. Each is shown as plain text or sent whole, or gets the role's
// message; none crashes, and nothing that follows it is lost.

#include "chat/tcpendpoint.h"
#include "controls/tabcontrol.h"
#include "controls/transcript.h"
#include "mainwindow/form1.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::WaitMs;

namespace {

enum class Role { Client, Server };

const QString CrLf = u"\r\n"_s;
const QString Prefix = u"127.0.0.1> "_s;
const QString HostMessage = u"The host you entered could not be found please try again."_s;
const QByteArray Welcome = "Enter Welcoming message";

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

QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs = WaitMs) {
    QByteArray got;
    const bool complete = QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.size() >= size;
        },
        timeoutMs);
    Q_UNUSED(complete); // the caller compares what did arrive
    return got;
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

// One window with its message boxes recorded, on the tab of one role.
class Window {
public:
    explicit Window(Role r)
        : role(r) {
        messages.attach(form);
        const bool client = role == Role::Client;
        log = form.findChild<Transcript*>(client ? u"Text3"_s : u"Text7"_s);
        input = field(client ? u"Text4"_s : u"Text8"_s);
        port = field(client ? u"Text2"_s : u"Text5"_s);
        endpoint = form.findChild<TcpEndpoint*>(client ? u"Winsock1"_s : u"Winsock2"_s);
        arrivals.watch(endpoint, log);
        form.findChild<TabControl*>(u"SSTab1"_s)->setCurrentIndex(client ? 0 : 1);
    }

    bool ready() {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form, WaitMs);
    }

    QLineEdit* field(const QString& name) const { return form.findChild<QLineEdit*>(name); }
    QString text() const { return log->text(); }
    QString status() const { return form.statusLine(); }
    void click(const QString& button) {
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // The button that starts the role: Connect or Open.
    void start() { click(role == Role::Client ? u"Command1"_s : u"Command5"_s); }

    // Replaces a field's text key by key (ASCII only).
    static bool type(QLineEdit* target, const QString& text) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_End);
        for (qsizetype n = target->text().size(); n > 0; --n)
            QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClicks(target, text);
        return target->text() == text;
    }

    bool pressEnter(QLineEdit* target) {
        target->setFocus();
        if (!target->hasFocus())
            return false;
        QTest::keyClick(target, Qt::Key_Return);
        return true;
    }

    QString receivedSince(qsizetype from) const { return arrivals.receivedSince(from, Prefix); }

    qsizetype receivedEnd(qsizetype from) const { return arrivals.receivedEnd(from); }

    // The transcript shows what it holds, line breaks as breaks and nothing
    // else taken for markup or a command.
    bool showsItsText() const {
        QString shown = text();
        shown.replace(CrLf, u"\n"_s).replace(u'\r', u'\n');
        return log->toPlainText() == shown;
    }

    Role role;
    testsupport::MessageLog messages;
    Form1 form;
    Transcript* log = nullptr;
    QLineEdit* input = nullptr;
    QLineEdit* port = nullptr;
    TcpEndpoint* endpoint = nullptr;
    testsupport::ArrivalLog arrivals;
};

// Brings a window's role to a live connection with a peer of this test;
// `peer` is the test's end. The server role's welcome is read off already.
struct Link {
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;

    bool open(Window& w) {
        if (w.role == Role::Client) {
            if (!listener.listen(QHostAddress::LocalHost, 0) ||
                !Window::type(w.field(u"Text1"_s), u"127.0.0.1"_s) ||
                !Window::type(w.port, QString::number(listener.serverPort())))
                return false;
            w.start();
            if (!QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, WaitMs))
                return false;
            peer.reset(listener.nextPendingConnection());
            peer->setParent(nullptr);
            return QTest::qWaitFor([&] { return w.status() == u"You Are Connected To: 127.0.0.1"; },
                                   WaitMs);
        }
        const quint16 port = testsupport::freePort();
        if (!Window::type(w.port, QString::number(port)))
            return false;
        w.start();
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, port);
        if (!peer->waitForConnected(WaitMs))
            return false;
        return readAtLeast(*peer, Welcome.size()) == Welcome &&
               QTest::qWaitFor([&] { return w.status() == u"Connected to: 127.0.0.1"; }, WaitMs);
    }
};

} // namespace

Q_DECLARE_METATYPE(Role)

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
    for (const auto& [role, roleName] :
         {std::pair{Role::Client, "client"}, {Role::Server, "server"}}) {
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
    QVERIFY(w.ready());
    Link link;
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
            QCOMPARE(w.text(), expected + Prefix + decoded + CrLf);
        expected = w.text();
    }
    QVERIFY(w.showsItsText());

    link.peer->write("sentinel");
    expected += Prefix + u"sentinel"_s + CrLf;
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), expected, WaitMs);
    QVERIFY(w.showsItsText());
    QCOMPARE(w.status(), role == Role::Client ? u"You Are Connected To: 127.0.0.1"_s
                                              : u"Connected to: 127.0.0.1"_s);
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
    QVERIFY(w.ready());
    QLineEdit* hostField = w.field(u"Text1"_s);
    pasteThroughMenu(hostField, host);
    QCOMPARE(hostField->text(), host);
    QVERIFY(Window::type(w.port, QString::number(testsupport::freePort())));
    w.start();

    QCOMPARE(w.messages.texts, QStringList{HostMessage});
    QCOMPARE(hostField->text(), host);
    QCOMPARE(w.text(), QString());
    QCOMPARE(w.status(), u"Not Connected"_s);
    QCOMPARE(w.endpoint->State(), qint16(0));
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
    for (const auto& [role, roleName] :
         {std::pair{Role::Client, "client"}, {Role::Server, "server"}}) {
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
    QVERIFY(w.ready());
    if (role == Role::Client)
        QVERIFY(Window::type(w.field(u"Text1"_s), u"127.0.0.1"_s));
    pasteThroughMenu(w.port, pasted);
    QCOMPARE(w.port->text(), held);
    w.start();

    QCOMPARE(w.messages.texts,
             QStringList{role == Role::Client ? u"You must enter in a valid port number"_s
                                              : u"Invalid Port Number, please try again"_s});
    QCOMPARE(QApplication::focusWidget(), w.port);
    QCOMPARE(w.port->text(), QString());
    QCOMPARE(w.text(), QString());
    QCOMPARE(w.status(), u"Not Connected"_s);
    QCOMPARE(w.endpoint->State(), qint16(0));
}

void TestBadInput::pastedPortKeepsFiveCharacters_data() {
    QTest::addColumn<Role>("role");
    QTest::newRow("client") << Role::Client;
    QTest::newRow("server") << Role::Server;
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
    QVERIFY(w.ready());
    if (role == Role::Client)
        QVERIFY(Window::type(w.field(u"Text1"_s), u"127.0.0.1"_s));
    pasteThroughMenu(w.port, QString::number(port) + u"9"_s);
    QCOMPARE(w.port->text(), QString::number(port));
    w.start();

    if (role == Role::Client) {
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), u"You Are Connected To: 127.0.0.1"_s, WaitMs);
        QVERIFY(listener.hasPendingConnections());
    } else {
        QCOMPARE(w.status(), u"Listening on port ... "_s + QString::number(port));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QCOMPARE(readAtLeast(peer, Welcome.size()), Welcome);
    }
    QCOMPARE(w.messages.texts, QStringList());
}

// A welcome text of a megabyte, pasted, reaches the peer whole as its first
// data.
void TestBadInput::longWelcomeSentWhole() {
    Window w(Role::Server);
    QVERIFY(w.ready());
    const QString welcome = longText(1024 * 1024);
    pasteThroughMenu(w.field(u"Text6"_s), welcome);
    QCOMPARE(w.field(u"Text6"_s)->text(), welcome);
    const quint16 port = testsupport::freePort();
    QVERIFY(Window::type(w.port, QString::number(port)));
    w.start();

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    const QByteArray wire = welcome.toUtf8();
    const QByteArray got = readAtLeast(peer, wire.size(), 3 * WaitMs);
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    QCOMPARE(w.text(), u"Waiting for connections...\r\nConnection Request from:127.0.0.1\r\n"_s);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestBadInput::longInputLineSentWhole_data() {
    QTest::addColumn<Role>("role");
    QTest::newRow("client") << Role::Client;
    QTest::newRow("server") << Role::Server;
}

// An input line of a megabyte, pasted and sent with Enter, reaches the peer
// whole and shows whole behind "You> ".
void TestBadInput::longInputLineSentWhole() {
    QFETCH(Role, role);

    Window w(role);
    QVERIFY(w.ready());
    Link link;
    QVERIFY(link.open(w));
    const QString before = w.text();
    const QString line = longText(1024 * 1024);
    pasteThroughMenu(w.input, line);
    QCOMPARE(w.input->text(), line);
    QVERIFY(w.pressEnter(w.input));

    const QByteArray wire = line.toUtf8();
    const QByteArray got = readAtLeast(*link.peer, wire.size(), 3 * WaitMs);
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
    QCOMPARE(w.text(), before + u"You> "_s + line + CrLf);
    QCOMPARE(w.input->text(), QString());
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
