/*
 * Starts Xvfb as a child process, reads its display number from a pipe and exports it through the
 * environment, which later xdotool processes inherit.
 */
#include "support/xserver.h"

#include "support/netsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

XServer::XServer() {
    // Xvfb writes its display number to the descriptor given with -displayfd
    // once it accepts connections: no guessing a free number, no race.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const QByteArray fd = QByteArray::number(fds[1]);
    const char* args[] = {"Xvfb",        "-displayfd", fd.constData(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",          nullptr};
    m_pid = fork();
    if (m_pid == 0) {
        // The server ends with the test, also when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(args[0], const_cast<char* const*>(args));
        // Reached only if exec fails; _exit skips the exit handlers and stdio buffers copied from
        // the test.
        _exit(127);
    }
    // With this copy open, a child that dies early would never give end of file below.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    char buffer[16];
    // The number may arrive in pieces, "5" then "7\n"; WaitMs bounds each wait, not their sum.
    while (!number.endsWith('\n') && poll(&readable, 1, WaitMs) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    close(fds[0]);
    // Without the newline the number may be cut short, so the display stays empty.
    if (!number.endsWith('\n'))
        return;
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
}

XServer::~XServer() {
    // kill() with -1 would signal every process it may.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Reaps the child, so no zombie remains.
    waitpid(m_pid, &status, 0);
}

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(WaitMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

} // namespace testsupport
