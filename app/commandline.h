#pragma once

#include "chat/lineend.h"

#include "chat/tlswords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of the window. Every field is optional; with no
// option given the window starts exactly as it does without a command line.
struct CommandLineOptions {
    using LineEnd = ::LineEnd;

    // --connect HOST:PORT: the host as it goes into the host field (an IPv6
    // address without its brackets) and the port as typed, leading zeros kept.
    // Both are set or neither.
    std::optional<QString> connectHost;
    std::optional<QString> connectPort;
    // --listen PORT, as typed.
    std::optional<QString> listenPort;
    // --line-end: both roles' starting choice.
    LineEnd lineEnd = LineEnd::None;
    // --details: both roles start with the details view shown.
    bool details = false;
    // --escapes: both roles start sending escapes as the bytes they stand for.
    bool escapes = false;
    // --tls: the client's "Use TLS" checked.
    bool tls = false;
    // --tls-trust SHA256: the certificate's SHA-256, trusted for the run.
    std::optional<QByteArray> trustedCertificate;
    // --tls-cert FILE --tls-key FILE: both or neither; readServerIdentity()
    // reads them into serverIdentity.
    std::optional<QString> tlsCertFile;
    std::optional<QString> tlsKeyFile;
    std::optional<tlswords::ServerIdentity> serverIdentity;
    // Qt's own -platform and -display, which are passed on to Qt; read here
    // only to say which display could not be opened.
    std::optional<QString> qtPlatform;
    std::optional<QString> qtDisplay;
};

// The outcome of reading the command line: either options to start the window
// with, or text to print and a status to exit with, before any window or
// platform plugin exists (--help, --version and every mistake).
struct CommandLineResult {
    static constexpr int UsageError = 2;
    // No display could be opened (see noDisplayMessage()).
    static constexpr int NoDisplay = 1;

    QString program; // as the messages name it

    CommandLineOptions options;
    std::optional<int> exitCode; // set: print the texts below and exit
    QString standardOutput;
    QString standardError;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
// Needs no application object.
CommandLineResult parseCommandLine(const QStringList& arguments);

// Reads the files of --tls-cert and --tls-key into options.serverIdentity.
// Qt's TLS needs the application object, so this runs once it exists.
// Empty on success, or the message to print before exiting with
// CommandLineResult::UsageError: the program, the file and the reason.
QString readServerIdentity(const QString& program, CommandLineOptions& options);
// The arguments as text, decoded as QCoreApplication::arguments() decodes
// them but keeping a leading U+FEFF, which would otherwise vanish unseen
// from a value such as --connect's host. Needs no application object.
QStringList argumentsFrom(int argc, char* argv[]);

// A value as a message quotes it: on one line, with every invisible or
// line-breaking character written as \uXXXX, and cut to a readable length
// with an ellipsis.
QString shownValue(const QString& value);

// Where Qt looks for a display: the environment's DISPLAY, WAYLAND_DISPLAY
// and QT_QPA_PLATFORM, empty where unset.
struct DisplayEnvironment {
    QString display;
    QString waylandDisplay;
    QString platform;
};
DisplayEnvironment displayEnvironment();

// The one line (ending in a line feed) that says no display could be opened,
// naming the displays tried and any Qt platform named.
QString noDisplayMessage(const QString& program, const CommandLineOptions& options,
                         const DisplayEnvironment& environment);
