// The command-line parser on its own: which argument lists start the window
// and with what, which print help or the version, and which are refused with
// a one-line message and exit status 2.

#include "app/commandline.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using LineEnd = CommandLineOptions::LineEnd;

// Puts a program name in front, as in a real argument list, so that each row lists only what
// follows it.
QStringList args(std::initializer_list<QString> list) {
    QStringList arguments{u"corvexa"_s};
    arguments.append(QStringList(list));
    return arguments;
}

// What --help prints; every refusal repeats it after its message.
QString helpText() {
    return parseCommandLine(args({u"--help"_s})).standardOutput;
}

// An absent option is a null QString in the tables.
void compareOptional(const std::optional<QString>& actual, const QString& expected,
                     const char* what) {
    // Null and empty differ here: a null `expected` demands an absent option, an empty one a
    // present option with an empty value. A failed check returns from this helper only, so
    // starts() goes on to its next comparison.
    QVERIFY2(actual.has_value() == !expected.isNull(), what);
    if (actual)
        QCOMPARE(*actual, expected);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void starts_data();
    void starts();
    void refused_data();
    void refused();
    void helpAndVersion_data();
    void helpAndVersion();
    void helpListsEveryOption();
    void switches_data();
    void switches();
    void tlsOptions_data();
    void tlsOptions();
    void argumentsKeepEveryCharacter_data();
    void argumentsKeepEveryCharacter();
};

void TestCommandLine::starts_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<LineEnd>("lineEnd");

    const QString none;
    QTest::newRow("nothing") << args({}) << none << none << none << LineEnd::None;
    QTest::newRow("connect name") << args({u"--connect"_s, u"localhost:5000"_s}) << u"localhost"_s
                                  << u"5000"_s << none << LineEnd::None;
    QTest::newRow("connect =") << args({u"--connect=127.0.0.1:1"_s}) << u"127.0.0.1"_s << u"1"_s
                               << none << LineEnd::None;
    QTest::newRow("connect, leading zeros kept")
        << args({u"--connect"_s, u"host.example:00080"_s}) << u"host.example"_s << u"00080"_s
        << none << LineEnd::None;
    QTest::newRow("connect highest port")
        << args({u"--connect"_s, u"h:65535"_s}) << u"h"_s << u"65535"_s << none << LineEnd::None;
    QTest::newRow("connect IPv6 in brackets") << args({u"--connect"_s, u"[::1]:5000"_s}) << u"::1"_s
                                              << u"5000"_s << none << LineEnd::None;
    QTest::newRow("connect IPv6 with scope")
        << args({u"--connect"_s, u"[fe80::1%eth0]:22"_s}) << u"fe80::1%eth0"_s << u"22"_s << none
        << LineEnd::None;
    // Invisible characters reach the host field, whose Connect refuses them.
    QTest::newRow("connect, byte order mark kept")
        << args({u"--connect"_s, u"\ufefflocalhost:5000"_s}) << u"\ufefflocalhost"_s << u"5000"_s
        << none << LineEnd::None;
    QTest::newRow("connect, host as typed")
        << args({u"--connect"_s, u"Bücher.example:7"_s}) << u"Bücher.example"_s << u"7"_s << none
        << LineEnd::None;
    QTest::newRow("listen") << args({u"--listen"_s, u"5001"_s}) << none << none << u"5001"_s
                            << LineEnd::None;
    QTest::newRow("listen highest port")
        << args({u"--listen"_s, u"65535"_s}) << none << none << u"65535"_s << LineEnd::None;
    QTest::newRow("listen single dash")
        << args({u"-listen"_s, u"00001"_s}) << none << none << u"00001"_s << LineEnd::None;
    QTest::newRow("line end none")
        << args({u"--line-end"_s, u"none"_s}) << none << none << none << LineEnd::None;
    QTest::newRow("line end lf") << args({u"--line-end"_s, u"lf"_s}) << none << none << none
                                 << LineEnd::Lf;
    QTest::newRow("line end crlf")
        << args({u"--line-end=crlf"_s}) << none << none << none << LineEnd::CrLf;
    QTest::newRow("all three") << args({u"--listen"_s, u"6000"_s, u"--line-end"_s, u"lf"_s,
                                        u"--connect"_s, u"127.0.0.1:6000"_s})
                               << u"127.0.0.1"_s << u"6000"_s << u"6000"_s << LineEnd::Lf;
    // Qt's own options are left for QApplication.
    QTest::newRow("Qt -platform") << args({u"-platform"_s, u"offscreen"_s}) << none << none << none
                                  << LineEnd::None;
    QTest::newRow("Qt --style=") << args({u"--style=fusion"_s, u"-reverse"_s}) << none << none
                                 << none << LineEnd::None;
    QTest::newRow("Qt -session and an option")
        << args({u"-session"_s, u"1234abc"_s, u"--listen"_s, u"80"_s}) << none << none << u"80"_s
        << LineEnd::None;
}

void TestCommandLine::starts() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, listen);
    QFETCH(LineEnd, lineEnd);

    const CommandLineResult result = parseCommandLine(arguments);
    // An absent exit code is what tells the caller to open the window; on failure the parser's own
    // message is printed.
    QVERIFY2(!result.exitCode, qPrintable(result.standardError));
    QVERIFY(result.standardOutput.isEmpty());
    QVERIFY(result.standardError.isEmpty());
    compareOptional(result.options.connectHost, host, "connect host");
    compareOptional(result.options.connectPort, port, "connect port");
    compareOptional(result.options.listenPort, listen, "listen port");
    QCOMPARE(result.options.lineEnd, lineEnd);
}

void TestCommandLine::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString portRule = u"the port is a number from 1 to 65535 of at most 5 digits."_s;
    const auto badListen = [&](const QString& value) -> QString {
        return u"Invalid value '"_s + value + u"' for --listen: "_s + portRule;
    };
    const auto badConnect = [](const QString& value, const QString& why) -> QString {
        return u"Invalid value '"_s + value + u"' for --connect: "_s + why + u'.';
    };

    QTest::newRow("unknown option") << args({u"--bogus"_s}) << u"Unknown option 'bogus'."_s;
    QTest::newRow("unknown short option") << args({u"-x"_s}) << u"Unknown option 'x'."_s;
    QTest::newRow("unknown beside help")
        << args({u"--help"_s, u"--bogus"_s}) << u"Unknown option 'bogus'."_s;
    QTest::newRow("option value to a flag")
        << args({u"--version=2"_s}) << u"Unexpected value after '--version'."_s;
    QTest::newRow("missing value") << args({u"--listen"_s}) << u"Missing value after '--listen'."_s;
    QTest::newRow("argument") << args({u"5000"_s}) << u"Unexpected argument '5000'."_s;
    QTest::newRow("empty argument") << args({u""_s}) << u"Unexpected argument ''."_s;
    QTest::newRow("after --") << args({u"--"_s, u"--listen"_s})
                              << u"Unexpected argument '--listen'."_s;
    QTest::newRow("listen twice") << args({u"--listen"_s, u"1"_s, u"--listen=2"_s})
                                  << u"Option '--listen' is given more than once."_s;
    QTest::newRow("connect twice") << args({u"--connect=a:1"_s, u"--connect=a:1"_s})
                                   << u"Option '--connect' is given more than once."_s;

    for (const QString& port :
         {u"0"_s, u"00000"_s, u"65536"_s, u"99999"_s, u"000080"_s, u""_s, u"-1"_s, u"+80"_s,
          u" 80"_s, u"80 "_s, u"8.0"_s, u"0x50"_s, u"\u0668\u0660"_s, u"\uff18\uff10"_s})
        QTest::addRow("listen '%s'", qPrintable(port))
            << args({u"--listen"_s, port}) << badListen(port);

    QTest::newRow("connect no port")
        << args({u"--connect"_s, u"host"_s}) << badConnect(u"host"_s, u"expected HOST:PORT"_s);
    QTest::newRow("connect empty")
        << args({u"--connect="_s}) << badConnect(u""_s, u"expected HOST:PORT"_s);
    QTest::newRow("connect no host")
        << args({u"--connect"_s, u":80"_s}) << badConnect(u":80"_s, u"the host is missing"_s);
    QTest::newRow("connect empty port")
        << args({u"--connect"_s, u"host:"_s}) << badConnect(u"host:"_s, portRule.chopped(1));
    QTest::newRow("connect port 0")
        << args({u"--connect"_s, u"host:0"_s}) << badConnect(u"host:0"_s, portRule.chopped(1));
    QTest::newRow("connect port 70000") << args({u"--connect"_s, u"host:70000"_s})
                                        << badConnect(u"host:70000"_s, portRule.chopped(1));
    QTest::newRow("connect port with a name") << args({u"--connect"_s, u"host:http"_s})
                                              << badConnect(u"host:http"_s, portRule.chopped(1));
    const QString brackets = u"an IPv6 address goes in brackets, as in [::1]:5000"_s;
    QTest::newRow("connect IPv6 bare")
        << args({u"--connect"_s, u"::1:5000"_s}) << badConnect(u"::1:5000"_s, brackets);
    QTest::newRow("connect two colons")
        << args({u"--connect"_s, u"host:1:2"_s}) << badConnect(u"host:1:2"_s, brackets);
    const QString bracketForm = u"expected [IPV6]:PORT, as in [::1]:5000"_s;
    QTest::newRow("connect IPv6 no port")
        << args({u"--connect"_s, u"[::1]"_s}) << badConnect(u"[::1]"_s, bracketForm);
    QTest::newRow("connect IPv6 no colon")
        << args({u"--connect"_s, u"[::1]5000"_s}) << badConnect(u"[::1]5000"_s, bracketForm);
    QTest::newRow("connect IPv6 unclosed")
        << args({u"--connect"_s, u"[::1:5000"_s}) << badConnect(u"[::1:5000"_s, bracketForm);
    QTest::newRow("connect IPv6 bad port") << args({u"--connect"_s, u"[::1]:65536"_s})
                                           << badConnect(u"[::1]:65536"_s, portRule.chopped(1));
    const QString ipv6Only = u"the brackets hold an IPv6 address, as in [::1]:5000"_s;
    QTest::newRow("connect name in brackets")
        << args({u"--connect"_s, u"[localhost]:80"_s}) << badConnect(u"[localhost]:80"_s, ipv6Only);
    QTest::newRow("connect empty brackets")
        << args({u"--connect"_s, u"[]:80"_s}) << badConnect(u"[]:80"_s, ipv6Only);
    // A value that would break the message's line is shown escaped.
    QTest::newRow("connect with a line break")
        << args({u"--connect"_s, u"a\nb"_s}) << badConnect(u"a\\u000ab"_s, u"expected HOST:PORT"_s);
    QTest::newRow("connect with a byte order mark")
        << args({u"--connect"_s, u"\ufeffa"_s})
        << badConnect(u"\\ufeffa"_s, u"expected HOST:PORT"_s);
    QTest::newRow("connect with a right-to-left override")
        << args({u"--connect"_s, u"a\u202eb"_s})
        << badConnect(u"a\\u202eb"_s, u"expected HOST:PORT"_s);
    // A long value is quoted by its first 79 characters and an ellipsis.
    const QString digits = QString(131072, u'7');
    QTest::newRow("listen, 80 characters whole")
        << args({u"--listen"_s, digits.left(80)}) << badListen(digits.left(80));
    QTest::newRow("listen, 131,072 characters cut")
        << args({u"--listen"_s, digits}) << badListen(digits.left(79) + u'\u2026');
    QTest::newRow("connect, long value cut")
        << args({u"--connect"_s, u"h"_s + digits})
        << badConnect(u"h"_s + digits.left(78) + u'\u2026', u"expected HOST:PORT"_s);
    QTest::newRow("argument, long, cut")
        << args({digits}) << u"Unexpected argument '"_s + digits.left(79) + u"\u2026'."_s;
    QTest::newRow("unknown option, long, cut")
        << args({u"--"_s + digits}) << u"Unknown option '"_s + digits.left(79) + u"\u2026'."_s;
    QTest::newRow("unknown options, long, cut")
        << args({u"--"_s + digits, u"-y"_s})
        << u"Unknown options: "_s + digits.left(79) + u"\u2026, y."_s;
    // A character is never cut in half, and escapes count as one character.
    const QString emoji = u"\U0001F600"_s;
    QTest::newRow("listen, cut before a whole character")
        << args({u"--listen"_s, QString(78, u'7') + emoji + digits})
        << badListen(QString(78, u'7') + u'\u2026');
    QTest::newRow("listen, escapes cut as characters")
        << args({u"--listen"_s, QString(200, u'\n')})
        << badListen(u"\\u000a"_s.repeated(79) + u'\u2026');

    const auto badLineEnd = [](const QString& value) -> QString {
        return u"Invalid value '"_s + value + u"' for --line-end: expected none, lf or crlf."_s;
    };
    for (const QString& value : {u"LF"_s, u"cr"_s, u"crlf "_s, u""_s, u"\\n"_s})
        QTest::addRow("line end '%s'", qPrintable(value))
            << args({u"--line-end"_s, value}) << badLineEnd(value);
    const QString fingerprintRule =
        u"expected a SHA-256 fingerprint: 64 hex digits, colons between pairs optional."_s;
    for (const QString& value : {u"abc"_s, QString(63, u'a'), QString(65, u'a'),
                                 QString(QString(63, u'a') + u'g'), u"SHA1 Fingerprint=AB:CD"_s})
        QTest::addRow("tls-trust '%s'", qPrintable(value))
            << args({u"--tls-trust"_s, value})
            << u"Invalid value '"_s + value + u"' for --tls-trust: "_s + fingerprintRule;
    QTest::newRow("tls-cert alone")
        << args({u"--tls-cert"_s, u"c.pem"_s}) << u"--tls-cert needs --tls-key FILE as well."_s;
    QTest::newRow("tls-key alone")
        << args({u"--tls-key"_s, u"k.pem"_s}) << u"--tls-key needs --tls-cert FILE as well."_s;
    QTest::newRow("tls-cert twice")
        << args({u"--tls-cert=a"_s, u"--tls-cert=b"_s, u"--tls-key=k"_s})
        << u"Option '--tls-cert' is given more than once."_s;
    QTest::newRow("good options, one bad")
        << args({u"--connect"_s, u"h:1"_s, u"--line-end"_s, u"lf"_s, u"--listen"_s, u"0"_s})
        << badListen(u"0"_s);
}

void TestCommandLine::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const CommandLineResult result = parseCommandLine(arguments);
    // value_or(-1) lets an absent exit code fail the comparison with a readable value, as -1 is
    // neither 0 nor 2.
    QCOMPARE(result.exitCode.value_or(-1), 2);
    QCOMPARE(result.standardOutput, QString());
    // One line naming the mistake, then the usage.
    QCOMPARE(result.standardError, u"corvexa: "_s + message + u'\n' + helpText());
}

void TestCommandLine::helpAndVersion_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    // The version line ends with a line break, which is part of the exact comparison.
    const QString version = u"Corvexa "_s + QStringLiteral(CORVEXA_VERSION) + u'\n';
    QTest::newRow("--version") << args({u"--version"_s}) << version;
    QTest::newRow("-v") << args({u"-v"_s}) << version;
    // Answered before any value is checked.
    QTest::newRow("--version, bad value")
        << args({u"--listen"_s, u"0"_s, u"--version"_s}) << version;
    // The expected text comes from the parser itself, so these rows prove that the spellings
    // agree; what the text says is checked in helpListsEveryOption().
    QTest::newRow("--help") << args({u"--help"_s}) << helpText();
    QTest::newRow("-h") << args({u"-h"_s}) << helpText();
    // Help wins even when --version comes first.
    QTest::newRow("help before version") << args({u"--version"_s, u"--help"_s}) << helpText();
    QTest::newRow("--help, argument") << args({u"--help"_s, u"extra"_s}) << helpText();
    // Built without args(), to show that the usage line keeps the name corvexa when the program is
    // started by a full path.
    QTest::newRow("program named by its path")
        << QStringList{u"/usr/bin/corvexa"_s, u"--help"_s} << helpText();
}

// Unlike a refusal, the answer goes to standard output with status 0, and standard error stays
// empty.
void TestCommandLine::helpAndVersion() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    const CommandLineResult result = parseCommandLine(arguments);
    QCOMPARE(result.exitCode.value_or(-1), 0);
    QCOMPARE(result.standardOutput, output);
    QCOMPARE(result.standardError, QString());
}

void TestCommandLine::helpListsEveryOption() {
    const QString help = helpText();
    QVERIFY2(help.startsWith(u"Usage: corvexa [options]\n"_s), qPrintable(help));
    for (const QString& option :
         {u"-h, --help"_s, u"-v, --version"_s, u"--connect <HOST:PORT>"_s, u"--listen <PORT>"_s,
          u"--line-end <none|lf|crlf>"_s, u"--details"_s, u"--escapes"_s})
        QVERIFY2(help.contains(u"\n  "_s + option + u' '), qPrintable(option));
    // Qt's own options are accepted, not advertised.
    QVERIFY2(!help.contains(u"platform"_s), qPrintable(help));
}

void TestCommandLine::switches_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("details");
    QTest::addColumn<bool>("escapes");
    QTest::newRow("neither") << args({u"--listen"_s, u"5000"_s}) << false << false;
    QTest::newRow("details") << args({u"--details"_s}) << true << false;
    QTest::newRow("escapes") << args({u"--escapes"_s}) << false << true;
    QTest::newRow("both, with others")
        << args({u"--escapes"_s, u"--line-end"_s, u"crlf"_s, u"-details"_s}) << true << true;
}

// --details and --escapes are switches: set or not, nothing else changed.
void TestCommandLine::switches() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, details);
    QFETCH(bool, escapes);
    const CommandLineResult result = parseCommandLine(arguments);
    QVERIFY2(!result.exitCode, qPrintable(result.standardError));
    QCOMPARE(result.options.details, details);
    QCOMPARE(result.options.escapes, escapes);
    QCOMPARE(parseCommandLine(args({u"--details=yes"_s})).exitCode.value_or(0),
             CommandLineResult::UsageError);
}

void TestCommandLine::tlsOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("trusted"); // hex; empty: none
    QTest::addColumn<QString>("certFile");   // null: none

    const QByteArray hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    QString colons;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        colons += (i ? u":"_s : QString()) + QString::fromLatin1(hex.mid(i, 2)).toUpper();
    QTest::newRow("none") << args({}) << false << QByteArray() << QString();
    QTest::newRow("tls") << args({u"--tls"_s}) << true << QByteArray() << QString();
    QTest::newRow("trust, bare") << args({u"--tls-trust"_s, QString::fromLatin1(hex)}) << false
                                 << hex << QString();
    QTest::newRow("trust, as openssl prints")
        << args({u"--tls"_s, u"--tls-trust=sha256 Fingerprint="_s + colons}) << true << hex
        << QString();
    QTest::newRow("cert and key") << args({u"--tls-cert"_s, u"c.pem"_s, u"--tls-key"_s, u"k.pem"_s})
                                  << false << QByteArray() << u"c.pem"_s;
}

// TLS options are read, never the files: those wait for the application.
void TestCommandLine::tlsOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, tls);
    QFETCH(QByteArray, trusted);
    QFETCH(QString, certFile);
    const CommandLineResult result = parseCommandLine(arguments);
    QVERIFY2(!result.exitCode, qPrintable(result.standardError));
    QCOMPARE(result.options.tls, tls);
    QCOMPARE(result.options.trustedCertificate.value_or(QByteArray()).toHex(), trusted);
    compareOptional(result.options.tlsCertFile, certFile, "--tls-cert");
    QVERIFY(!result.options.serverIdentity);
}

void TestCommandLine::argumentsKeepEveryCharacter_data() {
    QTest::addColumn<QByteArray>("bytes"); // one argument as the program gets it
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << "localhost:5000"_ba << u"localhost:5000"_s;
    QTest::newRow("UTF-8") << "B\xc3\xbc"
                              "cher:7"_ba
                           << u"B\u00fccher:7"_s;
    QTest::newRow("leading byte order mark")
        << "\xef\xbb\xbflocalhost:5000"_ba << u"\ufefflocalhost:5000"_s;
    QTest::newRow("byte order mark alone") << "\xef\xbb\xbf"_ba << u"\ufeff"_s;
    QTest::newRow("leading zero-width space")
        << "\xe2\x80\x8blocalhost:5000"_ba << u"\u200blocalhost:5000"_s;
    QTest::newRow("empty") << QByteArray() << QString();
}

// A leading U+FEFF is a character of the argument like any other, so that it
// reaches the host field and is refused there rather than vanishing unseen.
void TestCommandLine::argumentsKeepEveryCharacter() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QByteArray program("corvexa");
    QByteArray argument = bytes; // NUL-terminated, as in main()'s argv
    char* argv[] = {program.data(), argument.data(), nullptr};
    const QStringList arguments = argumentsFrom(2, argv);
    QCOMPARE(arguments, (QStringList{u"corvexa"_s, text}));
}

// Runs on a QCoreApplication, so the parser is tested without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
