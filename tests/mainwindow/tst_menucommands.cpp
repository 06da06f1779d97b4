// The menu commands, reached the way a user reaches them: key clicks on the
// focused control of the shown, active window (so Qt's shortcut machinery
// decides who gets the key) and the menus' access keys. Effects are observed on
// the real clipboard and on real socat peers over loopback.

#include "chat/tcpendpoint.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Role;
using testsupport::SocatPeer;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

// The tests put this text and ServerText straight into the transcripts, so no connection is needed
// for them. A command that takes the wrong side shows only because the two texts differ.
const QString ClientText = texts::client::connectingLine(u"127.0.0.1"_s) +
                           texts::sentLine(u"hello"_s) +
                           texts::receivedLine(u"127.0.0.1"_s, u"hi there"_s);
const QString ServerText = texts::server::WaitingLine + texts::server::requestLine(u"127.0.0.1"_s);
// init() places this on the clipboard before each test row. A command that must leave the
// clipboard alone is checked by finding this text still there.
const QString EarlierClipboard = u"what another program put there"_s;

// A key click on whatever holds the keyboard focus, as a user's key press.
bool press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The key goes to the focused widget and not to a control the test names, so callers set the
    // focus first. With no focused widget the result is false and the caller's QVERIFY stops the
    // test.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return false;
    QTest::keyClick(target, key, modifiers);
    return true;
}

// Opens a menu of the menu bar by its access key and picks an item by its own.
// A disabled item leaves the menu open; it is closed again.
bool chooseFromMenu(Qt::Key menuKey, Qt::Key itemKey) {
    if (!press(menuKey, Qt::AltModifier))
        return false;
    // The second key must go to the open popup itself, so nothing is sent until Qt reports one. If
    // none opens within WaitMs, the item key is not sent anywhere.
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, WaitMs))
        return false;
    QTest::keyClick(QApplication::activePopupWidget(), itemKey);
    // Escape can close one menu level at a time, so it is repeated until no popup is active. After
    // an item that closed the menu itself, the loop body does not run.
    while (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
    // True means that the keys were delivered, not that a command ran: a disabled item gives true
    // as well. Callers check the effect themselves.
    return true;
}

// A socat server on loopback that the client role has connected to, through
// its own host and port fields and Connect button.
std::unique_ptr<SocatPeer> connectClientToSocat(Window& w, quint16 port) {
    // The peer has to listen before the window dials, or the connection would be refused. The
    // caller owns the returned peer; null stands for a failure on either side.
    auto peer = SocatPeer::listening(port);
    if (!peer || !w.connectTo(u"127.0.0.1"_s, port))
        return nullptr;
    return peer;
}

// A socat client connected to the server role, which was opened on `port`
// through its own port field and Open button and has greeted the peer.
std::unique_ptr<SocatPeer> acceptSocatClient(Window& w, quint16 port) {
    // The listening status is checked before socat is started, because a dial to a port not yet
    // open would fail.
    if (!w.pressOpen(QString::number(port)) ||
        w.status() != texts::server::listening(QString::number(port)))
        return nullptr;
    auto peer = SocatPeer::connect(port);
    // The wait counts bytes, so the welcome is converted to UTF-8 first: a character outside ASCII
    // takes more than one byte, and a count of characters would stop too early.
    const QByteArray welcome = texts::InitialWelcome.toUtf8();
    if (!peer || peer->waitForOutput(welcome.size()) != welcome)
        return nullptr;
    // The peer having the welcome does not prove that the transcript shows the request. Waiting
    // for that line keeps it from turning up after a test has cleared or read the transcript.
    const bool accepted = QTest::qWaitFor(
        [&w] { return w.text(Role::Server).contains(texts::server::requestLine(u"127.0.0.1"_s)); },
        WaitMs);
    // The move is spelled out because a conditional expression does not move a local variable by
    // itself, and a unique_ptr cannot be copied.
    return accepted ? std::move(peer) : nullptr;
}

// Runs the application's event loop, as main() does, with `step` as the first
// thing it runs, and returns the program's exit code (-1: it did not end).
int runProgram(QObject* context, const std::function<void()>& step) {
    // A zero timer holds the step back until exec() is running. An exit asked for before the loop
    // has started would have no effect, and exec() would then wait for the deadline.
    QTimer::singleShot(0, context, step);
    // The deadline is a local object so that it dies with this call. A timer that outlived it
    // could end the loop of a later test with -1.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, context, [] { QCoreApplication::exit(-1); });
    deadline.start(WaitMs);
    return QApplication::exec();
}

// What a menu shortcut may change, as seen from outside.
struct Observed {
    QString clipboard;
    QString client;
    QString server;
    QString content;   // of the focused control
    QString selection; // in the focused control
    // Part of the snapshot because clearing the client transcript also enables the Send button.
    bool sendEnabled = false;

    bool operator==(const Observed&) const = default;
};

// Expects a Transcript, a QLineEdit or a QTextEdit: whatever is not one of the first two is taken
// to be the third.
QString contentOf(QWidget* control) {
    if (auto* transcript = qobject_cast<Transcript*>(control))
        return transcript->text();
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->text();
    return qobject_cast<QTextEdit*>(control)->toPlainText();
}

// Takes the same three kinds of control as contentOf(). A QTextCursor gives line breaks in a
// selection as U+2029, which does no harm here because the result is compared only with an earlier
// result of this function.
QString selectionOf(QWidget* control) {
    if (auto* transcript = qobject_cast<Transcript*>(control))
        return transcript->selectedText();
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->selectedText();
    return qobject_cast<QTextEdit*>(control)->textCursor().selectedText();
}

// Selects a few characters inside the control, so that a copy, cut or
// select-all of the control's own would show.
void selectPart(QWidget* control) {
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        // The arguments are a start and a length: characters 1 to 3, which is "ype" of "typed
        // text" and "234" of "12345".
        line->setSelection(1, 3);
        return;
    }
    // Works on a copy of the cursor, so the result has to be handed back with setTextCursor().
    // Moving from 1 to 4 with the anchor kept selects three characters, so the box must hold at
    // least four.
    const auto select = [](QTextCursor cursor) {
        cursor.setPosition(1);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        return cursor;
    };
    if (auto* transcript = qobject_cast<Transcript*>(control))
        transcript->setSelection(1, 4);
    else if (auto* box = qobject_cast<QTextEdit*>(control))
        box->setTextCursor(select(box->textCursor()));
}

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

} // namespace

class TestMenuCommands : public QObject {
    Q_OBJECT

public:
    // What a shortcut is expected to do. The test turns it into changes to a snapshot; Nothing
    // stands for a key that must leave everything as it was.
    enum Effect { CopyClient, CopyServer, ClearClient, ClearServer, About, Help, IP, Nothing };
    Q_ENUM(Effect)
    enum PortStage { NeverConnected, EnabledWithoutPort, Connected, PeerClosed, ClosedByUs };
    // The order of the stages counts: portInUse() connects to socat for each stage from Connected
    // on, so a stage without a connection belongs before it.
    Q_ENUM(PortStage)
    enum Route { ByShortcut, ByMenu };
    Q_ENUM(Route)

private Q_SLOTS:
    void initTestCase();
    void init();

    void shortcutsWinOverTheFocusedControl_data();
    void shortcutsWinOverTheFocusedControl();
    void copyPutsTheWholeTranscriptOnTheClipboard_data();
    void copyPutsTheWholeTranscriptOnTheClipboard();
    void portInUse_data();
    void portInUse();
    void enterUserNameNeverRuns();
    void clearingAnEmptyTranscriptChangesNothing_data();
    void clearingAnEmptyTranscriptChangesNothing();
    void lineReceivedAfterClearStandsAlone_data();
    void lineReceivedAfterClearStandsAlone();
    void exitClosesBothConnectionsAndEndsTheProgram_data();
    void exitClosesBothConnectionsAndEndsTheProgram();
    void closeBoxEndsTheProgram();
};

void TestMenuCommands::initTestCase() {
    // A failure here ends the whole run before any test function, so a machine without socat gives
    // this one message and not a row of timeouts.
    QVERIFY2(!QStandardPaths::findExecutable(u"socat"_s).isEmpty(), "socat is needed as the peer");
    testsupport::dropMachineNotes();
}

void TestMenuCommands::init() {
    QGuiApplication::clipboard()->setText(EarlierClipboard);
    // Read back at once, so that a clipboard that does not work fails here and not as a wrong
    // result of some menu command.
    QCOMPARE(clipboardText(), EarlierClipboard);
}

void TestMenuCommands::shortcutsWinOverTheFocusedControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Effect>("effect");

    struct Shortcut {
        const char* name;
        Qt::Key key;
        Effect effect;
    };
    // Ctrl+C, Ctrl+X and Ctrl+A are also the text boxes' own keys for copy, cut and select all.
    // They are the rows where the control and the menu compete for the key.
    const Shortcut shortcuts[] = {
        {"Ctrl+C", Qt::Key_C, CopyClient},  {"Ctrl+X", Qt::Key_X, CopyServer},
        {"Ctrl+D", Qt::Key_D, ClearClient}, {"Ctrl+F", Qt::Key_F, ClearServer},
        {"Ctrl+A", Qt::Key_A, About},       {"Ctrl+H", Qt::Key_H, Help},
        {"Ctrl+I", Qt::Key_I, IP},          {"Ctrl+N", Qt::Key_N, Nothing},
    };
    // Host field, port fields, input lines, welcome line, both transcripts and
    // the Options tab's editable box: every kind of text box on every tab.
    const char* controls[] = {"Text1", "Text2", "Text4", "Text5", "Text6",
                              "Text8", "Text3", "Text7", "Text9"};
    // Nine controls times eight shortcuts make 72 rows, named like "Ctrl+C in Text1".
    for (const char* control : controls) {
        for (const Shortcut& shortcut : shortcuts) {
            QTest::addRow("%s in %s", shortcut.name, control)
                << QString::fromLatin1(control) << shortcut.key << shortcut.effect;
        }
    }
}

// Takes a snapshot, presses the key, and compares a second snapshot with the first one as altered
// by the expected effect. Whatever the effect does not name must be unchanged, so a control that
// also acted on the key is noticed.
void TestMenuCommands::shortcutsWinOverTheFocusedControl() {
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    QFETCH(Effect, effect);

    Window w;
    QVERIFY(w.show());
    w.log(Role::Client)->setText(ClientText);
    w.log(Role::Server)->setText(ServerText);
    auto* send = w.button(u"Command2"_s);
    send->setEnabled(false); // so that a clear that enables it shows

    QWidget* focused = w.find(control);
    QVERIFY(focused);
    // A field that takes fewer than ten characters would cut "typed text" short, so it gets five
    // digits. Either text is long enough for the part selected below.
    if (auto* line = qobject_cast<QLineEdit*>(focused))
        line->setText(line->maxLength() < 10 ? u"12345"_s : u"typed text"_s);
    // The focus comes before the selection, because a line edit may change its selection when it
    // gains the focus.
    QVERIFY(w.focus(focused));
    selectPart(focused);

    const auto observe = [&] {
        return Observed{
            clipboardText(),    w.log(Role::Client)->text(), w.log(Role::Server)->text(),
            contentOf(focused), selectionOf(focused),        send->isEnabled()};
    };
    const Observed before = observe();
    // With nothing selected, a copy or cut by the control itself would have nothing to act on and
    // would go unnoticed.
    QVERIFY(!before.selection.isEmpty());

    QVERIFY(press(key, Qt::ControlModifier));

    // Starts as a copy of the state before the key, so each case below states only its
    // differences.
    Observed expected = before;
    QStringList expectedMessages;
    switch (effect) {
    case CopyClient:
        expected.clipboard = ClientText;
        break;
    case CopyServer:
        expected.clipboard = ServerText;
        break;
    case ClearClient:
        expected.client.clear();
        expected.sendEnabled = true;
        break;
    case ClearServer:
        expected.server.clear();
        break;
    case Help:
        expectedMessages = {texts::menu::HelpMessage};
        break;
    case IP:
        // The address depends on the machine, so the expected message is built from what the
        // endpoint itself reports.
        expectedMessages = {texts::menu::ipMessage(w.endpoint(Role::Client)->LocalIP())};
        break;
    case About:
    // Neither changes anything in the snapshot. For Nothing the message list must stay empty; the
    // About text holds versions and is checked by its parts further down.
    case Nothing:
        break;
    }
    // A cleared transcript that has the focus loses its text and selection with it.
    if (focused == w.log(Role::Client) || focused == w.log(Role::Server)) {
        // With the client transcript focused, Ctrl+D leaves its content empty, and the selection
        // goes too. Ctrl+F there clears only the other transcript, so content and selection both
        // stay.
        expected.content = focused == w.log(Role::Client) ? expected.client : expected.server;
        if (expected.content.isEmpty())
            expected.selection.clear();
    }

    const Observed after = observe();
    // Compared field by field, so that a failure names the field and shows both values.
    QCOMPARE(after.clipboard, expected.clipboard);
    QCOMPARE(after.client, expected.client);
    QCOMPARE(after.server, expected.server);
    QCOMPARE(after.content, expected.content);
    QCOMPARE(after.selection, expected.selection);
    QCOMPARE(after.sendEnabled, expected.sendEnabled);

    if (effect == About) {
        // The count comes first because a failed QCOMPARE leaves the function, so constFirst() is
        // not reached with an empty list.
        QCOMPARE(w.messages.texts.size(), 1);
        const QString about = w.messages.texts.constFirst();
        QVERIFY2(about.startsWith(texts::Title + u" "_s + QString::fromLatin1(CORVEXA_VERSION)),
                 qPrintable(about));
        QVERIFY2(about.contains(u"chat"_s, Qt::CaseInsensitive), qPrintable(about));
        // qVersion() is the version of the Qt library running, which may be newer than the one
        // compiled against.
        QVERIFY2(about.contains(u"Qt "_s + QString::fromLatin1(qVersion())), qPrintable(about));
    } else {
        QCOMPARE(w.messages.texts, expectedMessages);
    }
}

void TestMenuCommands::copyPutsTheWholeTranscriptOnTheClipboard_data() {
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("text");

    // The texts are those in which a copy could lose or change something: line ends of every kind,
    // blank lines, characters beyond 16 bits, and length. The long one is 34 characters repeated
    // 5000 times, 170,000 in all.
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"CR LF lines", u"Connecting to 127.0.0.1....\r\nYou> one\r\n127.0.0.1> two\r\n"_s},
        {"blank lines and a last line without a line end", u"\r\n\r\nfirst\r\n\r\nlast"_s},
        {"non-ASCII text", u"127.0.0.1> Grüße, 你好, ✓ 🙂\r\n"_s},
        {"lone LF and lone CR kept as they came", u"a\nb\rc\r\n"_s},
        {"a long conversation", u"127.0.0.1> a line of a long chat\r\n"_s.repeated(5000)},
        {"empty", QString()},
    };
    // Each text makes two rows, one for each transcript with its own copy key, twelve in all.
    for (const auto& [name, text] : texts) {
        QTest::addRow("client, %s", name) << u"Text3"_s << Qt::Key_C << text;
        QTest::addRow("server, %s", name) << u"Text7"_s << Qt::Key_X << text;
    }
}

void TestMenuCommands::copyPutsTheWholeTranscriptOnTheClipboard() {
    QFETCH(QString, transcript);
    QFETCH(Qt::Key, key);
    QFETCH(QString, text);

    Window w;
    QVERIFY(w.show());
    w.find<Transcript>(transcript)->setText(text);
    // Makes sure that the transcript gives back exactly what was set, so a difference found later
    // comes from the copy.
    QCOMPARE(w.find<Transcript>(transcript)->text(), text);
    // The focus is in the client's input line for both keys, so neither copy depends on its
    // transcript having the focus.
    QVERIFY(w.focus(w.input(Role::Client)));

    QVERIFY(press(key, Qt::ControlModifier));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(!data->hasHtml());
    // Compared as bytes, so a line end that was converted or a character that was replaced counts
    // as a difference.
    QCOMPARE(data->text().toUtf8(), text.toUtf8());
    QCOMPARE(clipboardText(), text); // also: nothing of the earlier content is left
}

void TestMenuCommands::portInUse_data() {
    QTest::addColumn<PortStage>("stage");
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("busy"); // another connection uses the peer's port number

    QTest::newRow("before any connection, by shortcut") << NeverConnected << ByShortcut << false;
    QTest::newRow("before any connection, by menu") << NeverConnected << ByMenu << false;
    QTest::newRow("enabled while the endpoint never had a port")
        << EnabledWithoutPort << ByShortcut << false;
    QTest::newRow("connected, by shortcut") << Connected << ByShortcut << false;
    QTest::newRow("connected, by menu") << Connected << ByMenu << false;
    QTest::newRow("connected, another connection on the peer's port number")
        << Connected << ByShortcut << true;
    QTest::newRow("after the peer closed") << PeerClosed << ByShortcut << false;
    QTest::newRow("after our Disconnect") << ClosedByUs << ByShortcut << false;
}

// Brings the client role to the given stage, asks for the port by key or by menu, and compares the
// message with the port that socat saw at its end of the connection.
void TestMenuCommands::portInUse() {
    QFETCH(PortStage, stage);
    QFETCH(Route, route);
    QFETCH(bool, busy);

    Window w;
    QVERIFY(w.show());
    QAction* mnuPort = w.action(u"mnuPort"_s);
    QVERIFY(!mnuPort->isEnabled());

    // The peer and the stranger's sockets are declared out here so that they live to the end of
    // the test. Inside the block below they would be gone before the command runs.
    std::unique_ptr<SocatPeer> server;
    QTcpServer strangersServer;
    QTcpSocket stranger;
    QString portSeenByPeer;
    if (stage == EnabledWithoutPort)
        mnuPort->setEnabled(true);
    if (stage >= Connected) {
        const quint16 port = testsupport::freePort();
        server = connectClientToSocat(w, port);
        QVERIFY(server);
        QVERIFY(mnuPort->isEnabled());
        if (busy) {
            // As on a busy machine: another program's connection from the
            // same port number, on another loopback address.
            const QHostAddress elsewhere(u"127.0.0.2"_s);
            QVERIFY(strangersServer.listen(elsewhere, 0));
            QVERIFY(stranger.bind(elsewhere, port));
            stranger.connectToHost(elsewhere, strangersServer.serverPort());
            // Nothing accepts this connection in the code here: the system completes the handshake
            // for a listening socket, and that is enough for it to count as connected.
            QVERIFY(stranger.waitForConnected(WaitMs));
        }
        // The connection as socat names it, by both of its ends: from our
        // port to the one socat listens on.
        portSeenByPeer = QString::number(server->waitForPeerPort());
    }
    if (stage == PeerClosed) {
        server->closeInput();
        // The window has to notice the close before the command is given, or the row would still
        // be testing the connected state.
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), texts::client::PeerClosed, WaitMs);
        QVERIFY(server->waitForExit());
    }
    if (stage == ClosedByUs) {
        w.click(w.disconnectButton(Role::Client));
        QCOMPARE(w.status(), texts::client::ClosedStatus);
        QVERIFY(server->waitForExit()); // it saw our FIN
    }

    QVERIFY(w.focus(w.input(Role::Client)));
    if (route == ByShortcut)
        QVERIFY(press(Qt::Key_P, Qt::ControlModifier));
    else
        QVERIFY(chooseFromMenu(Qt::Key_V, Qt::Key_P));

    switch (stage) {
    case NeverConnected:
        // The command is disabled, so neither the key nor the menu may bring up a message, and
        // trying must not enable it.
        QCOMPARE(w.messages.texts, QStringList());
        QVERIFY(!mnuPort->isEnabled());
        break;
    case EnabledWithoutPort:
        // The test enabled the command by hand, so it does run, but there is no port to show.
        QCOMPARE(w.messages.texts, QStringList{texts::menu::ErrorMessage});
        break;
    case Connected:
    case PeerClosed:
    case ClosedByUs:
        // The three stages share their checks: the port stays available, and the command enabled,
        // after either side has closed the connection.
        QCOMPARE(w.messages.texts.size(), 1);
        // Digits alone, so a port such as 40000 may not be shown with a group separator or with
        // words around it.
        QVERIFY2(QRegularExpression(u"^\\d+$"_s).match(w.messages.texts.constFirst()).hasMatch(),
                 qPrintable(w.messages.texts.constFirst()));
        QCOMPARE(w.messages.texts.constFirst(), portSeenByPeer);
        QCOMPARE(w.messages.texts.constFirst(),
                 QString::number(w.endpoint(Role::Client)->LocalPort()));
        QVERIFY(mnuPort->isEnabled());
        break;
    }
}

// Tries both routes to the disabled command with text in the focused line and in both transcripts,
// then checks that none of it, nor the clipboard, has changed.
void TestMenuCommands::enterUserNameNeverRuns() {
    Window w;
    QVERIFY(w.show());
    w.log(Role::Client)->setText(ClientText);
    w.log(Role::Server)->setText(ServerText);
    auto* input = w.input(Role::Server);
    input->setText(u"typed text"_s);
    QVERIFY(w.focus(input));

    QVERIFY(press(Qt::Key_N, Qt::ControlModifier));
    // This succeeds although the item is disabled, because chooseFromMenu() closes the menu that
    // is left open.
    QVERIFY(chooseFromMenu(Qt::Key_P, Qt::Key_E));

    QVERIFY(!w.action(u"mnuUserName"_s)->isEnabled());
    QCOMPARE(w.messages.texts, QStringList());
    QCOMPARE(w.log(Role::Client)->text(), ClientText);
    QCOMPARE(w.log(Role::Server)->text(), ServerText);
    QCOMPARE(input->text(), u"typed text"_s);
    QCOMPARE(clipboardText(), EarlierClipboard);
}

void TestMenuCommands::clearingAnEmptyTranscriptChangesNothing_data() {
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("client transcript, Ctrl+D") << true << false;
    QTest::newRow("client transcript, File menu") << true << true;
    QTest::newRow("server transcript, Ctrl+F") << false << false;
    QTest::newRow("server transcript, File menu") << false << true;
}

// Only a change of a transcript's text runs its change handler: clearing an
// empty one leaves the client's Send disabled and raises no change at all.
void TestMenuCommands::clearingAnEmptyTranscriptChangesNothing() {
    QFETCH(bool, client);
    QFETCH(bool, byMenu);

    Window w;
    QVERIFY(w.show());
    Transcript* log = w.log(client ? Role::Client : Role::Server);
    QCOMPARE(log->text(), QString());
    QSignalSpy changes(log, &Transcript::changed);
    auto* send = w.button(u"Command2"_s);
    QVERIFY(!send->isEnabled());

    QVERIFY(w.focus(w.input(client ? Role::Client : Role::Server)));
    if (byMenu)
        QVERIFY(chooseFromMenu(Qt::Key_F, client ? Qt::Key_C : Qt::Key_L));
    else
        QVERIFY(press(client ? Qt::Key_D : Qt::Key_F, Qt::ControlModifier));
    QCOMPARE(log->text(), QString());
    QCOMPARE(changes.size(), 0);
    QVERIFY(!send->isEnabled());
    QCOMPARE(w.messages.texts, QStringList());

    // The same command on lines still clears them and runs the handler.
    log->setText(u"a line\r\n"_s);
    send->setEnabled(false);
    changes.clear();
    if (byMenu)
        QVERIFY(chooseFromMenu(Qt::Key_F, client ? Qt::Key_C : Qt::Key_L));
    else
        QVERIFY(press(client ? Qt::Key_D : Qt::Key_F, Qt::ControlModifier));
    QCOMPARE(log->text(), QString());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(send->isEnabled(), client);
}

void TestMenuCommands::lineReceivedAfterClearStandsAlone_data() {
    QTest::addColumn<bool>("client");
    QTest::newRow("client transcript, Ctrl+D") << true;
    QTest::newRow("server transcript, Ctrl+F") << false;
}

void TestMenuCommands::lineReceivedAfterClearStandsAlone() {
    QFETCH(bool, client);

    Window w;
    QVERIFY(w.show());
    const quint16 port = testsupport::freePort();
    const std::unique_ptr<SocatPeer> peer =
        client ? connectClientToSocat(w, port) : acceptSocatClient(w, port);
    QVERIFY(peer);
    Transcript* log = client ? w.log(Role::Client) : w.log(Role::Server);
    // There must be something to clear, or the check for an empty transcript after the key would
    // prove nothing.
    QVERIFY(!log->text().isEmpty());

    QVERIFY(w.focus(w.input(client ? Role::Client : Role::Server)));
    QVERIFY(press(client ? Qt::Key_D : Qt::Key_F, Qt::ControlModifier));
    QCOMPARE(log->text(), QString());
    QCOMPARE(w.messages.texts, QStringList());

    peer->send("after the clear");
    // The whole transcript is compared, so neither old text nor a stray blank line may come before
    // the received one.
    QTRY_COMPARE_WITH_TIMEOUT(log->text(),
                              texts::receivedLine(u"127.0.0.1"_s, u"after the clear"_s), WaitMs);
}

void TestMenuCommands::exitClosesBothConnectionsAndEndsTheProgram_data() {
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("control");

    QTest::newRow("Ctrl+Shift+F12 in the client input line") << ByShortcut << u"Text4"_s;
    QTest::newRow("Ctrl+Shift+F12 in the server transcript") << ByShortcut << u"Text7"_s;
    QTest::newRow("File > Exit") << ByMenu << u"Text8"_s;
}

void TestMenuCommands::exitClosesBothConnectionsAndEndsTheProgram() {
    QFETCH(Route, route);
    QFETCH(QString, control);

    Window w;
    QVERIFY(w.show());
    // Both roles of the one window are connected at once. The names are those of the peers: server
    // is the socat that our client dialled, client the one that dialled our server.
    const std::unique_ptr<SocatPeer> server = connectClientToSocat(w, testsupport::freePort());
    QVERIFY(server);
    const std::unique_ptr<SocatPeer> client = acceptSocatClient(w, testsupport::freePort());
    QVERIFY(client);
    QVERIFY(w.focus(w.find(control)));
    // Set up before the loop runs, since a spy records only the signals sent after it was made.
    QSignalSpy unloaded(&w.form, &Form1::unloaded);

    // The results of press() and chooseFromMenu() are not looked at here. If the key does not
    // arrive, the loop runs into its deadline and the exit code is -1 instead of 0.
    const int exitCode = runProgram(&w.form, [route] {
        if (route == ByShortcut)
            press(Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
        else
            chooseFromMenu(Qt::Key_F, Qt::Key_X);
    });

    QCOMPARE(exitCode, 0);
    // Exactly one signal: leaving by the menu or by the key must not unload the form twice.
    QCOMPARE(unloaded.size(), 1);
    QVERIFY(!w.form.isVisible());
    QCOMPARE(w.messages.texts, QStringList());
    // socat ends, with success, once its connection has been closed from our side.
    for (SocatPeer* peer : {server.get(), client.get()}) {
        QVERIFY(peer->waitForExit());
        QCOMPARE(peer->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(peer->process().exitCode(), 0);
    }
}

void TestMenuCommands::closeBoxEndsTheProgram() {
    // Held by pointer so that the test can destroy the window before it ends and then look at the
    // peers, which are separate objects and outlive it.
    auto w = std::make_unique<Window>();
    QVERIFY(w->show());
    const std::unique_ptr<SocatPeer> server = connectClientToSocat(*w, testsupport::freePort());
    QVERIFY(server);
    const std::unique_ptr<SocatPeer> client = acceptSocatClient(*w, testsupport::freePort());
    QVERIFY(client);
    // Closing the window ends the event loop only through this setting. Without it, runProgram()
    // would return -1 at its deadline.
    QVERIFY(QApplication::quitOnLastWindowClosed());

    // The close box asks the window to close, as QWidget::close() does.
    const int exitCode = runProgram(&w->form, [&w] { w->form.close(); });

    QCOMPARE(exitCode, 0);
    QVERIFY(!w->form.isVisible());
    QCOMPARE(w->messages.texts, QStringList());
    // Without Exit's explicit closes the connections end with the window.
    w.reset();
    // Each socat ends only when its connection does, so both exits show that destroying the window
    // closed both connections.
    for (SocatPeer* peer : {server.get(), client.get()})
        QVERIFY(peer->waitForExit());
}

// Supplies main(), which creates the application object and runs the test slots. The moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(TestMenuCommands)
#include "tst_menucommands.moc"
