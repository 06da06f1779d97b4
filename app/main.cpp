#include "app/commandline.h"
#include "app/deferredicons.h"
#include "app/fontconfigwarmup.h"
#include "app/platformguard.h"
#include "app/signals.h"
#include "mainwindow/form1.h"
#include "mainwindow/form1layout.h"

#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[]) {
    // --help, --version and mistakes end here, before a platform plugin is
    // loaded, so they work without a display.
    CommandLineResult commandLine = parseCommandLine(argumentsFrom(argc, argv));
    if (commandLine.exitCode) {
        print(stdout, commandLine.standardOutput);
        print(stderr, commandLine.standardError);
        return *commandLine.exitCode;
    }

    FontConfigWarmUp fonts;
    // Without a display Qt aborts inside QApplication's constructor; the
    // guard makes that one line and its own exit status.
    std::optional<PlatformGuard> guard(
        std::in_place,
        noDisplayMessage(commandLine.program, commandLine.options, displayEnvironment())
            .toLocal8Bit(),
        CommandLineResult::NoDisplay);
    QApplication app(argc, argv);
    guard.reset();
    fonts.wait();
    QApplication::setStyle(new DeferredIconStyle);
    QApplication::setApplicationName(QString::fromUtf8(form1layout::MainWindow.caption));
    QApplication::setApplicationVersion(QStringLiteral(CORVEXA_VERSION));

    // A certificate or key that cannot be used ends the start before any window.
    if (const QString error =
            readServerIdentity(QString::fromLocal8Bit(argv[0]), commandLine.options);
        !error.isEmpty()) {
        print(stderr, error);
        return CommandLineResult::UsageError;
    }
    const CommandLineOptions& options = commandLine.options;
    Form1 window;
    // Declared after the window, so the signals' own actions are back while
    // the window, going away, still hands its peers what is queued.
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &window, &Form1::runExitCommand);
    window.setLineEnd(options.lineEnd);
    window.setDetailsShown(options.details);
    window.setSendEscapes(options.escapes);
    if (options.tls)
        window.setUseTls(true);
    if (options.trustedCertificate)
        window.trustCertificate(*options.trustedCertificate);
    if (options.serverIdentity)
        window.setServerIdentity(options.serverIdentity);
    window.show();
    // Once the window shows, as the user would: open the port first, so that a
    // program started to connect to itself finds it listening.
    QTimer::singleShot(0, &window, [&window, &options] {
        if (options.listenPort)
            window.typeAndOpen(*options.listenPort);
        if (options.connectHost && window.isVisible())
            window.typeAndConnect(*options.connectHost, *options.connectPort);
    });
    return QApplication::exec();
}
