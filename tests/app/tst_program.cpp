// The real program's command line, run from outside with no display at all:
// DISPLAY and WAYLAND_DISPLAY unset and the X11 platform plugin chosen, where
// Qt cannot create the application. That start must end in one line and
// status 1; --help and --version must answer and a mistake must be refused
// before the display is tried. With the offscreen platform,
// which needs no display, --connect and --listen must reach real peers on
// loopback. And the manual page must document what the program answers.

#include "app/commandline.h"
#include "support/netsupport.h"
#include "support/tlssupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 10000;

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// `platform` "xcb" with no display, or "offscreen", which needs none; empty:
// Qt's own choice. `display` and `wayland`, if given, are set as DISPLAY and
// WAYLAND_DISPLAY.
Run runProgram(const QStringList& arguments, const QString& platform, const QString& display = {},
               const QString& wayland = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"XDG_SESSION_TYPE"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    if (!platform.isEmpty())
        environment.insert(u"QT_QPA_PLATFORM"_s, platform);
    if (!display.isEmpty())
        environment.insert(u"DISPLAY"_s, display);
    if (!wayland.isEmpty())
        environment.insert(u"WAYLAND_DISPLAY"_s, wayland);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVEXA_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(WaitMs)) {
        process.kill(); // still running: a window, which the caller's checks reject
        process.waitForFinished(WaitMs);
        return run;
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The program running with the offscreen platform until the test ends it.
class Running {
public:
    explicit Running(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice()); // the platform's notes
        m_process.start(QStringLiteral(CORVEXA_BINARY), arguments);
    }
    ~Running() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(WaitMs);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool started() { return m_process.waitForStarted(WaitMs); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// What the parser gives for the same arguments, the program named as installed.
CommandLineResult expected(const QStringList& arguments) {
    return parseCommandLine(QStringList{u"corvexa"_s} + arguments);
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutDisplayStartFails_data();
    void withoutDisplayStartFails();
    void qtNotesOfAGoodStartStillShow();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void connectsOnceShown_data();
    void connectsOnceShown();
    void listensOnceShown();
    void manualPageDocumentsEveryOption();
    void badTlsFileEndsTheStart_data();
    void badTlsFileEndsTheStart();
    void servesTlsOnceShown();
    void connectsWithTlsTrustedUpFront();

private:
    std::unique_ptr<testsupport::TlsFiles> m_tls = testsupport::TlsFiles::make();
};

void TestProgram::withoutDisplayStartFails_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<QString>("display");  // DISPLAY; empty: unset
    QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY; empty: unset
    QTest::addColumn<QString>("line");

    // Display numbers no X server here uses (checked below).
    const QString nowhere = u":9999"_s;
    const QString none;
    QTest::newRow("no display at all")
        << QStringList{} << none << none << none
        << u"corvexa: no display could be opened (DISPLAY and WAYLAND_DISPLAY are not set)."_s;
    QTest::newRow("no display, xcb named")
        << QStringList{} << u"xcb"_s << none << none
        << u"corvexa: no display could be opened with the Qt platform 'xcb' (DISPLAY and "
           "WAYLAND_DISPLAY are not set)."_s;
    QTest::newRow("DISPLAY that does not answer")
        << QStringList{} << none << nowhere << none
        << u"corvexa: no display could be opened (DISPLAY ':9999', WAYLAND_DISPLAY is not set)."_s;
    QTest::newRow("-display that does not answer")
        << QStringList{u"-display"_s, nowhere} << none << none << u"corvexa-none-0"_s
        << u"corvexa: no display could be opened (-display ':9999', WAYLAND_DISPLAY "
           "'corvexa-none-0')."_s;
    QTest::newRow("-platform that does not exist")
        << QStringList{u"-platform"_s, u"nosuchplatform"_s} << u"offscreen"_s << nowhere << none
        << u"corvexa: no display could be opened with the Qt platform 'nosuchplatform' (DISPLAY "
           "':9999', WAYLAND_DISPLAY is not set)."_s;
    QTest::newRow("QT_QPA_PLATFORM that does not exist")
        << QStringList{u"--listen"_s, u"5000"_s} << u"nosuchplatform"_s << none << none
        << u"corvexa: no display could be opened with the Qt platform 'nosuchplatform' (DISPLAY "
           "and WAYLAND_DISPLAY are not set)."_s;
}

// Where Qt cannot open a display it would abort with a core dump; the program
// says so in one line instead, naming what it tried, and exits with status 1.
void TestProgram::withoutDisplayStartFails() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, line);
    if (QFile::exists(u"/tmp/.X11-unix/X9999"_s))
        QSKIP("an X server answers on :9999 here");

    const Run run = runProgram(arguments, platform, display, wayland);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, line + u'\n');
}

// What Qt says while the application starts is held back only until it has
// started, then shown as ever.
void TestProgram::qtNotesOfAGoodStartStillShow() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVEXA_BINARY), {u"-style"_s, u"nosuchstyle"_s});
    QVERIFY(process.waitForStarted(WaitMs));
    QByteArray err;
    const QByteArray note = "QApplication: invalid style override 'nosuchstyle' passed";
    QVERIFY(QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
            return err.contains(note) || process.state() == QProcess::NotRunning;
        },
        WaitMs));
    QVERIFY2(err.contains(note), err.constData());
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(WaitMs);
}

void TestProgram::answersWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine"); // of what is printed

    const QString version = u"Corvexa "_s + QStringLiteral(CORVEXA_VERSION);
    const QString usage = u"Usage: corvexa [options]"_s;
    for (const QString& platform : {u"xcb"_s, u"offscreen"_s}) {
        const QByteArray p = platform.toLatin1();
        QTest::addRow("%s --version", p.constData())
            << QStringList{u"--version"_s} << platform << 0 << version;
        QTest::addRow("%s -v", p.constData()) << QStringList{u"-v"_s} << platform << 0 << version;
        QTest::addRow("%s --help", p.constData())
            << QStringList{u"--help"_s} << platform << 0 << usage;
        QTest::addRow("%s unknown option", p.constData())
            << QStringList{u"--bogus"_s} << platform << 2 << u"corvexa: Unknown option 'bogus'."_s;
        QTest::addRow("%s bad port", p.constData())
            << QStringList{u"--listen"_s, u"65536"_s} << platform << 2
            << u"corvexa: Invalid value '65536' for --listen: the port is a number from 1 to "
               "65535 of at most 5 digits."_s;
        QTest::addRow("%s argument", p.constData())
            << QStringList{u"127.0.0.1:5000"_s} << platform << 2
            << u"corvexa: Unexpected argument '127.0.0.1:5000'."_s;
        QTest::addRow("%s --connect without a port", p.constData())
            << QStringList{u"--connect"_s, u"localhost"_s} << platform << 2
            << u"corvexa: Invalid value 'localhost' for --connect: expected HOST:PORT."_s;
        QTest::addRow("%s --connect, IPv6 without brackets", p.constData())
            << QStringList{u"--connect"_s, u"::1:5000"_s} << platform << 2
            << u"corvexa: Invalid value '::1:5000' for --connect: an IPv6 address goes in "
               "brackets, as in [::1]:5000."_s;
        QTest::addRow("%s --line-end unknown", p.constData())
            << QStringList{u"--line-end"_s, u"cr"_s} << platform << 2
            << u"corvexa: Invalid value 'cr' for --line-end: expected none, lf or crlf."_s;
    }
    // A leading byte order mark is kept and shown; a long value is cut.
    QTest::newRow("--connect, byte order mark")
        << QStringList{u"--connect"_s, u"\ufefflocalhost"_s} << u"xcb"_s << 2
        << u"corvexa: Invalid value '\\ufefflocalhost' for --connect: expected HOST:PORT."_s;
    QTest::newRow("--listen, 100,000 digits")
        << QStringList{u"--listen"_s, QString(100000, u'9')} << u"xcb"_s << 2
        << u"corvexa: Invalid value '"_s + QString(79, u'9') +
               u"\u2026' for --listen: the port is a number from 1 to 65535 of at most 5 digits."_s;
    // A Qt option is passed on; --version still answers first.
    QTest::newRow("xcb -platform, --version")
        << QStringList{u"-platform"_s, u"xcb"_s, u"--version"_s} << u"xcb"_s << 0 << version;
}

void TestProgram::answersWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);

    const Run run = runProgram(arguments, platform);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // Help and version on standard output, mistakes on standard error, and
    // each exactly what the parser makes of the arguments: nothing from Qt.
    const CommandLineResult parsed = expected(arguments);
    QCOMPARE(run.out, parsed.standardOutput);
    QCOMPARE(run.err, parsed.standardError);
    const QString printed = exitCode == 0 ? run.out : run.err;
    QCOMPARE(printed.section(u'\n', 0, 0), firstLine);
}

void TestProgram::connectsOnceShown_data() {
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QString>("given"); // HOST for --connect HOST:PORT
    QTest::newRow("IPv4") << u"127.0.0.1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6 in brackets") << u"::1"_s << u"[::1]"_s;
    QTest::newRow("a name, with a line end") << u"127.0.0.1"_s << u"localhost"_s;
}

// --connect: the client dials the peer without anyone touching the window.
void TestProgram::connectsOnceShown() {
    QFETCH(QString, listener);
    QFETCH(QString, given);
    QTcpServer server;
    if (!server.listen(QHostAddress(listener), 0))
        QSKIP("no such loopback address here");
    QStringList arguments{u"--connect"_s, given + u':' + QString::number(server.serverPort())};
    if (given == u"localhost")
        arguments << u"--line-end"_s << u"crlf"_s;
    Running program(arguments);
    QVERIFY(program.started());
    QVERIFY(server.waitForNewConnection(WaitMs));
    QTcpSocket* peer = server.nextPendingConnection();
    QCOMPARE(peer->peerAddress(), QHostAddress(listener));
    QVERIFY(program.running());
}

// --listen: the server opens the port; the first peer gets the welcome as it
// stands, with no line end whatever --line-end says.
void TestProgram::listensOnceShown() {
    const quint16 port = testsupport::freePort();
    QVERIFY(port != 0);
    Running program({u"--line-end"_s, u"crlf"_s, u"--listen"_s, QString::number(port)});
    QVERIFY(program.started());
    QTcpSocket peer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (peer.state() == QAbstractSocket::UnconnectedState)
                peer.connectToHost(QHostAddress::LocalHost, port);
            return peer.waitForConnected(100);
        },
        WaitMs));
    QByteArray welcome;
    QVERIFY(QTest::qWaitFor(
        [&] {
            peer.waitForReadyRead(50);
            welcome += peer.readAll();
            return welcome.size() >= 23;
        },
        WaitMs));
    QCOMPARE(welcome, "Enter Welcoming message"_ba);
    QVERIFY(program.running());
}

void TestProgram::manualPageDocumentsEveryOption() {
    QFile file(QStringLiteral(CORVEXA_MANUAL_PAGE));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString page = QString::fromUtf8(file.readAll());

    // The version the program reports heads the page.
    const QRegularExpression title(u"^\\.TH CORVEXA 1 \"[0-9-]+\" \"Corvexa ([^\"]+)\""_s,
                                   QRegularExpression::MultilineOption);
    const QRegularExpressionMatch heading = title.match(page);
    QVERIFY2(heading.hasMatch(), "no .TH line with the version");
    QCOMPARE(u"Corvexa "_s + heading.captured(1) + u'\n',
             runProgram({u"--version"_s}, u"offscreen"_s).out);

    // Each option --help lists has a paragraph of its own (.TP, then the
    // option in bold), short names included.
    const QString help = runProgram({u"--help"_s}, u"offscreen"_s).out;
    QSet<QString> listed;
    const QRegularExpression helpOption(u"(?:^|[ ,])(--?[a-z][a-z-]*)"_s);
    for (const QString& line : help.split(u'\n')) {
        if (!line.startsWith(u"  -"_s))
            continue;
        const QString names = line.trimmed().section(u"  "_s, 0, 0);
        for (const QRegularExpressionMatch& m : helpOption.globalMatch(names))
            listed.insert(m.captured(1));
    }
    QSet<QString> documented;
    const QRegularExpression pageOption(u"\\.TP\n\\.B[IR]? ([^\n]*)"_s);
    const QRegularExpression optionName(u"(?:^|[ \"])((?:\\\\-)+[a-z](?:[a-z]|\\\\-)*)"_s);
    for (const QRegularExpressionMatch& m : pageOption.globalMatch(page)) {
        for (const QRegularExpressionMatch& name : optionName.globalMatch(m.captured(1)))
            documented.insert(name.captured(1).replace(u"\\-"_s, u"-"_s));
    }
    const QSet<QString> wanted{u"-h"_s,        u"--help"_s,   u"-v"_s,          u"--version"_s,
                               u"--connect"_s, u"--listen"_s, u"--line-end"_s,  u"--details"_s,
                               u"--escapes"_s, u"--tls"_s,    u"--tls-trust"_s, u"--tls-cert"_s,
                               u"--tls-key"_s};
    QCOMPARE(listed, wanted);
    QCOMPARE(documented, listed);
}

void TestProgram::badTlsFileEndsTheStart_data() {
    QVERIFY(m_tls);
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    const QString missing = u"/nonexistent/corvexa.pem"_s;
    QTest::newRow("missing certificate")
        << missing << m_tls->good.key << missing + u": No such file or directory"_s;
    QTest::newRow("certificate not PEM")
        << m_tls->notPem << m_tls->good.key << m_tls->notPem + u": no PEM certificate in it"_s;
    QTest::newRow("key is a certificate")
        << m_tls->good.cert << m_tls->good.cert
        << m_tls->good.cert + u": no unencrypted PEM private key (RSA, EC or DSA) in it"_s;
}

// A file the server cannot use ends the start with its name and the reason,
// before any window.
void TestProgram::badTlsFileEndsTheStart() {
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, message);
    const Run run = runProgram({u"--tls-cert"_s, cert, u"--tls-key"_s, key, u"--listen"_s,
                                QString::number(testsupport::freePort())},
                               u"offscreen"_s);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.split(u'\n').contains(u"corvexa: "_s + message), qPrintable(run.err));
}

// --tls-cert and --listen: openssl s_client gets the welcome over TLS.
void TestProgram::servesTlsOnceShown() {
    QVERIFY(m_tls);
    const quint16 port = testsupport::freePort();
    Running program({u"--tls-cert"_s, m_tls->good.cert, u"--tls-key"_s, m_tls->good.key,
                     u"--listen"_s, QString::number(port)});
    QVERIFY(program.started());
    std::unique_ptr<testsupport::OpensslClient> client;
    QVERIFY(QTest::qWaitFor(
        [&] {
            client = testsupport::OpensslClient::start(port);
            return client && client->waitForOutput("Enter Welcoming message");
        },
        WaitMs));
    QVERIFY(program.running());
}

// --tls with --tls-trust: a self-signed server is taken without a question.
void TestProgram::connectsWithTlsTrustedUpFront() {
    QVERIFY(m_tls);
    auto server = testsupport::OpensslServer::start(m_tls->selfSigned);
    QVERIFY(server);
    Running program({u"--tls"_s, u"--tls-trust"_s,
                     testsupport::TlsFiles::fingerprint(m_tls->selfSigned.cert).toLower(),
                     u"--connect"_s, u"localhost:"_s + QString::number(server->port())});
    QVERIFY(program.started());
    // s_server reports the session once the handshake is done.
    QVERIFY2(server->waitForOutput("CIPHER is"), server->output().constData());
    QVERIFY(program.running());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
