// Reads the command line with QCommandLineParser before any application object
// exists, so that --help, --version and every mistake need no display.

#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringView>

using namespace Qt::StringLiterals;

namespace {

// Qt's own options (see the QGuiApplication and QApplication documentation).
// QApplication takes them out of the arguments later, so they are accepted
// here unchecked and hidden from the help: -platform, -style or the -session
// of a session manager's restart keep working as in any Qt program.
struct QtOption {
    QStringView name;
    bool takesValue;
};
constexpr QtOption QtOptions[] = {
    {u"platform", true},        {u"platformpluginpath", true},
    {u"platformtheme", true},   {u"plugin", true},
    {u"qwindowgeometry", true}, {u"qwindowicon", true},
    {u"qwindowtitle", true},    {u"session", true},
    {u"display", true},         {u"geometry", true},
    {u"style", true},           {u"stylesheet", true},
    {u"qmljsdebugger", true},   {u"reverse", false},
    {u"widgetcount", false},
};

// What the port fields admit that is also a port: 1 to 65535 in at most five
// ASCII digits, leading zeros allowed.
bool isPort(const QString& text) {
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value >= 1 && value <= 65535;
}

// How much of a value a message quotes: enough to recognise it, little
// enough that the message stays one readable line.
constexpr qsizetype LongestShownValue = 80;

// A message stays on one line whatever the arguments hold, and shows what
// the terminal would not: controls, line and paragraph separators, and
// format characters (zero-width, byte order mark, bidi controls).
QString oneLine(QStringView text) {
    QString line;
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            line += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
            break;
        default:
            line += c;
        }
    }
    return line;
}

QString invalidValue(const QString& option, const QString& value, const QString& why) {
    return u"Invalid value '"_s + shownValue(value) + u"' for --"_s + option + u": "_s + why + u'.';
}

// QCommandLineParser's own wording for unknown options, with the names shown
// as values are.
QString unknownOptions(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names)
        shown.append(shownValue(name));
    if (shown.size() == 1)
        return u"Unknown option '"_s + shown.first() + u"'."_s;
    return u"Unknown options: "_s + shown.join(u", "_s) + u'.';
}

constexpr QStringView PortRule = u"the port is a number from 1 to 65535 of at most 5 digits";

// Splits HOST:PORT, or [IPV6]:PORT; returns the reason when it does not split.
QString splitHostPort(const QString& value, QString& host, QString& port) {
    const QString ipv6Example = u"as in [::1]:5000"_s;
    qsizetype colon = -1;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0 || value.mid(close + 1, 1) != u":"_s)
            return u"expected [IPV6]:PORT, "_s + ipv6Example;
        host = value.mid(1, close - 1);
        if (!host.contains(u':'))
            return u"the brackets hold an IPv6 address, "_s + ipv6Example;
        colon = close + 1;
    } else {
        colon = value.lastIndexOf(u':');
        if (colon < 0)
            return u"expected HOST:PORT"_s;
        host = value.left(colon);
        if (host.isEmpty())
            return u"the host is missing"_s;
        if (host.contains(u':'))
            return u"an IPv6 address goes in brackets, "_s + ipv6Example;
    }
    port = value.mid(colon + 1);
    if (!isPort(port))
        return PortRule.toString();
    return {};
}

} // namespace

CommandLineResult parseCommandLine(const QStringList& arguments) {
    const QString program =
        arguments.isEmpty() ? u"corvexa"_s : QFileInfo(arguments.first()).fileName();

    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Desktop chat over raw TCP. The client connects to a host and port, the server\n"
        "listens on a port; text goes on the wire as typed, as UTF-8."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Show the version and exit."_s);
    const QCommandLineOption connect(
        u"connect"_s,
        u"Once the window shows, connect the client to HOST port PORT. An IPv6 address goes "
        "in brackets: [::1]:5000."_s,
        u"HOST:PORT"_s);
    const QCommandLineOption listen(
        u"listen"_s, u"Once the window shows, open PORT (1-65535) for the server."_s, u"PORT"_s);
    const QCommandLineOption lineEnd(
        u"line-end"_s,
        u"What both roles add to each line they send: none (the default), lf or crlf."_s,
        u"none|lf|crlf"_s);
    const QCommandLineOption details(
        u"details"_s,
        u"Start both roles with the details shown: every chunk sent and received, with its "
        "time and its bytes escaped, and every connection event."_s);
    const QCommandLineOption escapes(
        u"escapes"_s,
        u"Start both roles sending \\r \\n \\t \\0 \\e \\\\ and \\xNN in a line as the bytes "
        "they stand for."_s);
    const QCommandLineOption tls(
        u"tls"_s, u"The client connects with TLS (Use TLS in the host field's menu)."_s);
    const QCommandLineOption tlsTrust(
        u"tls-trust"_s,
        u"Trust the certificate with this SHA-256 fingerprint for the run, as\n"
        "'openssl x509 -noout -fingerprint -sha256' prints it (colons optional)."_s,
        u"SHA256"_s);
    const QCommandLineOption tlsCert(
        u"tls-cert"_s, u"The server accepts TLS with this PEM certificate (and chain)."_s,
        u"FILE"_s);
    const QCommandLineOption tlsKey(
        u"tls-key"_s, u"The PEM private key of --tls-cert, unencrypted."_s, u"FILE"_s);
    for (const QCommandLineOption& option : {help, version, connect, listen, lineEnd, details,
                                             escapes, tls, tlsTrust, tlsCert, tlsKey})
        parser.addOption(option);
    for (const QtOption& qt : QtOptions) {
        QCommandLineOption option(qt.name.toString(), QString(),
                                  qt.takesValue ? u"value"_s : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Qt names the executable in the usage line only when an application
    // object exists; name the program the same way in either case.
    QString usage = parser.helpText();
    usage = u"Usage: "_s + program + u" [options]"_s + usage.mid(usage.indexOf(u'\n'));

    CommandLineResult result;
    result.program = program;
    const auto fail = [&](const QString& message) {
        result.exitCode = CommandLineResult::UsageError;
        result.standardError = program + u": "_s + oneLine(message) + u'\n' + usage;
        return result;
    };

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return fail(unknown.isEmpty() ? parser.errorText() : unknownOptions(unknown));
    }
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.standardOutput = usage;
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.standardOutput = u"Corvexa "_s + QStringLiteral(CORVEXA_VERSION) + u'\n';
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(u"Unexpected argument '"_s + shownValue(parser.positionalArguments().first()) +
                    u"'."_s);
    result.options.details = parser.isSet(details);
    result.options.escapes = parser.isSet(escapes);
    for (const QCommandLineOption& option : {connect, listen, lineEnd, tlsTrust, tlsCert, tlsKey}) {
        if (parser.values(option).size() > 1)
            return fail(u"Option '--"_s + option.names().first() + u"' is given more than once."_s);
    }

    if (parser.isSet(connect)) {
        const QString value = parser.value(connect);
        QString host;
        QString port;
        const QString why = splitHostPort(value, host, port);
        if (!why.isEmpty())
            return fail(invalidValue(u"connect"_s, value, why));
        result.options.connectHost = host;
        result.options.connectPort = port;
    }
    if (parser.isSet(listen)) {
        const QString value = parser.value(listen);
        if (!isPort(value))
            return fail(invalidValue(u"listen"_s, value, PortRule.toString()));
        result.options.listenPort = value;
    }
    if (parser.isSet(lineEnd)) {
        const QString value = parser.value(lineEnd);
        if (value == u"none"_s)
            result.options.lineEnd = CommandLineOptions::LineEnd::None;
        else if (value == u"lf"_s)
            result.options.lineEnd = CommandLineOptions::LineEnd::Lf;
        else if (value == u"crlf"_s)
            result.options.lineEnd = CommandLineOptions::LineEnd::CrLf;
        else
            return fail(invalidValue(u"line-end"_s, value, u"expected none, lf or crlf"_s));
    }
    result.options.tls = parser.isSet(tls);
    if (parser.isSet(tlsTrust)) {
        const QString value = parser.value(tlsTrust);
        const QByteArray digest = tlswords::parseFingerprint(value);
        if (digest.isEmpty())
            return fail(invalidValue(u"tls-trust"_s, value,
                                     u"expected a SHA-256 fingerprint: 64 hex digits, colons "
                                     "between pairs optional"_s));
        result.options.trustedCertificate = digest;
    }
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        return fail(parser.isSet(tlsCert) ? u"--tls-cert needs --tls-key FILE as well."_s
                                          : u"--tls-key needs --tls-cert FILE as well."_s);
    if (parser.isSet(tlsCert)) {
        result.options.tlsCertFile = parser.value(tlsCert);
        result.options.tlsKeyFile = parser.value(tlsKey);
    }
    if (parser.isSet(u"platform"_s))
        result.options.qtPlatform = parser.value(u"platform"_s);
    if (parser.isSet(u"display"_s))
        result.options.qtDisplay = parser.value(u"display"_s);
    return result;
}

QStringList argumentsFrom(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom);
        arguments.append(decoder(QByteArrayView(argv[i])));
    }
    return arguments;
}

QString shownValue(const QString& value) {
    if (value.size() <= LongestShownValue)
        return oneLine(value);
    qsizetype cut = LongestShownValue - 1;
    if (value.at(cut - 1).isHighSurrogate())
        --cut; // a character is kept whole or left out
    return oneLine(QStringView(value).left(cut)) + QChar(0x2026);
}

DisplayEnvironment displayEnvironment() {
    return {qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("QT_QPA_PLATFORM")};
}

QString noDisplayMessage(const QString& program, const CommandLineOptions& options,
                         const DisplayEnvironment& environment) {
    // Qt's -display names the X display in place of DISPLAY.
    const QString x = options.qtDisplay ? u"-display '"_s + shownValue(*options.qtDisplay) + u'\''
                      : environment.display.isEmpty()
                          ? QString()
                          : u"DISPLAY '"_s + shownValue(environment.display) + u'\'';
    const QString wayland =
        environment.waylandDisplay.isEmpty()
            ? QString()
            : u"WAYLAND_DISPLAY '"_s + shownValue(environment.waylandDisplay) + u'\'';
    QString tried;
    if (x.isEmpty() && wayland.isEmpty())
        tried = u"DISPLAY and WAYLAND_DISPLAY are not set"_s;
    else
        tried = (x.isEmpty() ? u"DISPLAY is not set"_s : x) + u", "_s +
                (wayland.isEmpty() ? u"WAYLAND_DISPLAY is not set"_s : wayland);
    const QString platform = options.qtPlatform.value_or(environment.platform);
    const QString with = platform.isEmpty()
                             ? QString()
                             : u" with the Qt platform '"_s + shownValue(platform) + u'\'';
    return program + u": no display could be opened"_s + with + u" ("_s + tried + u")."_s + u'\n';
}

QString readServerIdentity(const QString& program, CommandLineOptions& options) {
    if (!options.tlsCertFile || !options.tlsKeyFile)
        return {};
    QString error;
    options.serverIdentity =
        tlswords::loadServerIdentity(*options.tlsCertFile, *options.tlsKeyFile, error);
    if (!options.serverIdentity)
        return QFileInfo(program).fileName() + u": "_s + oneLine(error) + u'\n';
    return {};
}
